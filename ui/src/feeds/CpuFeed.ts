import { useBeatFeed, type BeatFeedCall } from './BeatFeed';
import type { ProcessorReport } from './records';

export const CPU_COMMAND = 'plugin:system-info|cpu_info';
export const CPU_LOG = 'Error fetching CPU information:';

// The host reads the processor once a second by itself; the beat asks for its latest figures.
const CPU: BeatFeedCall = { command: CPU_COMMAND, log: CPU_LOG };

/**
 * The processor record, asked on the page's once-a-second beat. The caller
 * derives what it shows from the record (`cpu`, none until the first answer); only a change
 * of that derived value renders.
 */
export function useCpuFeed<T>(select: (cpu: ProcessorReport | undefined) => T): T {
  return useBeatFeed(CPU, select);
}
