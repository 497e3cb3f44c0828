import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The page is embedded in the executable and served under a strict
// content-security policy: one script, one style sheet, fixed names, no
// inline helper scripts, nothing fetched from elsewhere.
// The policy the program serves the page under; `vite preview` applies it too.
const CONTENT_SECURITY_POLICY =
  "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' data: blob:; font-src 'self' data:";

export default defineConfig({
  plugins: [react()],
  preview: {
    headers: { 'Content-Security-Policy': CONTENT_SECURITY_POLICY },
  },
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index.js',
        chunkFileNames: 'assets/[name].js',
        assetFileNames: 'assets/[name][extname]',
      },
    },
  },
  test: {
    environment: 'node',
    include: ['tests/**/*.test.{ts,tsx}'],
    // The component tests render the whole page in jsdom: about a second each
    // on an idle machine, many times that on a two-core one that also runs the
    // C++ and browser tests. A hung test still fails, after a minute.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    teardownTimeout: 60_000,
  },
});
