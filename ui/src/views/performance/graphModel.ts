// What one graph shows, kept from second to second: a ring per series (and per logical
// processor) that takes each new sample, its axes, each figure now and the text a screen
// reader reads. A second appends to the rings; the axes' labels and the texts are made
// anew only when their figures changed.
import { perCpu, type GraphDef } from './graphs';
import type { HistorySample } from './history';
import { traceArea, traceLine, type PathSink } from './path';
import { SeriesRing, ringRange, steadyFigure } from './rings';
import { axisFor, figureText, type Axis } from './scale';
import { spanText } from './summary';

/** A canvas 2D context as far as the plot uses it (a recorder in tests). */
export interface PlotContext extends PathSink {
  fillStyle: string | CanvasGradient | CanvasPattern;
  strokeStyle: string | CanvasGradient | CanvasPattern;
  lineWidth: number;
  lineJoin: CanvasLineJoin;
  globalAlpha: number;
  beginPath(): void;
  fill(): void;
  stroke(): void;
  clearRect(x: number, y: number, w: number, h: number): void;
  setTransform(a: number, b: number, c: number, d: number, e: number, f: number): void;
}

/** Every logical processor's line, drawn over the total. */
export const CPU_LINE_COLOUR = '#8ab6f5';
const GRID = 'rgba(255, 255, 255, 0.1)';
const AREA_ALPHA = 0.22;
const AREA_WIDTH = 1.5;
const LINE_ALPHA = 0.85;
const LINE_WIDTH = 1;

const nothing = (value: number) => (Number.isNaN(value) ? null : value);

export class GraphModel {
  readonly series: SeriesRing[];
  readonly cpus: SeriesRing[] = [];
  left: Axis;
  right: Axis | null = null;
  /** False while no figure of the graph is known in the window: it reads "N/A". */
  known = false;
  /** Each series' figure now. */
  values: string[];
  summary = '';
  /** Bumped when the axes' labels or `known` changed: what the graph renders from. */
  shape = 0;
  private newest = -1;
  private leftMax = NaN;
  private rightMax = NaN;
  private summaryKey = '';
  private readonly range: [number, number] = [0, 0];
  private readonly figures: number[];
  private readonly newestOnly: HistorySample[] = [];

  constructor(
    readonly def: GraphDef,
    readonly span: number,
    readonly everyCpu: boolean,
  ) {
    this.series = def.series.map(() => new SeriesRing());
    this.values = def.series.map(() => 'N/A');
    this.figures = def.series.map(() => NaN);
    this.left = axisFor(def.left, 0);
    this.update([]);
  }

  /**
   * Takes the samples newer than those held (all of them again when the host restarted
   * its count); returns whether anything was added.
   */
  sync(samples: readonly HistorySample[]): boolean {
    const last = samples[samples.length - 1];
    if (!last || last.seq === this.newest) return false;
    if (last.seq < this.newest) {
      this.series.forEach((ring) => ring.clear());
      this.cpus.forEach((ring) => ring.clear());
      this.newest = -1;
    }
    let from = samples.length;
    while (from > 0 && samples[from - 1].seq > this.newest) from--;
    for (let i = from; i < samples.length; i++) this.push(samples[i]);
    this.newest = last.seq;
    this.update(samples);
    return true;
  }

  private push(sample: HistorySample): void {
    const id = this.def.lineId ? this.def.lineId(sample) : null;
    this.def.series.forEach((series, i) => this.series[i].push(sample.seq, series.value(sample), id));
    if (!this.everyCpu) return;
    const shares = perCpu(sample);
    while (this.cpus.length < shares.length) {
      const ring = new SeriesRing();
      // A processor that appears later has no figure before.
      if (this.series[0]) for (let i = 0; i < this.series[0].length - 1; i++) ring.push(this.series[0].seqAt(i), null);
      this.cpus.push(ring);
    }
    this.cpus.forEach((ring, cpu) => ring.push(sample.seq, shares[cpu] ?? null));
  }

  private highest(right: boolean): number {
    let high = -Infinity;
    this.def.series.forEach((series, i) => {
      if (!!series.right !== right) return;
      if (ringRange(this.series[i], this.span, this.range) && this.range[1] > high) high = this.range[1];
    });
    return high;
  }

  private update(samples: readonly HistorySample[]): void {
    const { def, span } = this;
    const leftHigh = this.highest(false);
    const rightHigh = this.highest(true);
    let shapeChanged = false;
    // The top the axis must reach over the window (memory: the RAM), read from the newest.
    this.newestOnly[0] = samples[samples.length - 1];
    const top = def.leftTop && samples.length ? def.leftTop(this.newestOnly) : 0;
    const leftMax = Math.max(Number.isFinite(leftHigh) ? leftHigh : 0, top);
    if (leftMax !== this.leftMax) {
      const axis = axisFor(def.left, leftMax);
      if (axis.labels.join() !== this.left.labels.join() || axis.max !== this.left.max) shapeChanged = true;
      this.left = axis;
      this.leftMax = leftMax;
    }
    const rightKnown = Number.isFinite(rightHigh);
    const rightMax = rightKnown ? rightHigh : 0;
    if (def.right && (rightMax !== this.rightMax || (this.right === null) === rightKnown)) {
      const axis = rightKnown ? axisFor(def.right, rightMax) : null;
      if (axis?.labels.join() !== this.right?.labels.join()) shapeChanged = true;
      this.right = axis;
      this.rightMax = rightMax;
    }
    const known = this.series.some((ring) => ringRange(ring, span, this.range));
    if (known !== this.known) shapeChanged = true;
    this.known = known;
    if (shapeChanged) this.shape++;
    // Texts only for figures that changed.
    let summaryKey = '';
    this.series.forEach((ring, i) => {
      const now = ring.newest();
      const kind = def.series[i].right ? def.right! : def.left;
      if (!Object.is(now, this.figures[i])) {
        this.figures[i] = now;
        this.values[i] = figureText(kind, nothing(now));
      }
      const has = ringRange(ring, span, this.range);
      summaryKey += `${this.values[i]}|${has ? `${figureText(kind, this.range[0])}|${figureText(kind, this.range[1])}` : ''};`;
    });
    const shares = this.everyCpu ? this.cpus.map((ring) => figureText(def.left, nothing(ring.newest()))).join(', ') : '';
    summaryKey += shares;
    if (summaryKey !== this.summaryKey) {
      this.summaryKey = summaryKey;
      this.summary = this.summaryText(shares);
    }
  }

  private summaryText(shares: string): string {
    const { def, span } = this;
    const single = def.series.length === 1;
    const anyKnown = this.known;
    const figures = this.series
      .map((ring, i) => {
        const kind = def.series[i].right ? def.right! : def.left;
        const has = ringRange(ring, span, this.range);
        const between = has ? `, entre ${figureText(kind, this.range[0])} y ${figureText(kind, this.range[1])}` : '';
        return `${single ? '' : `${def.series[i].name} `}${this.values[i]}${between}`;
      })
      .join('; ');
    let text = anyKnown ? `${def.title}: ${figures} ${spanText(span)}` : `${def.title}: ${figures}`;
    if (shares) text += `; cada procesador lógico ahora: ${shares}`;
    return text;
  }

  /**
   * Whether drawing now would repeat the last drawing of this size: every line one
   * figure over the whole window (an idle disk's), on the same axes. Remembers this
   * drawing's figures for the next ask.
   */
  repeats(width: number, height: number, scale: number): boolean {
    const lines = this.series.length + this.cpus.length;
    if (this.steady.length !== lines + 5) this.steady = new Float64Array(lines + 5).fill(NaN);
    const was = this.steady;
    let same = this.drawnOnce;
    const keep = (i: number, value: number | undefined) => {
      // undefined (a line that moves) never matches, not even itself.
      const now = value === undefined ? Infinity : value;
      if (!(Object.is(was[i], now) && now !== Infinity)) same = false;
      was[i] = now;
    };
    keep(0, width);
    keep(1, height);
    keep(2, scale);
    keep(3, this.left.max);
    keep(4, this.right?.max ?? -1);
    this.series.forEach((ring, i) => keep(5 + i, steadyFigure(ring, this.span)));
    this.cpus.forEach((ring, i) => keep(5 + this.series.length + i, steadyFigure(ring, this.span)));
    this.drawnOnce = true;
    return same;
  }
  private steady = new Float64Array(0);
  private drawnOnce = false;

  /**
   * Draws the window into `ctx`, `width` × `height` CSS pixels at `scale` device pixels
   * each: the grid, each series' area, then every logical processor's line.
   */
  draw(ctx: PlotContext, width: number, height: number, scale: number, grid: boolean): void {
    const { def, span } = this;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, width * scale, height * scale);
    if (width <= 0 || height <= 0) return;
    const w = width * scale;
    const h = height * scale;
    ctx.lineJoin = 'round';
    ctx.globalAlpha = 1;
    if (grid && this.known) {
      const { ticks, max } = this.left;
      ctx.strokeStyle = GRID;
      ctx.lineWidth = scale;
      ctx.beginPath();
      for (let t = 1; t < ticks.length - 1; t++) {
        // On a device pixel's middle, so a one-pixel line stays one pixel.
        const y = Math.round(h * (1 - ticks[t] / max) - scale / 2) + scale / 2;
        ctx.moveTo(0, y);
        ctx.lineTo(w, y);
      }
      ctx.stroke();
    }
    const breaks = !!def.lineId;
    this.series.forEach((ring, i) => {
      const max = (def.series[i].right ? this.right : this.left)?.max ?? 0;
      const colour = def.series[i].colour;
      ctx.beginPath();
      traceArea(ctx, ring.figures(span, breaks), span, max, w, h);
      ctx.fillStyle = colour;
      ctx.globalAlpha = AREA_ALPHA;
      ctx.fill();
      ctx.strokeStyle = colour;
      ctx.globalAlpha = 1;
      ctx.lineWidth = AREA_WIDTH * scale;
      ctx.stroke();
    });
    if (this.cpus.length) {
      ctx.beginPath();
      for (const ring of this.cpus) traceLine(ctx, ring.figures(span, false), span, this.left.max, w, h);
      ctx.strokeStyle = CPU_LINE_COLOUR;
      ctx.globalAlpha = LINE_ALPHA;
      ctx.lineWidth = LINE_WIDTH * scale;
      ctx.stroke();
      ctx.globalAlpha = 1;
    }
  }
}
