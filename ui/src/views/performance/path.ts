// A series traced as a line, or as an area below it, into a box `width` × `height`: the
// newest second at the right edge, 0 at the bottom. The same tracing feeds a canvas (its
// 2D context is a sink) and, in tests, the text of the path it draws.

/** The plot's own box in the text form of a path: a share of it, whatever the element's size. */
export const PLOT_WIDTH = 600;
export const PLOT_HEIGHT = 100;
// The area's closing edges run this share of the height below the box, where the plot
// clips them: only the line of the figures and its fill show, not a frame around them.
const OUTSIDE = 0.03;

/** What a path is drawn into: a canvas 2D context, or a recorder. */
export interface PathSink {
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  closePath(): void;
}

/** The figures of a series, oldest first, read in place (a ring, or a list in tests). */
export interface Figures {
  readonly length: number;
  /** Seconds before the newest figure (0: the newest). */
  age(i: number): number;
  /** The figure, NaN where there is none. */
  value(i: number): number;
  /** Whether a new line starts at `i` (the device came back as a new series). */
  breaks?(i: number): boolean;
}

/** One figure at `age` seconds before the newest sample (0: the newest). */
export type Point = [age: number, value: number | null];

/** A list of points as figures. */
export function pointFigures(points: readonly Point[]): Figures {
  return {
    length: points.length,
    age: (i) => points[i][0],
    value: (i) => {
      const v = points[i][1];
      return v === null ? NaN : v;
    },
  };
}

interface Box {
  span: number;
  max: number;
  width: number;
  height: number;
}

const xOf = (age: number, box: Box) => box.width - (age / box.span) * box.width;

function yOf(value: number, box: Box): number {
  const share = box.max > 0 ? Math.min(Math.max(value / box.max, 0), 1) : 0;
  return box.height - share * box.height;
}

// Calls `run` with each run of known figures [from, to): a missing figure, or a new
// series, ends one.
function eachRun(figures: Figures, run: (from: number, to: number) => void): void {
  let from = -1;
  for (let i = 0; i < figures.length; i++) {
    const known = Number.isFinite(figures.value(i));
    if (from >= 0 && (!known || figures.breaks?.(i))) {
      run(from, i);
      from = -1;
    }
    if (known && from < 0) from = i;
  }
  if (from >= 0) run(from, figures.length);
}

function traceRun(sink: PathSink, figures: Figures, from: number, to: number, box: Box, moveFirst: boolean): void {
  for (let i = from; i < to; i++) {
    const x = xOf(figures.age(i), box);
    const y = yOf(figures.value(i), box);
    if (i === from && moveFirst) sink.moveTo(x, y);
    else sink.lineTo(x, y);
  }
  // A lone known figure draws a short flat step so that it shows.
  if (to - from === 1) sink.lineTo(xOf(figures.age(from) - 0.5, box), yOf(figures.value(from), box));
}

/**
 * The line through `figures` over a window of `span` seconds, scaled so that `max` is the
 * top: one subpath per run of known figures, nothing where a figure is missing (a gap,
 * never a fall to zero).
 */
export function traceLine(sink: PathSink, figures: Figures, span: number, max: number, width: number, height: number): void {
  const box = { span, max, width, height };
  eachRun(figures, (from, to) => traceRun(sink, figures, from, to, box, true));
}

/**
 * The same line closed down to below the bottom edge, to be filled and stroked as one
 * path: each run's area drops to the bottom at its ends. A run that reaches the left or
 * right edge of the window (the oldest second the host keeps counts as the left edge)
 * runs on past it, so no edge of the box is stroked.
 */
export function traceArea(sink: PathSink, figures: Figures, span: number, max: number, width: number, height: number): void {
  const box = { span, max, width, height };
  const bottom = height * (1 + OUTSIDE);
  const beyond = span / 100;
  eachRun(figures, (from, to) => {
    const firstAge = figures.age(from);
    const lastIndex = to - 1;
    const lastAge = to - from === 1 ? figures.age(from) - 0.5 : figures.age(lastIndex);
    const startsBefore = firstAge >= span - 1;
    const endsAfter = lastAge <= 0;
    const startX = xOf(startsBefore ? span + beyond : firstAge, box);
    const endX = xOf(endsAfter ? -beyond : lastAge, box);
    sink.moveTo(startX, bottom);
    if (startsBefore) sink.lineTo(startX, yOf(figures.value(from), box));
    traceRun(sink, figures, from, to, box, false);
    if (endsAfter) sink.lineTo(endX, yOf(figures.value(lastIndex), box));
    sink.lineTo(endX, bottom);
    sink.closePath();
  });
}

const fixed = (n: number) => String(Math.round(n * 10) / 10);

/** A sink that writes SVG path text in the plot's own box, to a tenth of a unit. */
export function pathText(): PathSink & { text: string } {
  const sink = {
    text: '',
    moveTo: (x: number, y: number) => void (sink.text += `M${fixed(x)} ${fixed(y)}`),
    lineTo: (x: number, y: number) => void (sink.text += `L${fixed(x)} ${fixed(y)}`),
    closePath: () => void (sink.text += 'Z'),
  };
  return sink;
}

/** `traceLine` of a list of points as path text in the plot's own box. */
export function linePath(points: readonly Point[], span: number, max: number): string {
  const sink = pathText();
  traceLine(sink, pointFigures(points), span, max, PLOT_WIDTH, PLOT_HEIGHT);
  return sink.text;
}

/** `traceArea` of a list of points as path text in the plot's own box. */
export function areaPath(points: readonly Point[], span: number, max: number): string {
  const sink = pathText();
  traceArea(sink, pointFigures(points), span, max, PLOT_WIDTH, PLOT_HEIGHT);
  return sink.text;
}
