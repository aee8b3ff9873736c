import { usePolledCommand, type PolledCommand } from './pollFeed';
import type { ProcessorReport } from './records';

export const CPU_COMMAND = 'plugin:system-info|cpu_info';
export const CPU_LOG = 'Error fetching CPU information:';

const CPU: PolledCommand = { command: CPU_COMMAND, periodMs: 100, log: CPU_LOG };

/**
 * The processor record, asked for every 100 ms, first after 100 ms. The caller derives what
 * it shows from the record (`cpu`, none until the first answer); only a change of that
 * derived value renders, so ten identical answers a second cost no repaint.
 */
export function useCpuFeed<T>(select: (cpu: ProcessorReport | undefined) => T): T {
  return usePolledCommand(CPU, select);
}

export { useCpuFeed as CpuFeed };
