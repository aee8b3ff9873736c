interface RepeatOptions {
  /** Run once at start as well (when the page is shown), not only after the first period. */
  atStart?: boolean;
  /** Runs each time the timer (re)starts, before the tick that goes with it. */
  onResume?: () => void;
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
    options.onResume?.();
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
