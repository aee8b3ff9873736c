import { describe, expect, it } from 'vitest';
import { HISTORY_LENGTH, lastSeconds, takeHistory, type HistorySample } from './history';
import { answer, sample, samples } from '../../test/historySamples';

const seqs = (list: readonly { seq: number }[]) => list.map((s) => s.seq);

// A list as the store holds it: `answer` taken in, in place.
const held = (reply: unknown): HistorySample[] => {
  const list: HistorySample[] = [];
  takeHistory(list, reply);
  return list;
};

describe('takeHistory', () => {
  it('takes everything kept at first, then only what is new, into the same list', () => {
    const list = held(answer(samples(1, 5)));
    expect(seqs(list)).toEqual([1, 2, 3, 4, 5]);
    expect(takeHistory(list, answer(samples(6, 7)))).toBe(true);
    expect(seqs(list)).toEqual([1, 2, 3, 4, 5, 6, 7]);
  });

  it('changes nothing when the answer adds nothing', () => {
    const list = held(answer(samples(1, 3)));
    expect(takeHistory(list, answer([], 3))).toBe(false);
    // Samples held already, answered again to an ask that crossed another.
    expect(takeHistory(list, answer(samples(2, 3)))).toBe(false);
    expect(seqs(list)).toEqual([1, 2, 3]);
    takeHistory(list, answer(samples(3, 5)));
    expect(seqs(list)).toEqual([1, 2, 3, 4, 5]);
  });

  it('keeps a gap as it is (the host missed seconds, or the page was hidden)', () => {
    const list = held(answer(samples(1, 3)));
    takeHistory(list, answer(samples(9, 10)));
    expect(seqs(list)).toEqual([1, 2, 3, 9, 10]);
  });

  it('starts again from the answer when the host restarted (its numbers began again, later)', () => {
    const list = held(answer(samples(1, 40)));
    // Nothing sampled yet since the restart: what is held stays until there is.
    expect(takeHistory(list, answer([], 0))).toBe(false);
    expect(list).toHaveLength(40);
    const restarted = samples(1, 3).map((s) => ({ ...s, time: s.time + 3_600_000 }));
    expect(takeHistory(list, answer(restarted))).toBe(true);
    expect(seqs(list)).toEqual([1, 2, 3]);
  });

  it('takes a late answer to an earlier ask as adding nothing, not as a restart', () => {
    const list = held(answer(samples(1, 12)));
    expect(takeHistory(list, answer(samples(10, 11)))).toBe(false);
    expect(list).toHaveLength(12);
  });

  it('keeps the newest ten minutes', () => {
    const list = held(answer(samples(1, HISTORY_LENGTH)));
    takeHistory(list, answer(samples(HISTORY_LENGTH + 1, HISTORY_LENGTH + 5)));
    expect(list).toHaveLength(HISTORY_LENGTH);
    expect([list[0].seq, list.at(-1)!.seq]).toEqual([6, HISTORY_LENGTH + 5]);
  });

  it.each([
    ['null', null],
    ['a text', 'history'],
    ['no next', { samples: [sample(1)] }],
    ['a negative next', { next: -1, samples: [sample(1)] }],
    ['samples not a list', { next: 1, samples: {} }],
  ])('ignores an answer that is %s', (_, bad) => {
    const list = held(answer(samples(1, 2)));
    expect(takeHistory(list, bad)).toBe(false);
    expect(seqs(list)).toEqual([1, 2]);
  });

  it('skips samples without a whole sequence number, and any out of order', () => {
    const list = [sample(1), { seq: 'two', time: 0 }, { seq: 5 }, null, sample(3), sample(2), sample(4)];
    expect(seqs(held({ next: 4, samples: list }))).toEqual([1, 3, 4]);
  });
});

describe('lastSeconds', () => {
  it('holds the newest sample and the span of seconds before it', () => {
    const held = samples(1, 100);
    expect(seqs(lastSeconds(held, 60))).toEqual(seqs(samples(40, 100)));
    expect(lastSeconds(held, 600)).toBe(held);
    expect(lastSeconds([], 60)).toEqual([]);
  });

  it('counts seconds by sequence number, so a gap shortens the window', () => {
    const held = [...samples(1, 10), ...samples(70, 75)];
    expect(seqs(lastSeconds(held, 60))).toEqual([70, 71, 72, 73, 74, 75]);
  });
});
