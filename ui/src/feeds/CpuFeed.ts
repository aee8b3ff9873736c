import { useBeatFeed, type BeatFeedCall } from './BeatFeed';
import type { ProcessorReport } from './records';

export const CPU_COMMAND = 'plugin:system-info|cpu_info';
export const CPU_LOG = 'Error fetching CPU information:';

// The host's processor figures change only at a refresh: asked right after each refresh
// pair has been answered, the gauge takes every new figure the moment it exists.
const CPU: BeatFeedCall = { command: CPU_COMMAND, log: CPU_LOG, afterRefresh: true };

/**
 * The processor record, asked once a second right after the beat's refresh. The caller
 * derives what it shows from the record (`cpu`, none until the first answer); only a change
 * of that derived value renders.
 */
export function useCpuFeed<T>(select: (cpu: ProcessorReport | undefined) => T): T {
  return useBeatFeed(CPU, select);
}
