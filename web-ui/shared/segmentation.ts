// Person segmentation (MediaPipe selfie segmentation), shipped with the app: the library, its graph,
// models and wasm come from the app's own folder below and are checked against the build's digests
// before the library may use them. Shared by the call's background filter and hologram clips.
import { fetchVerified, integrityOf, shippedDigest } from './shipped-media.ts';

export const SEGMENTATION_FOLDER = '/mediapipe/selfie_segmentation/';
const SCRIPT = 'selfie_segmentation.js';
// Everything the library fetches for model selection 1 (the landscape model) with wasm SIMD.
const FILES = [
  'selfie_segmentation.binarypb',
  'selfie_segmentation_landscape.tflite',
  'selfie_segmentation_solution_simd_wasm_bin.js',
  'selfie_segmentation_solution_simd_wasm_bin.wasm',
  'selfie_segmentation_solution_simd_wasm_bin.data',
];

export type SegmentableImage = HTMLVideoElement | HTMLImageElement | HTMLCanvasElement;
type Mask = CanvasImageSource;

interface SolutionResults {
  image: CanvasImageSource;
  segmentationMask: Mask;
}

interface Solution {
  close(): Promise<void>;
  onResults(listener: (results: SolutionResults) => void): void;
  initialize(): Promise<void>;
  send(inputs: { image: SegmentableImage }): Promise<void>;
  setOptions(options: { selfieMode?: boolean; modelSelection?: number }): void;
}

type SolutionClass = new (config: { locateFile: (file: string) => string }) => Solution;

/** One loaded segmenter. The mask handed to `draw` is valid only during that call. */
export interface Segmenter {
  segment(image: SegmentableImage, draw: (mask: Mask) => void): Promise<void>;
  close(): Promise<void>;
}

function libraryClass(): SolutionClass | undefined {
  return (window as unknown as { SelfieSegmentation?: SolutionClass }).SelfieSegmentation;
}

let scriptLoading: Promise<void> | undefined;

function insertScript(): Promise<void> {
  const path = `${SEGMENTATION_FOLDER}${SCRIPT}`;
  const digest = shippedDigest(path);
  if (!digest) return Promise.reject(new Error(`No digest recorded for ${path}`));
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = path;
    script.crossOrigin = 'anonymous';
    // The engine itself refuses the script when its bytes are not the shipped ones.
    script.integrity = integrityOf(digest);
    script.onload = () => resolve();
    script.onerror = () => {
      script.remove();
      reject(new Error('Failed to load MediaPipe script'));
    };
    document.head.append(script);
  });
}

async function ensureLibrary(): Promise<SolutionClass> {
  const present = libraryClass();
  if (present) return present;
  scriptLoading ??= insertScript().catch((error: unknown) => {
    scriptLoading = undefined;
    throw error;
  });
  await scriptLoading;
  const loaded = libraryClass();
  if (!loaded) throw new Error('Failed to load MediaPipe script');
  return loaded;
}

/**
 * Loads the library and a segmenter: every file it will fetch is checked first, then the library
 * runs from the same address (the app's own, unchanging asset table).
 */
export async function loadSegmenter(): Promise<Segmenter> {
  await Promise.all(FILES.map((file) => fetchVerified(`${SEGMENTATION_FOLDER}${file}`)));
  const Library = await ensureLibrary();
  const solution = new Library({ locateFile: (file) => `${SEGMENTATION_FOLDER}${file}` });
  // Selfie mode mirrors the image and its mask; the others must see the frame as the camera took it.
  solution.setOptions({ modelSelection: 1, selfieMode: false });
  let draw: ((mask: Mask) => void) | undefined;
  solution.onResults((results) => draw?.(results.segmentationMask));
  try {
    await solution.initialize();
  } catch (error) {
    await solution.close().catch(() => undefined);
    throw error;
  }
  let closed = false;
  return {
    async segment(image, onMask) {
      if (closed) return;
      draw = onMask;
      try {
        await solution.send({ image });
      } finally {
        draw = undefined;
      }
    },
    async close() {
      if (closed) return;
      closed = true;
      await solution.close();
    },
  };
}
