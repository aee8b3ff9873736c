import { invokeCommand, type CommandArgs } from '../bridge/invokeCommand';

interface RepeatOptions {
  /** Run once at start as well (when the page is shown), not only after the first period. */
  atStart?: boolean;
}

const hidden = () => document.visibilityState === 'hidden';

/**
 * Runs `tick` every period while the page is shown. Nothing is shown while the window is
 * minimised or hidden, so the timer stops then; the moment the page shows again it ticks at
 * once (the figures are current again) and resumes its period from there. Returns the stop
 * operation.
 */
export function repeatWhileShown(tick: () => void, periodMs: number, options: RepeatOptions = {}): () => void {
  let timer: ReturnType<typeof setInterval> | undefined;
  const pause = () => {
    if (timer !== undefined) clearInterval(timer);
    timer = undefined;
  };
  const resume = (now: boolean) => {
    if (timer !== undefined) return;
    if (now) tick();
    timer = setInterval(tick, periodMs);
  };
  const onVisibility = () => (hidden() ? pause() : resume(true));
  document.addEventListener('visibilitychange', onVisibility);
  // A page that starts hidden asks for the first time when it shows.
  if (!hidden()) resume(options.atStart ?? false);
  return () => {
    document.removeEventListener('visibilitychange', onVisibility);
    pause();
  };
}

interface RepeatingCall<C> {
  command: string;
  /** Members sent with every call beside the command's name. */
  args?: CommandArgs;
  periodMs: number;
  /** Console text written before the error value of a failed call. */
  log: string;
  /** Runs at each tick before the call; its result travels with that call's answer. */
  prepare?: () => C;
  onAnswer: (value: unknown, context: C | undefined) => void;
}

/**
 * Calls the host every period while the page is shown, the first time after one period.
 * A tick does not wait for earlier calls; answers apply in the order they arrive. Returns
 * the stop operation, after which late answers and failures are ignored.
 */
export function startRepeatingCall<C>(call: RepeatingCall<C>): () => void {
  let live = true;
  const tick = () => {
    const context = call.prepare?.();
    invokeCommand(call.command, call.args).then(
      (value) => {
        if (live) call.onAnswer(value, context);
      },
      (error: unknown) => {
        if (live) console.error(call.log, error);
      },
    );
  };
  const stop = repeatWhileShown(tick, call.periodMs);
  return () => {
    live = false;
    stop();
  };
}
