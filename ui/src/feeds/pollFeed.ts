import { useEffect } from 'preact/hooks';
import { startRepeatingCall } from './repeat';
import { useLatest, useSettledState } from './settled';

export interface PolledCommand {
  command: string;
  periodMs: number;
  /** Console text written before the error value of a failed call. */
  log: string;
}

/**
 * Asks `command` every period (first after one period) while mounted and shown and keeps what
 * `select` derives from the answers (from `undefined` until the first). Only a change of
 * the derived value renders; a failure is logged and keeps the last value.
 */
export function usePolledCommand<R, T>({ command, periodMs, log }: PolledCommand, select: (answer: R | undefined) => T): T {
  const selectLatest = useLatest(select);
  const [value, offer] = useSettledState(() => select(undefined));
  useEffect(
    () =>
      startRepeatingCall({
        command,
        periodMs,
        log,
        onAnswer: (answer) => offer(selectLatest.current(answer as R)),
      }),
    [command, periodMs, log],
  );
  return value;
}
