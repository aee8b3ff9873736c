import { describe, expect, it } from 'vitest';
import { argMin, BLOCKLIST, blocklisted, levenshtein, tierFor } from './match';

describe('levenshtein', () => {
  it.each([
    ['kitten', 'sitting', 3],
    ['', 'abc', 3],
    ['abc', '', 3],
    ['flaw', 'lawn', 2],
    [' 3060 geforce nvidia rtx', ' 3060 geforce nvidia rtx', 0],
    // Counted in UTF-16 code units: one emoji is two.
    ['\u{1F600}', '', 2],
  ])('%j vs %j = %i', (a, b, d) => {
    expect(levenshtein(a, b)).toBe(d);
    expect(levenshtein(b, a)).toBe(d);
  });
});

describe('argMin', () => {
  it('takes the smallest score and the earliest on a tie', () => {
    expect(argMin([5, 2, 9, 2], (x) => x)).toBe(1);
    expect(argMin([], (x: number) => x)).toBe(-1);
  });
});

describe('tierFor', () => {
  it.each([
    [14.9, [0, 15, 30, 60], 0],
    [15, [0, 15, 30, 60], 1],
    [59, [0, 15, 30, 60], 2],
    [60, [0, 15, 30, 60], 3],
    [240, [0, 15, 30, 60], 3],
    [-5, [0, 15, 30, 60], 0],
    [45, [10, 20, 50, 100], 1],
  ])('fps %d with %j -> tier %i', (fps, thresholds, tier) => expect(tierFor(fps, thresholds)).toBe(tier));
});

describe('blocklist', () => {
  it('holds the 47 names', () => {
    expect(BLOCKLIST).toHaveLength(47);
    expect(new Set(BLOCKLIST).size).toBe(47);
  });
  it.each([
    ['intel q45/q43 express chipset', 'intel q45'],
    // List order decides, not the longest match.
    ['nvidia geforce 8600m gt', 'geforce 8600'],
    ['powervr sgx 543', 'sgx 543'],
    ['mesa intel uhd graphics 620', undefined],
  ])('%j -> %j', (cleaned, name) => expect(blocklisted(cleaned)).toBe(name));
});
