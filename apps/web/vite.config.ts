import { defineConfig } from 'vitest/config';

// The built UI is embedded in the desktop host and served by the web edition,
// so every asset path is absolute from the site root.
export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    chunkSizeWarningLimit: 2048,
  },
  // The permission catalogue lives at the repository root, shared with the API.
  server: { port: 5173, strictPort: true, host: '127.0.0.1', fs: { allow: ['.', '../../catalog'] } },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    globals: false,
  },
});
