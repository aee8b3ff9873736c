import { useEffect, useState } from 'preact/hooks';
import { invokeCommand } from '../bridge/invokeCommand';
import { identifyGpu } from '../gpu/identify';

export const RENDERER_COMMAND = 'get_gpu_renderer';
export const GPU_LOG = 'Error fetching GPU data:';

// The host reads the adapter's real renderer string (the web view masks its own); any
// failure there means "none", and identification falls back to the page's context.
function hostRenderer(): Promise<string | null> {
  return invokeCommand(RENDERER_COMMAND).then(
    (renderer) => (typeof renderer === 'string' ? renderer : null),
    () => null,
  );
}

/** The graphics adapter's model name (`gpu`), from the renderer string, identified once at start; none until then. */
export function useGpuModelFeed(): string | undefined {
  const [gpu, setGpu] = useState<string | undefined>(undefined);
  useEffect(() => {
    let live = true;
    hostRenderer()
      .then((renderer) => identifyGpu({ renderer }))
      .then(
        (result) => {
          if (live) setGpu(result.gpu);
        },
        (error: unknown) => {
          if (live) console.error(GPU_LOG, error);
        },
      );
    return () => {
      live = false;
    };
  }, []);
  return gpu;
}

