import { describe, expect, it } from 'vitest';
import { GIB, KIB, MIB, axisFor, figureText, niceScale, niceStep, rateAxis, tickText } from './scale';

describe('niceStep', () => {
  it.each([
    [0.7, 1],
    [1, 1],
    [1.2, 2],
    [2.2, 2.5],
    [3, 5],
    [12, 20],
    [25, 25],
    [0.03, 0.05],
    [600, 1000],
  ])('%s → %s', (value, step) => expect(niceStep(value)).toBeCloseTo(step, 12));
});

describe('niceScale', () => {
  it.each([
    // highest, floor: top and ticks
    [48, 0, 60, [0, 20, 40, 60]],
    [100, 100, 100, [0, 25, 50, 75, 100]],
    [7.5, 1, 8, [0, 2, 4, 6, 8]],
    [16, 1, 20, [0, 5, 10, 15, 20]],
    [0, 10, 10, [0, 2.5, 5, 7.5, 10]],
    [0.3, 1, 1, [0, 0.25, 0.5, 0.75, 1]],
    [62, 50, 80, [0, 20, 40, 60, 80]],
    [101, 50, 150, [0, 50, 100, 150]],
  ])('%s (floor %s) → up to %s', (highest, floor, max, ticks) => {
    expect(niceScale(highest, floor)).toEqual({ max, ticks });
  });

  it('never ends below the figures, and never has more than four steps', () => {
    for (let highest = 0.01; highest < 1e7; highest *= 1.37) {
      const { max, ticks } = niceScale(highest, 0.001);
      expect(max).toBeGreaterThanOrEqual(highest);
      expect(ticks.length).toBeLessThanOrEqual(5);
      expect(ticks[0]).toBe(0);
    }
  });

  it('takes the floor for figures that are not numbers', () => {
    expect(niceScale(NaN, 10).max).toBe(10);
  });
});

describe('axes in their units', () => {
  it('reads rates in KB/s while the top stays under 1000 KB/s, then in MB/s', () => {
    expect(rateAxis(0).labels).toEqual(['0KB/s', '2.5KB/s', '5KB/s', '7.5KB/s', '10KB/s']);
    expect(rateAxis(300 * KIB).labels).toEqual(['0KB/s', '100KB/s', '200KB/s', '300KB/s']);
    const nearMegabyte = rateAxis(900 * KIB);
    expect(nearMegabyte.labels).toEqual(['0MB/s', '0.25MB/s', '0.5MB/s', '0.75MB/s', '1MB/s']);
    expect(nearMegabyte.max).toBe(MIB);
    expect(rateAxis(45 * MIB).labels).toEqual(['0MB/s', '20MB/s', '40MB/s', '60MB/s']);
  });

  it('gives every axis its unit and its top in bytes, %, °C', () => {
    expect(axisFor('percent', 3).labels).toEqual(['0%', '25%', '50%', '75%', '100%']);
    const memory = axisFor('bytes', 15.5 * GIB);
    expect([memory.max, memory.labels]).toEqual([20 * GIB, ['0GB', '5GB', '10GB', '15GB', '20GB']]);
    expect(axisFor('bytes', 0).labels.at(-1)).toBe('1GB');
    expect(axisFor('celsius', 41).labels).toEqual(['0°C', '20°C', '40°C', '60°C']);
  });

  it('writes ticks without float noise', () => {
    expect(tickText(0.30000000000000004)).toBe('0.3');
    expect(tickText(7.5)).toBe('7.5');
  });
});

describe('figureText', () => {
  it.each([
    ['percent', 12.4, '12%'],
    ['percent', null, 'N/A'],
    ['percent', NaN, 'N/A'],
    ['bytes', 5.25 * GIB, '5.3GB'],
    ['bytes', 0, '0.0GB'],
    ['rate', 0, '0KB/s'],
    ['rate', 999 * KIB, '999KB/s'],
    ['rate', 999.6 * KIB, '1.0MB/s'],
    ['rate', 12.34 * MIB, '12.3MB/s'],
    ['celsius', 61.5, '62°C'],
    ['celsius', null, 'N/A'],
  ] as const)('%s %s → %s', (kind, value, text) => expect(figureText(kind, value)).toBe(text));
});
