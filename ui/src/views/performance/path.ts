// A series as SVG path data in the plot's own box: PLOT_WIDTH wide, PLOT_HEIGHT high,
// the newest second at the right edge, 0 at the bottom. The plot is stretched to its
// element's size, so the numbers stay the same at any window size.

export const PLOT_WIDTH = 600;
export const PLOT_HEIGHT = 100;
// The area's closing edges run this far outside the box, where the plot clips them:
// only the line of the figures and its fill show, not a frame around them.
const OUTSIDE = 3;

/** One figure at `age` seconds before the newest sample (0: the newest). */
export type Point = [age: number, value: number | null];

const fixed = (n: number) => String(Math.round(n * 10) / 10);

function xOf(age: number, span: number): number {
  return PLOT_WIDTH - (age / span) * PLOT_WIDTH;
}

function yOf(value: number, max: number): number {
  const share = max > 0 ? Math.min(Math.max(value / max, 0), 1) : 0;
  return PLOT_HEIGHT - share * PLOT_HEIGHT;
}

/** The runs of known figures, each at least one point; a null ends a run. */
function runs(points: readonly Point[]): Point[][] {
  const found: Point[][] = [];
  let run: Point[] = [];
  for (const point of points) {
    if (point[1] === null || !Number.isFinite(point[1])) {
      if (run.length) found.push(run);
      run = [];
    } else run.push(point);
  }
  if (run.length) found.push(run);
  return found;
}

function lineOf(run: readonly Point[], span: number, max: number): string {
  return run.map(([age, value], i) => `${i ? 'L' : 'M'}${fixed(xOf(age, span))} ${fixed(yOf(value!, max))}`).join('');
}

/**
 * The line through `points` (oldest first) over a window of `span` seconds, scaled so
 * that `max` is the top: one subpath per run of known figures, nothing where a figure is
 * missing (a gap, never a fall to zero). A lone known figure draws a short flat step so
 * that it shows.
 */
export function linePath(points: readonly Point[], span: number, max: number): string {
  return runs(points)
    .map((run) => (run.length === 1 ? [run[0], [run[0][0] - 0.5, run[0][1]] as Point] : run))
    .map((run) => lineOf(run, span, max))
    .join('');
}

/**
 * The same line closed down to below the bottom edge, to be filled and stroked as one
 * path: each run's area drops to the bottom at its ends. A run that reaches the left or
 * right edge of the window (the oldest second the host keeps counts as the left edge)
 * runs on past it, so no edge of the box is stroked.
 */
export function areaPath(points: readonly Point[], span: number, max: number): string {
  const bottom = fixed(PLOT_HEIGHT + OUTSIDE);
  const beyond = span / 100;
  return runs(points)
    .map((run) => {
      let line = run.length === 1 ? [run[0], [run[0][0] - 0.5, run[0][1]] as Point] : run;
      const first = line[0];
      const last = line[line.length - 1];
      if (first[0] >= span - 1) line = [[span + beyond, first[1]], ...line];
      if (last[0] <= 0) line = [...line, [-beyond, last[1]]];
      const start = fixed(xOf(line[0][0], span));
      const end = fixed(xOf(line[line.length - 1][0], span));
      return `M${start} ${bottom}${lineOf(line, span, max).replace(/^M/, 'L')}L${end} ${bottom}Z`;
    })
    .join('');
}
