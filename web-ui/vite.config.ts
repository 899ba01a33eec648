import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { svelteTesting } from '@testing-library/svelte/vite';
import { emojiPlugin } from './vite-emoji.ts';
import { noncePlugin } from './vite-nonce.ts';
import { shippedMediaPlugin } from './vite-shipped-media.ts';

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// Page sources live in pages/, so that folder is Vite's root and both pages land at the
// top of dist/ where the host's asset table expects them.
export default defineConfig({
  root: here('./pages'),
  publicDir: here('./public'),
  base: '/',
  plugins: [svelte({ configFile: here('./svelte.config.js') }), noncePlugin(), emojiPlugin(here('./shared/emoji/LICENSE.txt')), shippedMediaPlugin()],
  build: {
    outDir: here('./dist'),
    emptyOutDir: true,
    target: 'es2022',
    rolldownOptions: {
      input: {
        index: here('./pages/index.html'),
        'toast-overlay': here('./pages/toast-overlay.html'),
      },
    },
  },
  test: {
    root: here('.'),
    // Pure modules run in `node`; anything that renders or uses runes runs in `dom`.
    // A test is pure when it sits in foundation/ (or the top folder) or is named *.node.test.ts;
    // *.dom.test.ts and *.svelte.test.ts always run in `dom`.
    projects: [
      {
        extends: true,
        test: {
          name: 'node',
          environment: 'node',
          include: ['foundation/**/*.test.ts', '**/*.node.test.ts', '*.test.ts'],
          exclude: ['**/*.svelte.test.ts', '**/*.dom.test.ts', 'node_modules/**', 'dist/**'],
          benchmark: { include: ['**/*.bench.ts'], exclude: ['**/*.svelte.bench.ts', 'node_modules/**'] },
        },
      },
      {
        extends: true,
        plugins: [svelteTesting()],
        test: {
          name: 'dom',
          environment: 'happy-dom',
          setupFiles: ['./vitest-setup.ts'],
          include: ['**/*.test.ts'],
          exclude: [
            'foundation/**/!(*.dom|*.svelte).test.ts',
            '**/*.node.test.ts',
            '!(*.dom|*.svelte).test.ts',
            'node_modules/**',
            'dist/**',
          ],
          benchmark: { include: ['**/*.svelte.bench.ts'] },
        },
      },
    ],
  },
});
