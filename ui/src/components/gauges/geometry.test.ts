import { describe, expect, it } from 'vitest';
import { circumference, dashFor, gaugeRatio, pathRadius, ringPath } from './geometry';

const L46 = 289.02652413026095;

describe('ring geometry', () => {
  it.each([
    [8, false, 0, 46],
    [8, false, 6, 46], // padding counts only with a background disc
    [8, true, 6, 40],
    [10, false, 0, 45],
  ])('strokeWidth %d, background %s, padding %d → r %d', (strokeWidth, background, padding, r) => {
    expect(pathRadius(strokeWidth, background, padding)).toBe(r);
  });

  it('has the circumference of r = 46', () => {
    expect(circumference(46)).toBe(L46);
  });

  it.each([
    [0, 0],
    [50, 0.5],
    [100, 1],
    [-5, 0],
    [140, 1],
    [25, 0.25],
  ])('value %d covers %d of the default range', (value, ratio) => {
    expect(gaugeRatio(value, 0, 100)).toBe(ratio);
  });

  it('draws an empty arc for an empty range', () => {
    expect(gaugeRatio(5, 5, 5)).toBe(0);
  });

  it.each([
    [0, `${L46}px`],
    [0.5, '144.51326206513048px'],
    [1, '0px'],
  ])('share %d → dash offset %s', (share, offset) => {
    expect(dashFor(46, share, false)).toEqual({ strokeDasharray: `${L46}px ${L46}px`, strokeDashoffset: offset });
  });

  it('negates the offset counter-clockwise', () => {
    expect(dashFor(46, 0.25, true).strokeDashoffset).toBe(`-${0.75 * L46}px`);
  });

  it('runs one turn from twelve o’clock through six o’clock and back', () => {
    expect(ringPath(46, false)).toBe('M 50,50 m 0,-46 a 46,46 0 1 1 0,92 a 46,46 0 1 1 0,-92');
    expect(ringPath(46, true)).toBe('M 50,50 m 0,-46 a 46,46 1 1 1 0,92 a 46,46 1 1 1 0,-92');
  });
});
