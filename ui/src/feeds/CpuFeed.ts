import { useEffect } from 'preact/hooks';
import type { ProcessorReport } from './records';
import { startRepeatingCall } from './repeat';
import { useLatest, useSettledState } from './settled';

export const CPU_COMMAND = 'plugin:system-info|cpu_info';
const CPU_PERIOD_MS = 100;
export const CPU_LOG = 'Error fetching CPU information:';

/**
 * The processor record, asked for every 100 ms, first after 100 ms. The caller derives what
 * it shows from the record (`cpu`, none until the first answer); only a change of that
 * derived value renders, so ten identical answers a second cost no repaint.
 */
export function useCpuFeed<T>(select: (cpu: ProcessorReport | undefined) => T): T {
  const selectLatest = useLatest(select);
  const [value, offer] = useSettledState(() => select(undefined));
  useEffect(
    () =>
      startRepeatingCall({
        command: CPU_COMMAND,
        periodMs: CPU_PERIOD_MS,
        log: CPU_LOG,
        onAnswer: (cpu) => offer(selectLatest.current(cpu as ProcessorReport)),
      }),
    [],
  );
  return value;
}

export { useCpuFeed as CpuFeed };
