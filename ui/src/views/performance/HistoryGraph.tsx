import type { ComponentChildren, JSX } from 'preact';
import { memo } from 'preact/compat';
import { useId, useLayoutEffect, useRef } from 'preact/hooks';
import { LiveText } from '../../components/live';
import { AxisLabels } from './AxisLabels';
import type { GraphDef } from './graphs';
import type { GraphModel } from './graphModel';
import { LivePlot, drawPlot, setTexts, useGraphModel } from './LivePlot';
import type { HistoryStore } from './store';
import styles from './Performance.module.css';

interface HistoryGraphProps {
  def: GraphDef;
  store: HistoryStore;
  /** Seconds shown. */
  span: number;
  /** Adds a line for each logical processor. */
  everyCpu?: boolean;
  /** A switch beside the title. */
  action?: ComponentChildren;
  /** Made the plot's box its own (the cursor's pointer and keys). */
  plotProps?: JSX.HTMLAttributes<HTMLDivElement>;
  /** Drawn over the plot (the cursor). */
  children?: ComponentChildren;
  /** A taller plot: the large graph of a device's page. */
  tall?: boolean;
}

function HistoryGraphImpl({ def, store, span, everyCpu = false, action, plotProps, children, tall = false }: HistoryGraphProps) {
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const texts = useRef<(HTMLSpanElement | null)[]>([]);
  // A second draws the plot and sets the figures that changed; nothing here renders.
  const model = useGraphModel(def, store, span, everyCpu, (m: GraphModel) => {
    drawPlot(canvas.current, m, true);
    setTexts(texts.current, m.values);
  });
  // A render keeps the texts a second set, where its own are older.
  useLayoutEffect(() => setTexts(texts.current, model.values));
  const titleId = useId();
  const left = model.known ? model.left : null;
  return (
    <section class={styles.card} aria-labelledby={titleId}>
      <div class={styles.head}>
        <h3 id={titleId}>{def.title}</h3>
        {action}
      </div>
      <ul class={styles.legend}>
        {def.series.map((series, i) => (
          <li>
            <span class={styles.swatch} style={{ backgroundColor: series.colour }} aria-hidden="true" />
            {series.name} <LiveText text={model.values[i]} boxRef={(box) => (texts.current[i] = box)} />
          </li>
        ))}
      </ul>
      <div class={styles.chart}>
        <AxisLabels axis={left} />
        <div {...plotProps} class={tall ? `${styles.plotBox} ${styles.tall}` : styles.plotBox}>
          <LivePlot model={model} labelled grid canvasRef={canvas} />
          {!model.known && (
            <p class={styles.missing} aria-hidden="true">
              N/A
            </p>
          )}
          {children}
        </div>
        <AxisLabels axis={model.known ? model.right : null} right />
      </div>
    </section>
  );
}

/** One graph of the history: its figures now, their axis and the window's lines. */
export const HistoryGraph = memo(HistoryGraphImpl);
