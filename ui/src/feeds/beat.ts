import { startCommand, type CommandArgs } from '../bridge/invokeCommand';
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

/** Beats an ask may stay unanswered before the page stops waiting and frees its handlers. */
export const ABANDON_BEATS = 5;
/** The failure a call gets when its ask was abandoned. */
export const NO_ANSWER = `no answer within ${(ABANDON_BEATS * BEAT_MS) / 1000} s`;

type Outcome = { ok: true; value: unknown } | { ok: false; error: unknown };

/** An ask sent and not yet answered. */
interface Ask {
  seq: number;
  /** The beat it was sent in. */
  beat: number;
  abandon: () => void;
}

interface CallState {
  /** Sequence number of the latest ask sent for the call. */
  sent: number;
  /** Sequence number of the latest answer handed out: an older one is stale. */
  applied: number;
  outstanding?: Ask;
  /** Asked once the refresh pair in flight is answered. */
  afterPair: boolean;
}

/** An answer waiting to be handed out. */
interface Arrival {
  call: BeatCall;
  seq: number;
  outcome: Outcome;
  span: RefreshSpan;
}

/** The refresh pair in flight. */
interface Pair {
  beat: number;
  span: RefreshSpan;
  /** The abandon operations of the refreshes not yet answered. */
  unanswered: Map<string, () => void>;
}

const states = new Map<BeatCall, CallState>();
/** Beats since the clock started, for `every`; starts again when the page shows. */
let beats = 0;
/** Beats since load, never reset: the age of an ask. */
let tick = 0;
let stopTimer: (() => void) | undefined;
let joiners: BeatCall[] = [];
let joinTimer: ReturnType<typeof setTimeout> | undefined;
let lastRefresh: number | undefined;
let pair: Pair | undefined;
let arrived: Arrival[] = [];

// While the clock is stopped (the page hidden) no beat comes to hand answers out.
const paused = () => !stopTimer || document.visibilityState === 'hidden';

/** Whether nothing sent in this beat is still awaited. */
function beatAnswered(): boolean {
  if (pair?.beat === tick) return false;
  for (const state of states.values()) if (state.outstanding?.beat === tick) return false;
  return true;
}

// Every answer waiting is handed out in one synchronous run: the states they set render
// together, so a second's changes reach the screen in one frame rather than one per answer.
function deliver(): void {
  const batch = arrived;
  arrived = [];
  for (const { call, seq, outcome, span } of batch) {
    const state = states.get(call);
    if (!state || seq <= state.applied) continue; // left, or older than one handed out
    state.applied = seq;
    if (outcome.ok) {
      call.onAnswer(outcome.value, span);
    } else {
      console.error(call.log, outcome.error);
      call.onFailure?.(outcome.error);
    }
  }
}

// The beat's own answers go out the moment the last of them is in; an answer to an
// earlier beat waits for the current beat's, or for the next beat at the latest.
function arrive(arrival: Arrival, beat: number): void {
  arrived.push(arrival);
  if (paused() || (beat === tick && beatAnswered())) deliver();
}

function ask(call: BeatCall, state: CallState, span: RefreshSpan): void {
  const seq = ++state.sent;
  const beat = tick;
  const { answer, abandon } = startCommand(call.command, call.args);
  state.outstanding = { seq, beat, abandon };
  const land = (outcome: Outcome) => {
    if (states.get(call) !== state) return;
    if (state.outstanding?.seq === seq) state.outstanding = undefined;
    arrive({ call, seq, outcome, span }, beat);
  };
  answer.then(
    (value) => land({ ok: true, value }),
    (error: unknown) => land({ ok: false, error }),
  );
}

// A refused refresh is logged and still lets its calls be asked: they get the figures
// of the last refresh that went through.
function pairAnswered(sent: Pair): void {
  if (pair !== sent) return;
  pair = undefined;
  for (const [call, state] of states) {
    if (!state.afterPair) continue;
    state.afterPair = false;
    ask(call, state, sent.span);
  }
  if (sent.beat === tick && arrived.length > 0 && beatAnswered()) deliver();
}

function sendPair(): void {
  const now = performance.now();
  const sent: Pair = {
    beat: tick,
    span: lastRefresh === undefined ? undefined : now - lastRefresh,
    unanswered: new Map(),
  };
  lastRefresh = now;
  pair = sent;
  for (const command of REFRESH_COMMANDS) {
    const { answer, abandon } = startCommand(command);
    sent.unanswered.set(command, abandon);
    // The answers are null; only a failure is worth a console entry.
    answer
      .catch((error: unknown) => {
        if (pair === sent) console.error(REFRESH_LOG, error);
      })
      .then(() => {
        sent.unanswered.delete(command);
        if (sent.unanswered.size === 0) pairAnswered(sent);
      });
  }
}

function dropPair(): void {
  for (const abandon of pair?.unanswered.values() ?? []) abandon();
  pair = undefined;
}

// An ask unanswered for ABANDON_BEATS beats costs nothing more: its handlers are freed and
// its call fails, so it is asked afresh when next due. A refresh pair left unanswered
// that long is dropped; its calls wait for the next pair, sent this beat.
function abandonOverdue(): void {
  for (const [call, state] of states) {
    const overdue = state.outstanding;
    if (!overdue || tick - overdue.beat < ABANDON_BEATS) continue;
    overdue.abandon();
    state.outstanding = undefined;
    arrived.push({ call, seq: overdue.seq, outcome: { ok: false, error: NO_ANSWER }, span: undefined });
  }
  if (pair && tick - pair.beat >= ABANDON_BEATS) {
    for (const command of pair.unanswered.keys()) console.error(REFRESH_LOG, `${command}: ${NO_ANSWER}`);
    dropPair();
    for (const state of states.values()) state.afterPair = false;
  }
}

// Asks every call of `due` that has no answer outstanding: the refresh pair first when one
// of them needs it and none is in flight, then the calls that do not wait for it; those
// that do are asked once it is answered.
function run(due: BeatCall[]): void {
  const idle = due.filter((call) => {
    const state = states.get(call);
    return state && !state.outstanding && !state.afterPair;
  });
  if (!pair && idle.some((call) => call.afterRefresh)) sendPair();
  for (const call of idle) {
    const state = states.get(call)!;
    if (!call.afterRefresh) ask(call, state, undefined);
    else if (!(call.needsSpan && pair!.span === undefined)) state.afterPair = true;
  }
}

function beat(): void {
  tick += 1;
  abandonOverdue();
  // What arrived by now goes out before this beat asks anything.
  deliver();
  const count = beats++;
  run([...states.keys()].filter((call) => count % (call.every ?? 1) === 0));
}

// Calls that join in the same moment (one view's feeds mount together) share one beat: the
// first beat when the clock starts, else asks of their own at once, so a view that appears
// shows its figures without waiting for the next second.
function takeJoiners(): void {
  joinTimer = undefined;
  const fresh = joiners.filter((call) => states.has(call));
  joiners = [];
  if (states.size === 0) return;
  if (!stopTimer) {
    stopTimer = repeatWhileShown(beat, BEAT_MS, { atStart: true, onResume: () => (beats = 0) });
  } else if (document.visibilityState !== 'hidden') {
    run(fresh);
  }
}

/**
 * Asks `call` on the page's beat: once a second while the page is shown, at once when it
 * shows, nothing while hidden. A call whose answer is still outstanding is not asked again;
 * one unanswered for `ABANDON_BEATS` beats is abandoned (its handlers freed, its failure
 * handed out) and asked afresh when next due. A beat sends the refresh pair first when a
 * call needs it and none is in flight, and asks the calls that wait for it once both are
 * answered. Answers are handed out together: a beat's, the moment the last of them is in,
 * else whatever has arrived when the next beat is due; an answer older than one already
 * handed out for the call is dropped. Calls that join a running beat are asked at once.
 * Returns the leave operation; a call that has left gets no late answer.
 */
export function joinBeat(call: BeatCall): () => void {
  states.set(call, { sent: 0, applied: 0, afterPair: false });
  joiners.push(call);
  joinTimer ??= setTimeout(takeJoiners, 0);
  return () => {
    const state = states.get(call);
    if (!state) return;
    states.delete(call);
    state.outstanding?.abandon();
    if (states.size > 0) return;
    stopTimer?.();
    stopTimer = undefined;
    clearTimeout(joinTimer);
    joinTimer = undefined;
    joiners = [];
    lastRefresh = undefined;
    dropPair();
    arrived = [];
  };
}
