import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import svelte from 'eslint-plugin-svelte';
import globals from 'globals';
import ts from 'typescript-eslint';
import svelteConfig from './svelte.config.js';

// Type-aware checks everywhere: the ones that catch real faults here are the promise rules
// (a dropped rejection is a silent failure) and the no-unsafe-* family (untyped host or
// network data flowing into the page).
export default defineConfig(
  { ignores: ['dist/', 'node_modules/', 'public/'] },
  js.configs.recommended,
  ts.configs.strictTypeChecked,
  svelte.configs.recommended,
  {
    languageOptions: {
      globals: { ...globals.browser, ...globals.node },
      parserOptions: {
        projectService: { allowDefaultProject: ['*.js'] },
        tsconfigRootDir: import.meta.dirname,
        extraFileExtensions: ['.svelte'],
      },
    },
  },
  {
    files: ['**/*.svelte', '**/*.svelte.ts', '**/*.svelte.js'],
    languageOptions: {
      parserOptions: { parser: ts.parser, svelteConfig },
    },
  },
  {
    rules: {
      // Numbers print predictably; objects, nullish values and unions with them still fail.
      '@typescript-eslint/restrict-template-expressions': ['error', { allowNumber: true }],
      // A union that gains a member must not fall through a switch unhandled.
      '@typescript-eslint/switch-exhaustiveness-check': ['error', { considerDefaultExhaustiveForUnions: true }],
      // `== null` covers undefined too; every other comparison is strict.
      eqeqeq: ['error', 'smart'],
      // {@html} only where the input was escaped first, each with its own disable and reason.
      'svelte/no-at-html-tags': 'error',
      // A leading underscore marks a parameter kept for the signature's sake.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      // Off: `onclick={() => run()}` returning run()'s void is the idiom in every component.
      '@typescript-eslint/no-confusing-void-expression': 'off',
      // Off: data from the host, the network and storage is typed as it should be, not as it
      // may arrive; the checks this rule calls unnecessary are the ones that stop hostile input.
      '@typescript-eslint/no-unnecessary-condition': 'off',
    },
  },
  {
    files: ['**/*.test.ts', '**/*.bench.ts', 'vitest-setup.ts'],
    rules: {
      // Off in tests: a fixture that is absent should fail the test, which `!` does at once.
      '@typescript-eslint/no-non-null-assertion': 'off',
      // Off in tests: fakes are async to match the interface they stand in for.
      '@typescript-eslint/require-await': 'off',
      // Off in tests: `expect(fake.method)` reads a spy, never calls it unbound.
      '@typescript-eslint/unbound-method': 'off',
    },
  },
);
