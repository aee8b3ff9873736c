import { invokeCommand, type CommandArgs } from '../bridge/invokeCommand';
import { repeatWhileShown } from './repeat';

/** The page's one clock for everything it asks repeatedly. */
export const BEAT_MS = 1000;
/** Without these the host keeps its start-up processor usage and process list. */
export const REFRESH_COMMANDS = ['plugin:system-info|refresh_cpu', 'plugin:system-info|refresh_processes'];
export const REFRESH_LOG = 'Error refreshing system information:';

/**
 * Milliseconds between the refresh a beat sent and the one before it: the span over which
 * an answer's per-refresh byte counts were gathered. Undefined until two refreshes went.
 */
export type RefreshSpan = number | undefined;

export interface BeatCall {
  command: string;
  /** Members sent with every call beside the command's name. */
  args?: CommandArgs;
  /** Console text written before the error value of a failed call. */
  log: string;
  /**
   * Asked only once the beat's refresh pair has been answered, so the answer holds the
   * figures of that refresh. A beat with no such call sends no refresh.
   */
  afterRefresh?: boolean;
  /** Skipped until the refresh span is known (answers that hold per-refresh counts). */
  needsSpan?: boolean;
  /** Asked every this many beats (1: every beat), counted from when the page shows. */
  every?: number;
  onAnswer: (value: unknown, span: RefreshSpan) => void;
  /** After the failure has been logged. */
  onFailure?: (error: unknown) => void;
}

type Outcome = { ok: true; value: unknown } | { ok: false; error: unknown };

const calls = new Set<BeatCall>();
let beats = 0;
let stopTimer: (() => void) | undefined;
let joiners: BeatCall[] = [];
let joinTimer: ReturnType<typeof setTimeout> | undefined;
let lastRefresh: number | undefined;
let span: RefreshSpan;

function ask(call: BeatCall): Promise<Outcome> {
  return invokeCommand(call.command, call.args).then(
    (value) => ({ ok: true, value }),
    (error: unknown) => ({ ok: false, error }),
  );
}

// Every outcome of a beat is handed out in one synchronous run: the states they set render
// together, so a second's changes reach the screen in one frame rather than one per answer.
function deliver(due: BeatCall[], outcomes: Outcome[], spanOfBeat: RefreshSpan): void {
  due.forEach((call, i) => {
    if (!calls.has(call)) return; // left while its answer travelled
    const outcome = outcomes[i];
    if (outcome.ok) {
      call.onAnswer(outcome.value, spanOfBeat);
    } else {
      console.error(call.log, outcome.error);
      call.onFailure?.(outcome.error);
    }
  });
}

function refresh(): Promise<void> {
  const now = performance.now();
  span = lastRefresh === undefined ? undefined : now - lastRefresh;
  lastRefresh = now;
  return Promise.all(
    REFRESH_COMMANDS.map((command) =>
      // The answers are null; only a failure is worth a console entry.
      invokeCommand(command).catch((error: unknown) => {
        if (calls.size > 0) console.error(REFRESH_LOG, error);
      }),
    ),
  ).then(() => undefined);
}

// One beat for `due`: the refresh pair when one of them needs it, the calls that wait for
// it once it is answered and the others at once, then every outcome together.
function run(due: BeatCall[]): void {
  if (due.length === 0) return;
  const refreshed = due.some((call) => call.afterRefresh);
  const refreshing = refreshed ? refresh() : undefined;
  const spanOfBeat = refreshed ? span : undefined;
  const asked = due.filter((call) => !(call.needsSpan && spanOfBeat === undefined));
  const now = asked.filter((call) => !call.afterRefresh);
  const later = asked.filter((call) => call.afterRefresh);
  const nowOutcomes = Promise.all(now.map(ask));
  const laterOutcomes = refreshing ? refreshing.then(() => Promise.all(later.map(ask))) : Promise.all(later.map(ask));
  void Promise.all([nowOutcomes, laterOutcomes]).then(([first, second]) =>
    deliver([...now, ...later], [...first, ...second], spanOfBeat),
  );
}

function beat(): void {
  const count = beats++;
  run([...calls].filter((call) => count % (call.every ?? 1) === 0));
}

// Calls that join in the same moment (one view's feeds mount together) share one beat: the
// first beat when the clock starts, else one of their own at once, so a view that appears
// shows its figures without waiting for the next second.
function takeJoiners(): void {
  joinTimer = undefined;
  const fresh = joiners.filter((call) => calls.has(call));
  joiners = [];
  if (calls.size === 0) return;
  if (!stopTimer) {
    stopTimer = repeatWhileShown(beat, BEAT_MS, { atStart: true, onResume: () => (beats = 0) });
  } else if (document.visibilityState !== 'hidden') {
    run(fresh);
  }
}

/**
 * Asks `call` on the page's beat: once a second while the page is shown, at once when it
 * shows, nothing while hidden. A beat sends the refresh pair first (when a call needs it),
 * asks every due call once both are answered, and hands all answers out together. Calls that
 * join a running beat get a beat of their own at once. Returns the leave operation; a call
 * that has left gets no late answer.
 */
export function joinBeat(call: BeatCall): () => void {
  calls.add(call);
  joiners.push(call);
  joinTimer ??= setTimeout(takeJoiners, 0);
  return () => {
    calls.delete(call);
    if (calls.size > 0) return;
    stopTimer?.();
    stopTimer = undefined;
    clearTimeout(joinTimer);
    joinTimer = undefined;
    joiners = [];
    lastRefresh = undefined;
    span = undefined;
  };
}
