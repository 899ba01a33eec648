// Ships the emoji pictures with the app, served from its own origin under /emoji/: only the
// files of emoji the shortcode data knows, plus their licence notice. The dev server reads
// them straight from the package.
import { createReadStream, existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import type { Plugin } from 'vite';
import { EMOJI_FOLDER, emojiFileName } from './shared/emoji-files.ts';
import type { EmojiRecord } from './shared/emoji.ts';

const require = createRequire(import.meta.url);

function imageFolder(): string {
  return dirname(require.resolve('@twemoji/svg/package.json'));
}

/** File names of every emoji (and skin tone) in the data that the image set has a picture for. */
export function shippedEmojiFiles(): string[] {
  const folder = imageFolder();
  const records = JSON.parse(readFileSync(require.resolve('emojibase-data/en/compact.json'), 'utf8')) as EmojiRecord[];
  const names = new Set<string>();
  for (const record of records) {
    for (const { unicode } of [record, ...(record.skins ?? [])]) {
      const name = `${emojiFileName(unicode)}.svg`;
      if (existsSync(join(folder, name))) names.add(name);
    }
  }
  return [...names].sort();
}

const FILE = /^[0-9a-f-]+\.svg$/;

export function emojiPlugin(licence: string): Plugin {
  return {
    name: 'qelt-emoji',
    configureServer(server) {
      server.middlewares.use(EMOJI_FOLDER, (req, res, next) => {
        const name = (req.url ?? '').replace(/^\//, '').split('?')[0];
        const file = join(imageFolder(), name);
        if (!FILE.test(name) || !existsSync(file)) return next();
        res.setHeader('Content-Type', 'image/svg+xml');
        createReadStream(file).pipe(res);
      });
    },
    generateBundle() {
      const folder = imageFolder();
      for (const name of shippedEmojiFiles()) {
        this.emitFile({ type: 'asset', fileName: `${EMOJI_FOLDER.slice(1)}${name}`, source: readFileSync(join(folder, name)) });
      }
      this.emitFile({ type: 'asset', fileName: `${EMOJI_FOLDER.slice(1)}LICENSE.txt`, source: readFileSync(licence) });
    },
  };
}
