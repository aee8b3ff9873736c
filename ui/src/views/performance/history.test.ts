import { describe, expect, it } from 'vitest';
import { HISTORY_LENGTH, lastSeconds, mergeHistory } from './history';
import { answer, sample, samples } from '../../test/historySamples';

const seqs = (list: readonly { seq: number }[]) => list.map((s) => s.seq);

describe('mergeHistory', () => {
  it('takes everything kept at first, then only what is new', () => {
    const first = mergeHistory([], answer(samples(1, 5)));
    expect(seqs(first)).toEqual([1, 2, 3, 4, 5]);
    expect(seqs(mergeHistory(first, answer(samples(6, 7))))).toEqual([1, 2, 3, 4, 5, 6, 7]);
  });

  it('returns what it holds, itself, when the answer adds nothing', () => {
    const held = mergeHistory([], answer(samples(1, 3)));
    expect(mergeHistory(held, answer([], 3))).toBe(held);
    // Samples held already, answered again to an ask that crossed another.
    expect(mergeHistory(held, answer(samples(2, 3)))).toBe(held);
    expect(seqs(mergeHistory(held, answer(samples(3, 5))))).toEqual([1, 2, 3, 4, 5]);
  });

  it('keeps a gap as it is (the host missed seconds, or the page was hidden)', () => {
    const held = mergeHistory([], answer(samples(1, 3)));
    expect(seqs(mergeHistory(held, answer(samples(9, 10))))).toEqual([1, 2, 3, 9, 10]);
  });

  it('starts again from the answer when the host restarted (its numbers began again, later)', () => {
    const held = mergeHistory([], answer(samples(1, 40)));
    const restarted = samples(1, 3).map((s) => ({ ...s, time: s.time + 3_600_000 }));
    expect(seqs(mergeHistory(held, answer(restarted)))).toEqual([1, 2, 3]);
    // Nothing sampled yet since the restart: what is held stays until there is.
    expect(mergeHistory(held, answer([], 0))).toBe(held);
  });

  it('takes a late answer to an earlier ask as adding nothing, not as a restart', () => {
    const held = mergeHistory([], answer(samples(1, 12)));
    expect(mergeHistory(held, answer(samples(10, 11)))).toBe(held);
  });

  it('keeps the newest ten minutes', () => {
    const held = mergeHistory([], answer(samples(1, HISTORY_LENGTH)));
    const merged = mergeHistory(held, answer(samples(HISTORY_LENGTH + 1, HISTORY_LENGTH + 5)));
    expect(merged).toHaveLength(HISTORY_LENGTH);
    expect([merged[0].seq, merged.at(-1)!.seq]).toEqual([6, HISTORY_LENGTH + 5]);
  });

  it.each([
    ['null', null],
    ['a text', 'history'],
    ['no next', { samples: [sample(1)] }],
    ['a negative next', { next: -1, samples: [sample(1)] }],
    ['samples not a list', { next: 1, samples: {} }],
  ])('ignores an answer that is %s', (_, bad) => {
    const held = mergeHistory([], answer(samples(1, 2)));
    expect(mergeHistory(held, bad)).toBe(held);
  });

  it('skips samples without a whole sequence number, and any out of order', () => {
    const list = [sample(1), { seq: 'two', time: 0 }, { seq: 5 }, null, sample(3), sample(2), sample(4)];
    expect(seqs(mergeHistory([], { next: 4, samples: list }))).toEqual([1, 3, 4]);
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
