import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    name: 'dev-platform',
    environment: 'node',
    include: ['test/**/*.test.ts'],
    testTimeout: 10_000,
    // Each file starts its own in-memory platform; two workers suit this machine.
    maxWorkers: 2,
  },
});
