// Ring geometry of the round gauge, in the 100 × 100 drawing space.

export const VIEW_BOX = '0 0 100 100';
export const CENTER = 50;

/** Radius of the ring's centre line. */
export function pathRadius(strokeWidth: number, background: boolean, backgroundPadding: number): number {
  return CENTER - strokeWidth / 2 - (background ? backgroundPadding : 0);
}

/**
 * Share of the range that `value` covers, from 0 to 1. Values outside the range are
 * clamped to it; an empty range draws an empty arc.
 */
export function gaugeRatio(value: number, minValue: number, maxValue: number): number {
  const bounded = Math.min(Math.max(value, minValue), maxValue);
  const span = maxValue - minValue;
  if (span === 0) return 0;
  return (bounded - minValue) / span;
}

/** Length of a ring path of radius `r`. */
export function circumference(r: number): number {
  return 2 * Math.PI * r;
}

/**
 * One full turn clockwise from twelve o'clock: two half-circle arcs. The x-axis
 * rotation slot carries the direction flag; on a circle it changes nothing, the
 * direction comes from the dash offset.
 */
export function ringPath(r: number, counterClockwise: boolean): string {
  const rotation = counterClockwise ? 1 : 0;
  return (
    `M ${CENTER},${CENTER} m 0,-${r} ` +
    `a ${r},${r} ${rotation} 1 1 0,${2 * r} ` +
    `a ${r},${r} ${rotation} 1 1 0,-${2 * r}`
  );
}

interface DashStyle {
  strokeDasharray: string;
  strokeDashoffset: string;
}

/** Dashing that shows `share` of the ring, from twelve o'clock in the gauge's direction. */
export function dashFor(r: number, share: number, counterClockwise: boolean): DashStyle {
  const length = circumference(r);
  const offset = (1 - share) * length;
  return {
    strokeDasharray: `${length}px ${length}px`,
    strokeDashoffset: `${counterClockwise ? -offset : offset}px`,
  };
}
