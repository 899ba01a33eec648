// Ships the emoji pictures with the app, served from its own origin under /emoji/: only the
// files of emoji the shortcode data knows, plus their licence notice. The dev server reads
// them straight from the package.
import { createReadStream, existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import type { Plugin } from 'vite';
import { EMOJI_FOLDER, emojiFileName, emojiFromHexcode } from './shared/emoji-files.ts';

const require = createRequire(import.meta.url);

function imageFolder(): string {
  return dirname(require.resolve('@twemoji/svg/package.json'));
}

/** File names of every emoji the tokeniser knows (see `loadEmojiIndex`) that the image set has a picture for. */
export function shippedEmojiFiles(): string[] {
  const folder = imageFolder();
  const sets = ['github', 'emojibase'].map((set) => JSON.parse(readFileSync(require.resolve(`emojibase-data/en/shortcodes/${set}.json`), 'utf8')) as Record<string, unknown>);
  const names = new Set<string>();
  for (const hexcode of new Set(sets.flatMap((set) => Object.keys(set)))) {
    const name = `${emojiFileName(emojiFromHexcode(hexcode))}.svg`;
    if (existsSync(join(folder, name))) names.add(name);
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
