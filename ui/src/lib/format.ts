// Number formatting shared by every figure on the page: decimal point, no grouping,
// an exact half rounded away from zero.

/**
 * `value` with exactly `decimals` digits after the point. The rounding works on the
 * number's exact binary value, so only a true half (45.25) rounds away from zero;
 * 1.45, which is stored just below the half, gives 1.4.
 */
export function formatFixed(value: number, decimals: number): string {
  return value.toFixed(decimals);
}

/** One decimal, as the temperature line shows it: 47 → "47.0", 45.25 → "45.3". */
export function formatOneDecimal(value: number): string {
  return formatFixed(value, 1);
}
