import { startCommand, type CommandArgs } from '../bridge/invokeCommand';
import { repeatWhileShown } from './repeat';

/** The page's one clock for everything it asks repeatedly. */
export const BEAT_MS = 1000;
/**
 * How often the host reads the machine: each answer holds its latest reading, so the
 * per-process byte counts in one cover this span.
 */
export const FRAME_MS = 1000;

export interface BeatCall {
  command: string;
  /** Members sent with every call beside the command's name. */
  args?: CommandArgs;
  /** Console text written before the error value of a failed call. */
  log: string;
  /** Asked every this many beats (1: every beat), counted from when the page shows. */
  every?: number;
  onAnswer: (value: unknown) => void;
  /** After the failure has been logged. */
  onFailure?: (error: unknown) => void;
}

/**
 * How long after a round of asks its answers may keep the page waiting: past it, what has
 * arrived goes out and the rest waits for the next beat's round. The host answers a beat
 * within about 300 ms (it may wait for its next reading), so this holds a second's answers
 * together without letting a slow one hold the others.
 */
export const DELIVERY_DEADLINE_MS = 500;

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
  /** The round of asks it went out with. */
  round: number;
  abandon: () => void;
}

interface CallState {
  /** Sequence number of the latest ask sent for the call. */
  sent: number;
  /** Sequence number of the latest answer handed out: an older one is stale. */
  applied: number;
  outstanding?: Ask;
}

/** An answer waiting to be handed out. */
interface Arrival {
  call: BeatCall;
  seq: number;
  outcome: Outcome;
}

const states = new Map<BeatCall, CallState>();
/** Beats since the clock started, for `every`; starts again when the page shows. */
let beats = 0;
/** Beats since load, never reset: the age of an ask. */
let tick = 0;
let stopTimer: (() => void) | undefined;
let joiners: BeatCall[] = [];
let joinTimer: ReturnType<typeof setTimeout> | undefined;
let arrived: Arrival[] = [];
/** Asks sent together (a beat's, or a view's first) are a round: their answers go out as one. */
let round = 0;
/** Whether the current round's answers have not gone out yet. */
let roundOpen = false;
let deadline: ReturnType<typeof setTimeout> | undefined;

// While the clock is stopped (the page hidden) no beat comes to hand answers out.
const paused = () => !stopTimer || document.visibilityState === 'hidden';

/** Whether nothing sent in the current round is still awaited. */
function roundAnswered(): boolean {
  for (const state of states.values()) if (state.outstanding?.round === round) return false;
  return true;
}

// The round's answers go out together, once: the web view paints once for them.
function closeRound(): void {
  roundOpen = false;
  clearTimeout(deadline);
  deadline = undefined;
  deliver();
}

// Every answer waiting is handed out in one synchronous run: the states they set render
// together, so a second's changes reach the screen in one frame rather than one per answer.
function deliver(): void {
  const batch = arrived;
  arrived = [];
  for (const { call, seq, outcome } of batch) {
    const state = states.get(call);
    if (!state || seq <= state.applied) continue; // left, or older than one handed out
    state.applied = seq;
    if (outcome.ok) {
      call.onAnswer(outcome.value);
    } else {
      console.error(call.log, outcome.error);
      call.onFailure?.(outcome.error);
    }
  }
}

// A round's answers go out the moment the last of them is in, or at its deadline with
// what has arrived; an answer that comes once its round has gone out (late, or to an
// earlier round) waits for the next round's, so each second is one change of the page.
function arrive(arrival: Arrival): void {
  arrived.push(arrival);
  if (paused()) deliver();
  else if (roundOpen && roundAnswered()) closeRound();
}

function ask(call: BeatCall, state: CallState): void {
  const seq = ++state.sent;
  const { answer, abandon } = startCommand(call.command, call.args);
  state.outstanding = { seq, beat: tick, round, abandon };
  const land = (outcome: Outcome) => {
    if (states.get(call) !== state) return;
    if (state.outstanding?.seq === seq) state.outstanding = undefined;
    arrive({ call, seq, outcome });
  };
  answer.then(
    (value) => land({ ok: true, value }),
    (error: unknown) => land({ ok: false, error }),
  );
}

// An ask unanswered for ABANDON_BEATS beats costs nothing more: its handlers are freed and
// its call fails, so it is asked afresh when next due.
function abandonOverdue(): void {
  for (const [call, state] of states) {
    const overdue = state.outstanding;
    if (!overdue || tick - overdue.beat < ABANDON_BEATS) continue;
    overdue.abandon();
    state.outstanding = undefined;
    arrived.push({ call, seq: overdue.seq, outcome: { ok: false, error: NO_ANSWER } });
  }
}

// Every call of `due` is asked at once unless its last ask is still out: the host renews
// its figures each second by itself, so no call waits for another. The asks join the open
// round (a view's first asks just after a beat's) or start one with its deadline; what is
// waiting goes out with that round.
function run(due: BeatCall[]): void {
  const ready = due.filter((call) => !states.get(call)?.outstanding && states.has(call));
  if (ready.length === 0) {
    if (!roundOpen) deliver();
    return;
  }
  if (!roundOpen) {
    round += 1;
    roundOpen = true;
    deadline = setTimeout(closeRound, DELIVERY_DEADLINE_MS);
  }
  for (const call of ready) ask(call, states.get(call)!);
}

function beat(): void {
  tick += 1;
  abandonOverdue();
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
 * handed out) and asked afresh when next due. Answers are handed out together: a beat's, the moment the last of them is in,
 * else whatever has arrived `DELIVERY_DEADLINE_MS` after the asks; an answer that comes later
 * goes out with the next beat's. An answer older than one already handed out for the call
 * is dropped. Calls that join a running beat are asked at once.
 * Returns the leave operation; a call that has left gets no late answer.
 */
export function joinBeat(call: BeatCall): () => void {
  states.set(call, { sent: 0, applied: 0 });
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
    clearTimeout(deadline);
    deadline = undefined;
    roundOpen = false;
    joiners = [];
    arrived = [];
  };
}
