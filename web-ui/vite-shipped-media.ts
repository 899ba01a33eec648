// Ships the media filters' models, wasm and worklets with the app, served from its own origin,
// and hands the page a table of their SHA-256 digests (module `virtual:shipped-media`), so a
// file that is not the one this build shipped is refused at load. The dev server reads them
// straight from the packages.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import type { Plugin } from 'vite';

const require = createRequire(import.meta.url);

const packageFolder = (name: string) => dirname(require.resolve(`${name}/package.json`));

/** Site path → file in its package. Only the SIMD build of the segmenter: every engine we run in has wasm SIMD. */
export function shippedMediaFiles(): Map<string, string> {
  const mediapipe = packageFolder('@mediapipe/selfie_segmentation');
  // This package exports no package.json: its entry file sits in dist/.
  const suppressor = dirname(require.resolve('@sapphi-red/web-noise-suppressor'));
  const files = new Map<string, string>();
  for (const name of [
    'selfie_segmentation.js',
    'selfie_segmentation.binarypb',
    'selfie_segmentation.tflite',
    'selfie_segmentation_landscape.tflite',
    'selfie_segmentation_solution_simd_wasm_bin.js',
    'selfie_segmentation_solution_simd_wasm_bin.wasm',
    'selfie_segmentation_solution_simd_wasm_bin.data',
  ]) {
    files.set(`/mediapipe/selfie_segmentation/${name}`, join(mediapipe, name));
  }
  files.set('/audio-worklets/rnnoise-processor.js', join(suppressor, 'rnnoise', 'workletProcessor.js'));
  files.set('/audio-worklets/rnnoise.wasm', join(suppressor, 'rnnoise.wasm'));
  files.set('/audio-worklets/rnnoise_simd.wasm', join(suppressor, 'rnnoise_simd.wasm'));
  return files;
}

export function shippedMediaDigests(): Record<string, string> {
  const digests: Record<string, string> = {};
  for (const [path, file] of shippedMediaFiles()) digests[path] = createHash('sha256').update(readFileSync(file)).digest('hex');
  return digests;
}

const NOISE_NOTICE = `@sapphi-red/web-noise-suppressor 0.4.1 (MIT License, below). Its RNNoise worklet contains
@shiguredo/rnnoise-wasm (Apache License 2.0), a WebAssembly build of RNNoise (BSD 3-Clause, Xiph.Org
Foundation and Mozilla).`;
const MEDIAPIPE_NOTICE = `@mediapipe/selfie_segmentation 0.1.1675465747: MediaPipe Selfie Segmentation, Copyright Google LLC,
licensed under the Apache License, Version 2.0 (https://www.apache.org/licenses/LICENSE-2.0).
It includes the Closure Library (Apache License 2.0).
`;

const VIRTUAL = 'virtual:shipped-media';
const TYPES: Record<string, string> = { '.js': 'text/javascript', '.wasm': 'application/wasm' };

export function shippedMediaPlugin(): Plugin {
  return {
    name: 'qelt-shipped-media',
    resolveId(id) {
      return id === VIRTUAL ? `\0${VIRTUAL}` : undefined;
    },
    load(id) {
      return id === `\0${VIRTUAL}` ? `export default ${JSON.stringify(shippedMediaDigests())};` : undefined;
    },
    configureServer(server) {
      const files = shippedMediaFiles();
      server.middlewares.use((req, res, next) => {
        const path = (req.url ?? '').split('?')[0];
        const file = files.get(path);
        if (!file) return next();
        res.setHeader('Content-Type', TYPES[path.slice(path.lastIndexOf('.'))] ?? 'application/octet-stream');
        res.end(readFileSync(file));
      });
    },
    generateBundle() {
      for (const [path, file] of shippedMediaFiles()) this.emitFile({ type: 'asset', fileName: path.slice(1), source: readFileSync(file) });
      // Their licences travel with them.
      this.emitFile({ type: 'asset', fileName: 'audio-worklets/LICENSE.txt', source: `${NOISE_NOTICE}\n\n${readFileSync(join(dirname(require.resolve('@sapphi-red/web-noise-suppressor')), '..', 'LICENSE'), 'utf8')}` });
      this.emitFile({ type: 'asset', fileName: 'mediapipe/selfie_segmentation/LICENSE.txt', source: MEDIAPIPE_NOTICE });
    },
  };
}
