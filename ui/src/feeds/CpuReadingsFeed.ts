import type { CpuReadings } from './records';
import { usePolledCommand, type PolledCommand } from './pollFeed';

export const CPU_READINGS_COMMAND = 'cpu_readings';
export const CPU_READINGS_LOG = 'Error fetching processor readings:';

const CPU_READINGS: PolledCommand = { command: CPU_READINGS_COMMAND, periodMs: 1000, log: CPU_READINGS_LOG };

/**
 * The processor's maximum clock and fan, asked for every 1000 ms (first after 1000 ms)
 * while the caller is mounted; only a change of what `select` derives renders.
 */
export function useCpuReadingsFeed<T>(select: (readings: CpuReadings | undefined) => T): T {
  return usePolledCommand(CPU_READINGS, select);
}
