import type { GpuAdapter } from './records';
import { usePolledCommand, type PolledCommand } from './pollFeed';

export const GPU_READINGS_COMMAND = 'gpu_info';
export const GPU_READINGS_LOG = 'Error fetching GPU readings:';

const GPU_READINGS: PolledCommand = { command: GPU_READINGS_COMMAND, periodMs: 1000, log: GPU_READINGS_LOG };

/**
 * The display adapters' live figures, asked for every 1000 ms (first after 1000 ms) while
 * the caller is mounted. The caller derives what it shows from the list (none until the
 * first answer); only a change of that derived value renders.
 */
export function useGpuReadingsFeed<T>(select: (adapters: GpuAdapter[] | undefined) => T): T {
  return usePolledCommand(GPU_READINGS, select);
}
