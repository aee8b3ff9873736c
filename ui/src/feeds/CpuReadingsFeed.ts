import type { CpuReadings } from './records';
import { useBeatFeed, type BeatFeedCall } from './BeatFeed';

export const CPU_READINGS_COMMAND = 'cpu_readings';
export const CPU_READINGS_LOG = 'Error fetching processor readings:';

const CPU_READINGS: BeatFeedCall = { command: CPU_READINGS_COMMAND, log: CPU_READINGS_LOG };

/**
 * The processor's maximum clock and fan, asked on the page's beat while the caller is
 * mounted; only a change of what `select` derives renders.
 */
export function useCpuReadingsFeed<T>(select: (readings: CpuReadings | undefined) => T): T {
  return useBeatFeed(CPU_READINGS, select);
}
