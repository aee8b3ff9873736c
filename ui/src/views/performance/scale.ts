// Axes: a round top a little above the figures, evenly spaced ticks, and the unit the
// figures read best in.

export const KIB = 1024;
export const MIB = 1024 * KIB;
export const GIB = 1024 * MIB;

/** One axis of a graph: its top in the figures' own unit (bytes, %, °C) and its ticks. */
export interface Axis {
  max: number;
  /** From 0 up to `max`, evenly spaced, in the figures' own unit. */
  ticks: number[];
  /** Each tick as the axis shows it, with its unit. */
  labels: string[];
}

// Tick steps are one of these times a power of ten.
const STEPS = [1, 2, 2.5, 5, 10];
/** At most this many steps between 0 and the top: five labels fit the smallest graph. */
const MAX_STEPS = 4;

/** The smallest step of the 1, 2, 2.5, 5 series at or above `value` (> 0). */
export function niceStep(value: number): number {
  const power = 10 ** Math.floor(Math.log10(value));
  const step = STEPS.find((s) => s * power >= value * (1 - 1e-9)) ?? 10;
  return step * power;
}

/**
 * A round scale for figures up to `highest` (in the axis's display unit), never below
 * `floor`: at most four even steps from 0 to a top at or above `highest`.
 */
export function niceScale(highest: number, floor: number): { max: number; ticks: number[] } {
  const top = Math.max(Number.isFinite(highest) ? highest : 0, floor);
  const step = niceStep(top / MAX_STEPS);
  const steps = Math.max(1, Math.ceil(top / step - 1e-9));
  const ticks = Array.from({ length: steps + 1 }, (_, i) => round(i * step));
  return { max: ticks[steps], ticks };
}

// Steps like 0.25 add floating-point noise when multiplied: 0.30000000000000004.
const round = (value: number) => Number(value.toPrecision(12));

/** A tick value as text: no trailing zeros, at most two decimals (2.5, 0.25, 10). */
export function tickText(value: number): string {
  return String(Number(value.toFixed(2)));
}

function axisIn(highest: number, floor: number, divisor: number, unit: string): Axis {
  const { max, ticks } = niceScale(highest / divisor, floor);
  return { max: max * divisor, ticks: ticks.map((t) => t * divisor), labels: ticks.map((t) => `${tickText(t)}${unit}`) };
}

/** Shares: always 0 to 100 %. */
export function percentAxis(): Axis {
  return axisIn(100, 100, 1, '%');
}

/** Sizes in GB, up to `highest` bytes (at least 1 GB). */
export function gigabyteAxis(highest: number): Axis {
  return axisIn(highest, 1, GIB, 'GB');
}

/** Rates up to `highest` bytes a second: KB/s while the top stays under 1000 KB/s, else MB/s. */
export function rateAxis(highest: number): Axis {
  const kilobytes = axisIn(highest, 10, KIB, 'KB/s');
  return kilobytes.max < 1000 * KIB ? kilobytes : axisIn(highest, 1, MIB, 'MB/s');
}

/** Degrees up to `highest`, at least to 50 °C. */
export function celsiusAxis(highest: number): Axis {
  return axisIn(highest, 50, 1, '°C');
}

/** The kinds of figure a graph draws, each with its axis and how one figure reads. */
export type FigureKind = 'percent' | 'bytes' | 'rate' | 'celsius';

/** One figure as the page writes it, with its unit; "N/A" where there is none. */
export function figureText(kind: FigureKind, value: number | null): string {
  if (value === null || !Number.isFinite(value)) return 'N/A';
  switch (kind) {
    case 'percent':
      return `${Math.round(value)}%`;
    case 'bytes':
      return `${(value / GIB).toFixed(1)}GB`;
    case 'rate':
      return Math.round(value / KIB) < 1000 ? `${Math.round(value / KIB)}KB/s` : `${(value / MIB).toFixed(1)}MB/s`;
    case 'celsius':
      return `${Math.round(value)}°C`;
  }
}

/** The axis of figures of `kind` up to `highest`. */
export function axisFor(kind: FigureKind, highest: number): Axis {
  switch (kind) {
    case 'percent':
      return percentAxis();
    case 'bytes':
      return gigabyteAxis(highest);
    case 'rate':
      return rateAxis(highest);
    case 'celsius':
      return celsiusAxis(highest);
  }
}
