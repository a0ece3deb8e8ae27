import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import packageJson from './package.json' with { type: 'json' };

// The shell serves the built files from its own URL scheme through an embedded
// table keyed by path, so every asset is referenced relatively and the entry
// keeps the name "main" (the table's keys are "/assets/main-<hash>.js" etc.).
export default defineConfig({
  base: './',
  // The app's version, kept equal to the native project's (a test compares them).
  define: { __APP_VERSION__: JSON.stringify(packageJson.version) },
  plugins: [react(), tailwindcss()],
  server: {
    port: 5173,
    strictPort: true,
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    rolldownOptions: {
      input: { main: 'index.html' },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
