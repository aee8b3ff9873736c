import { invokeCommand } from '../bridge/invokeCommand';

export interface RepeatingCall<C> {
  command: string;
  periodMs: number;
  /** Console text written before the error value of a failed call. */
  log: string;
  /** Runs at each tick before the call; its result travels with that call's answer. */
  prepare?: () => C;
  onAnswer: (value: unknown, context: C | undefined) => void;
}

/**
 * Calls the host every period, the first time after one period. A tick does not wait for
 * earlier calls; answers apply in the order they arrive. Returns the stop operation, after
 * which late answers and failures are ignored.
 */
export function startRepeatingCall<C>(call: RepeatingCall<C>): () => void {
  let live = true;
  const tick = () => {
    const context = call.prepare?.();
    invokeCommand(call.command).then(
      (value) => {
        if (live) call.onAnswer(value, context);
      },
      (error: unknown) => {
        if (live) console.error(call.log, error);
      },
    );
  };
  const timer = setInterval(tick, call.periodMs);
  return () => {
    live = false;
    clearInterval(timer);
  };
}
