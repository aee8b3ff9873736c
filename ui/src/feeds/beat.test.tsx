import { beforeEach, describe, expect, it, vi } from 'vitest';
import { TemperatureLine } from '../shell/TemperatureLine';
import { handlerNames, type PostedMessage } from '../test/fakeHost';
import { advance, installCommandHost } from '../test/host';
import { useMountedRoot } from '../test/mount';
import { processorReport } from '../test/records';
import { ABANDON_BEATS, BEAT_MS, DELIVERY_DEADLINE_MS, NO_ANSWER } from './beat';
import { useBeatFeed } from './BeatFeed';
import { CPU_COMMAND, useCpuFeed } from './CpuFeed';

// Renders of the figures under test: each second's answers are one.
let renders = 0;

const STUCK = 'plugin:system-info|stuck';
const LATE = 'plugin:system-info|late';
const NAME = 'plugin:system-info|name';
const TEMPERATURE = 'get_cpu_temperature';
const LOG = 'Error:';

// A view of four figures on the beat and the shell's temperature line.
function Figures() {
  const stuck = useBeatFeed({ command: STUCK, log: LOG }, (v: string | undefined) => v ?? '-');
  const late = useBeatFeed({ command: LATE, log: LOG }, (v: string | undefined) => v ?? '-');
  const name = useBeatFeed({ command: NAME, log: LOG }, (v: string | undefined) => v ?? '-');
  const cpu = useCpuFeed((report) => report?.cpus[0]?.cpu_usage ?? '-');
  renders++;
  return (
    <div>
      <pre>{JSON.stringify({ stuck, late, name, cpu })}</pre>
      <TemperatureLine />
    </div>
  );
}

const page = useMountedRoot({ host: installCommandHost });
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});

const shown = () => JSON.parse(page.root.querySelector('pre')!.textContent!) as Record<string, unknown>;
const line = () => page.root.querySelector('p')!.textContent;
// Every handler the page has defined and not yet freed.
const handlers = () => Object.getOwnPropertyNames(window).filter((name) => /^_\d+$/.test(name)).length;
const asked = (command: string) => page.host.commands().filter((c) => c === command).length;

/** Answers, as a prompt host, every call outstanding except those of `unanswered`. */
async function answerPrompt(second: number, unanswered: string[]) {
  for (let round = 0; round < 3; round++) {
    const open = [NAME, CPU_COMMAND, TEMPERATURE]
      .filter((command) => !unanswered.includes(command))
      .flatMap((command) => page.host.pending(command));
    for (const message of open) await page.host.succeed(message, promptAnswer(message, second));
  }
}

function promptAnswer(message: PostedMessage, second: number): unknown {
  switch (message.cmd) {
    case NAME:
      return `n${second}`;
    case CPU_COMMAND:
      return processorReport({ cpu_usage: second });
    case TEMPERATURE:
      return 40 + second;
    default:
      return null;
  }
}

describe('the beat with one call never answered and one answered late', () => {
  it('hands each second out once, at the deadline while one answer is missing, and keeps no handlers of its own', async () => {
    page.mount(<Figures />);
    advance(0);
    // The second's calls all go at once: none waits for another.
    expect(page.host.commands().sort()).toEqual([CPU_COMMAND, TEMPERATURE, LATE, NAME, STUCK].sort());
    let lateOut: PostedMessage | undefined;
    let lateValue: string | undefined;
    let lateShown = 0;
    let held = 0;
    for (let second = 0; second < 60; second++) {
      const rendered = renders;
      await answerPrompt(second, []);
      // The late call's ask went out a beat ago and is answered only now: it goes out
      // with a round of asks, this second's or the next.
      const out = page.host.pending(LATE)[0];
      const answeredLate = out !== undefined && out === lateOut;
      if (answeredLate) await page.host.succeed(out, `l${second}`);
      if (shown().name === `n${second}`) {
        advance(BEAT_MS);
      } else {
        // A round with an ask still out (the stuck call asked afresh, the late call's
        // new ask) waits for it until its deadline, and no longer.
        held++;
        advance(DELIVERY_DEADLINE_MS - 1);
        expect(shown().name).not.toBe(`n${second}`);
        advance(1);
        advance(BEAT_MS - DELIVERY_DEADLINE_MS);
      }
      // Each second's answers are one change of the page.
      expect(renders - rendered).toBeLessThanOrEqual(1);
      if (lateValue !== undefined && shown().late === lateValue) {
        lateShown++;
        lateValue = undefined;
      }
      if (answeredLate) lateValue = `l${second}`;
      lateOut = answeredLate ? undefined : out;
      // The prompt figures and the temperature (asked every fifth second) are this second's.
      expect(shown()).toMatchObject({ name: `n${second}`, cpu: second });
      expect(line()).toBe(`Temperatura de la CPU: ${40 + second - (second % 5)}.0°C`);
      // An outstanding call is never asked again on top of itself.
      expect(page.host.pending(LATE).length).toBeLessThanOrEqual(1);
      expect(page.host.pending(STUCK)).toHaveLength(1);
      // Two names each for at most the five calls on the beat.
      expect(handlers()).toBeLessThanOrEqual(2 * 5);
    }
    expect(held).toBeGreaterThan(0);
    advance(DELIVERY_DEADLINE_MS);
    // Every late answer but the last went out within the next second.
    expect(lateShown).toBe(29);
    // The call never answered was given up every few beats and asked afresh: its failure
    // logged each time, its figure never set.
    expect(asked(STUCK)).toBe(60 / ABANDON_BEATS + 1);
    expect(consoleError.mock.calls.filter(([, error]: unknown[]) => error === NO_ANSWER)).toHaveLength(asked(STUCK) - 1);
    expect(shown().stuck).toBe('-');
    // One ask a beat for the others, no more.
    expect([asked(NAME), asked(CPU_COMMAND)]).toEqual([61, 61]);
    page.unmount();
    expect(handlers()).toBe(0);
  });

  it('frees a given-up call, so its answer finds no handler and cannot replace a newer one', async () => {
    page.mount(<Figures />);
    advance(0);
    const [lost] = page.host.pending(STUCK);
    for (let second = 1; second <= ABANDON_BEATS; second++) {
      await answerPrompt(second, [STUCK]);
      advance(BEAT_MS);
    }
    expect(handlerNames(lost)).toEqual([]);
    // The failure goes out with the round that asks afresh.
    advance(DELIVERY_DEADLINE_MS);
    expect(consoleError).toHaveBeenCalledWith(LOG, NO_ANSWER);
    const [fresh] = page.host.pending(STUCK);
    expect(fresh).not.toBe(lost);
    await page.host.succeed(fresh, 'fresh');
    advance(BEAT_MS);
    expect(shown().stuck).toBe('fresh');
    // The host's answer script finds no function under the old names and drops the answer.
    expect((window as unknown as Record<string, unknown>)[`_${lost.callback}`]).toBeUndefined();
  });

  it('keeps the other figures going while the processor answer is slow, and asks it again only once it is in', async () => {
    page.mount(<Figures />);
    advance(0);
    await answerPrompt(0, []);
    advance(BEAT_MS);
    // This second's processor ask stays out for three seconds.
    for (let second = 1; second <= 3; second++) {
      await answerPrompt(second, [CPU_COMMAND]);
      advance(BEAT_MS);
      expect(shown()).toMatchObject({ name: `n${second}`, cpu: 0 });
    }
    expect(asked(CPU_COMMAND)).toBe(2);
    // Answered in the fourth second once its round has gone out: it waits for the next
    // beat's round, so the second is not changed twice.
    await answerPrompt(4, [CPU_COMMAND]);
    advance(DELIVERY_DEADLINE_MS);
    expect(shown()).toMatchObject({ name: 'n4', cpu: 0 });
    await page.host.answer(CPU_COMMAND, processorReport({ cpu_usage: 4 }));
    expect(shown().cpu).toBe(0);
    advance(BEAT_MS - DELIVERY_DEADLINE_MS);
    await answerPrompt(5, [CPU_COMMAND]);
    advance(DELIVERY_DEADLINE_MS);
    expect(shown()).toMatchObject({ name: 'n5', cpu: 4 });
    expect(asked(CPU_COMMAND)).toBe(3);
  });
});

function Pair() {
  const name = useBeatFeed({ command: NAME, log: LOG }, (v: string | undefined) => v ?? '-');
  const cpu = useCpuFeed((report) => report?.cpus[0]?.cpu_usage ?? '-');
  renders++;
  return <pre>{JSON.stringify({ name, cpu })}</pre>;
}

describe('a second of answers arriving apart', () => {
  it('applies them together once the last is in, in one render', async () => {
    page.mount(<Pair />);
    advance(0);
    await answerPrompt(0, []);
    advance(BEAT_MS);
    const before = renders;
    await page.host.answer(NAME, 'n1');
    advance(100);
    expect(shown()).toMatchObject({ name: 'n0', cpu: 0 });
    await page.host.answer(CPU_COMMAND, processorReport({ cpu_usage: 1 }));
    expect(shown()).toMatchObject({ name: 'n1', cpu: 1 });
    expect(renders - before).toBe(1);
  });
});
