import { defineConfig } from 'vitest/config';

// Benchmarks of the real app, apart from the test suite: `npm run bench`.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['bench/**/*.bench.ts'],
    fileParallelism: false,
    testTimeout: 300_000,
    hookTimeout: 120_000,
  },
});
