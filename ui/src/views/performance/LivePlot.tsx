import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { setLiveText } from '../../components/live';
import { GraphModel } from './graphModel';
import type { GraphDef } from './graphs';
import { PLOT_HEIGHT, PLOT_WIDTH } from './path';
import type { HistoryStore } from './store';
import styles from './Performance.module.css';

/**
 * A graph's model over the store's samples. A new second appends to its rings and
 * calls `onSecond`, which draws it and sets its texts; the caller renders again only when
 * the graph's shape changed (an axis's labels, or whether any figure is known).
 */
export function useGraphModel(
  def: GraphDef,
  store: HistoryStore,
  span: number,
  everyCpu: boolean,
  onSecond: (model: GraphModel) => void,
): GraphModel {
  const model = useMemo(() => new GraphModel(def, span, everyCpu), [def, span, everyCpu]);
  model.sync(store.samples);
  const rendered = useRef(-1);
  rendered.current = model.shape;
  const [, rerender] = useState(0);
  const second = useRef(onSecond);
  second.current = onSecond;
  useLayoutEffect(
    () =>
      store.listen(() => {
        if (!model.sync(store.samples)) return;
        if (model.shape !== rendered.current) rerender((n) => n + 1);
        else second.current(model);
      }),
    [model, store],
  );
  return model;
}

/** Sets the texts of `boxes` (LiveText boxes) to `texts`, each only where it changed. */
export function setTexts(boxes: (HTMLSpanElement | null)[], texts: readonly string[]): void {
  texts.forEach((text, i) => {
    const box = boxes[i];
    if (box) setLiveText(box, text);
  });
}

/**
 * Draws `model` into `canvas`, its backing store sized to the element at the device's
 * pixel ratio, so lines stay crisp. An element with no layout (a test's document) draws
 * in the plot's own box.
 */
export function drawPlot(canvas: HTMLCanvasElement | null, model: GraphModel, grid: boolean, again = false): void {
  if (!canvas) return;
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  const width = canvas.clientWidth || PLOT_WIDTH;
  const height = canvas.clientHeight || PLOT_HEIGHT;
  const scale = window.devicePixelRatio || 1;
  const w = Math.round(width * scale);
  const h = Math.round(height * scale);
  // A line that stood still (an idle disk) leaves its canvas as it is: nothing to paint.
  const repeats = model.repeats(w, h, scale);
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  if (!repeats || again) model.draw(ctx, width, height, scale, grid);
  if (canvas.hasAttribute('role') && canvas.getAttribute('aria-label') !== model.summary) {
    canvas.setAttribute('aria-label', model.summary);
  }
}

interface LivePlotProps {
  model: GraphModel;
  /** Read by a screen reader: the graph's summary; none for a small graph beside its figure. */
  labelled: boolean;
  /** The grid of the left axis's inner ticks. */
  grid: boolean;
  canvasRef: { current: HTMLCanvasElement | null };
}

/**
 * The drawing of a graph: a canvas its model draws into each second, with no render of
 * the page. It redraws when its size changes.
 */
export function LivePlot({ model, labelled, grid, canvasRef }: LivePlotProps) {
  useLayoutEffect(() => {
    const canvas = canvasRef.current;
    drawPlot(canvas, model, grid, true);
    if (!canvas || typeof ResizeObserver !== 'function') return;
    let first = true;
    const observer = new ResizeObserver(() => {
      // The observer reports the size it starts with: drawn already.
      if (!first) drawPlot(canvas, model, grid, true);
      first = false;
    });
    observer.observe(canvas);
    return () => observer.disconnect();
  });
  return (
    <canvas
      ref={canvasRef}
      class={styles.plot}
      role={labelled ? 'img' : undefined}
      aria-label={labelled ? model.summary : undefined}
      aria-hidden={labelled ? undefined : 'true'}
    />
  );
}
