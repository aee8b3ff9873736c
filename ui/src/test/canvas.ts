import { vi } from 'vitest';
import type { PlotContext } from '../views/performance/graphModel';
import { pathText } from '../views/performance/path';

/** One path as the plot filled or stroked it: its text, to a tenth of a pixel, and its paint. */
export interface Shape {
  d: string;
  fill?: string;
  stroke?: string;
  lineWidth?: number;
  alpha?: number;
}

/** A 2D context that records the paths drawn since it was last cleared (jsdom has no canvas). */
export interface Recorder extends PlotContext {
  shapes: Shape[];
  /** Frames drawn: one per clear of the whole canvas. */
  frames: number;
}

export function recordingContext(): Recorder {
  let path = pathText();
  let shape: Shape | undefined;
  const ctx: Recorder = {
    shapes: [],
    frames: 0,
    fillStyle: '',
    strokeStyle: '',
    lineWidth: 1,
    lineJoin: 'miter',
    globalAlpha: 1,
    setTransform: () => {},
    clearRect: () => {
      ctx.shapes = [];
      ctx.frames++;
    },
    beginPath: () => {
      path = pathText();
      shape = undefined;
    },
    moveTo: (x, y) => path.moveTo(x, y),
    lineTo: (x, y) => path.lineTo(x, y),
    closePath: () => path.closePath(),
    fill: () => {
      shape ??= record();
      shape.fill = String(ctx.fillStyle);
      shape.alpha = ctx.globalAlpha;
    },
    stroke: () => {
      shape ??= record();
      shape.stroke = String(ctx.strokeStyle);
      shape.lineWidth = ctx.lineWidth;
    },
  };
  const record = () => {
    const made: Shape = { d: path.text };
    ctx.shapes.push(made);
    return made;
  };
  return ctx;
}

/** The grid's colour: its path is no series'. */
const GRID = 'rgba(255, 255, 255, 0.1)';

/** The series' paths of the last frame drawn: the areas, then the logical processors' lines. */
export const seriesPaths = (ctx: Recorder) => ctx.shapes.filter((s) => s.stroke !== GRID).map((s) => s.d);

/** The grid's lines of the last frame drawn. */
export const gridPath = (ctx: Recorder) => ctx.shapes.find((s) => s.stroke === GRID)?.d ?? '';

/**
 * Gives every canvas a recording context (one each, kept), until the spies are restored.
 * Returns the context of a canvas.
 */
export function installCanvas(): (canvas: Element) => Recorder {
  const contexts = new WeakMap<Element, Recorder>();
  const of = (canvas: Element) => {
    let ctx = contexts.get(canvas);
    if (!ctx) contexts.set(canvas, (ctx = recordingContext()));
    return ctx;
  };
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
    return of(this) as unknown as CanvasRenderingContext2D;
  } as never);
  return of;
}
