/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Base address of the GPU benchmark tables; unset, the page makes no request. */
  readonly VITE_GPU_BENCHMARKS_URL?: string;
}
