import { loadEnv, type Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import preact from '@preact/preset-vite';

/**
 * Writes the origin of the GPU benchmark tables (VITE_GPU_BENCHMARKS_URL) beside
 * the page as benchmark-origin.txt: the host adds it to the connections its
 * Content-Security-Policy allows. Without an absolute address no file is written
 * and the page connects to its own origin only.
 */
function benchmarkOrigin(address: string | undefined): Plugin {
  return {
    name: 'orbel-benchmark-origin',
    apply: 'build',
    generateBundle() {
      let origin: string;
      try {
        origin = new URL(address ?? '').origin;
      } catch {
        return;
      }
      if (origin === 'null') return;
      this.emitFile({ type: 'asset', fileName: 'benchmark-origin.txt', source: `${origin}\n` });
    },
  };
}

export default defineConfig(({ mode }) => ({
  plugins: [preact(), benchmarkOrigin(loadEnv(mode, process.cwd(), 'VITE_').VITE_GPU_BENCHMARKS_URL)],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // One script and one stylesheet: the host serves them from its compiled-in store.
    // Neither may be inlined into the page: the Content-Security-Policy admits
    // only files of the page origin.
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: 0,
  },
  css: {
    modules: { localsConvention: 'camelCaseOnly' },
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.{ts,tsx}'],
  },
}));
