import type { GpuAdapter } from './records';
import { useBeatFeed, type BeatFeedCall } from './BeatFeed';

export const GPU_READINGS_COMMAND = 'gpu_info';
export const GPU_READINGS_LOG = 'Error fetching GPU readings:';

const GPU_READINGS: BeatFeedCall = { command: GPU_READINGS_COMMAND, log: GPU_READINGS_LOG };

/**
 * The display adapters' live figures (`gpu_info`), asked on the page's beat while the caller
 * is mounted. The caller derives what it shows from the list (none until the first answer);
 * only a change of that derived value renders.
 */
export function useGpuReadingsFeed<T>(select: (adapters: GpuAdapter[] | undefined) => T): T {
  return useBeatFeed(GPU_READINGS, select);
}
