import { describe, expect, it } from 'vitest';
import { formatFixed, formatOneDecimal } from './format';

describe('formatOneDecimal', () => {
  it.each([
    [47, '47.0'],
    [45.25, '45.3'], // an exact half rounds away from zero
    [-45.25, '-45.3'],
    [45.24, '45.2'],
    [0.05, '0.1'], // stored just above the half
    [1.45, '1.4'], // stored just below the half
    [99.96, '100.0'],
    [0, '0.0'],
    [1234567.25, '1234567.3'], // no grouping
  ])('%d → %s', (value, text) => {
    expect(formatOneDecimal(value)).toBe(text);
  });
});

describe('formatFixed', () => {
  it.each([
    [2.5, 0, '3'],
    [-2.5, 0, '-3'],
    [1.125, 2, '1.13'],
    [7, 2, '7.00'],
  ])('%d with %d decimals → %s', (value, decimals, text) => {
    expect(formatFixed(value, decimals)).toBe(text);
  });
});
