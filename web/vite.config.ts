/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath } from 'node:url';

// The native build embeds dist/ as it is: one script, one stylesheet and the
// font files. The page runs under a script hash, so nothing may be inlined.
export default defineConfig({
  plugins: [tailwindcss(), svelte()],
  resolve: {
    // Tests run the state modules on the browser build of the runtime, where
    // runes are reactive, not on the server renderer's.
    conditions: process.env.VITEST ? ['browser'] : undefined,
    alias: { $lib: fileURLToPath(new URL('./src/lib', import.meta.url)) },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
    // The build's plugin timing report is noise in CI logs.
    rolldownOptions: { checks: { pluginTimings: false } },
    // The page is one script by design, so its size is no reason to warn.
    chunkSizeWarningLimit: 1024,
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
    // The limit only catches a test that hangs. Several tests work through
    // thousands of lines or steps, and on two cores shared with the rest of
    // the suite vitest's five seconds fail them for the machine's load.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
