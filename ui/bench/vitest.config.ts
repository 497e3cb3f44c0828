import { defineConfig } from 'vitest/config';

// Timing runs of the page's own computations, printed, never asserted:
// `cd ui && npx vitest run --config bench/vitest.config.ts`.
export default defineConfig({
  root: new URL('..', import.meta.url).pathname,
  test: {
    environment: 'node',
    include: ['bench/**/*.timing.ts'],
    testTimeout: 600_000,
  },
});
