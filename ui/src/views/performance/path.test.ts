import { describe, expect, it } from 'vitest';
import { areaPath, linePath, type Point } from './path';

// Points of a 60-second window, newest last: [seconds before the newest, figure].
const series = (...values: (number | null)[]): Point[] => values.map((v, i) => [values.length - 1 - i, v]);

describe('linePath', () => {
  it('puts the newest figure at the right edge and the top of the scale at the top', () => {
    // 60 s over 600 units: 10 a second; 50 of a top of 100 is half way down.
    expect(linePath(series(0, 50, 100), 60, 100)).toBe('M580 100L590 50L600 0');
  });

  it('leaves a gap where a figure is missing, never a fall to zero', () => {
    expect(linePath(series(10, 20, null, null, 30, 40), 60, 100)).toBe('M550 90L560 80M590 70L600 60');
  });

  it('draws nothing for a series with no figure', () => {
    expect(linePath(series(null, null), 60, 100)).toBe('');
    expect(linePath([], 60, 100)).toBe('');
  });

  it('keeps figures past the top, and below zero, inside the box', () => {
    expect(linePath(series(150, -5), 60, 100)).toBe('M590 0L600 100');
  });

  it('shows a lone figure as a short step', () => {
    expect(linePath(series(null, 25, null), 60, 100)).toBe('M590 75L595 75');
  });

  it('spreads ten minutes over the same width, one unit a second', () => {
    const points: Point[] = [
      [600, 0],
      [300, 50],
      [0, 100],
    ];
    expect(linePath(points, 600, 100)).toBe('M0 100L300 50L600 0');
  });
});

describe('areaPath', () => {
  it('closes each run down to below the bottom edge, running past the edges it reaches', () => {
    const full: Point[] = [
      [60, 20],
      [30, 40],
      [0, 80],
    ];
    // From 0.6 s (1 %) before the left edge to as much past the right, then down out of sight.
    expect(areaPath(full, 60, 100)).toBe('M-6 103L-6 80L0 80L300 60L600 20L606 20L606 103Z');
  });

  it('drops to the bottom where a run starts or stops inside the window', () => {
    expect(areaPath(series(null, 50, 50, null), 60, 100)).toBe('M580 103L580 50L590 50L590 103Z');
  });

  it('draws nothing without figures', () => {
    expect(areaPath(series(null), 60, 100)).toBe('');
  });
});
