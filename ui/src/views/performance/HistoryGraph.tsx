import type { ComponentChildren, JSX } from 'preact';
import { memo } from 'preact/compat';
import { useId } from 'preact/hooks';
import { LiveText } from '../../components/live';
import { AxisLabels } from './AxisLabels';
import { COLOURS, type GraphDef } from './graphs';
import { LivePlot, type PlotLine } from './LivePlot';
import type { HistoryStore } from './store';
import { useGraphFrame } from './useGraphFrame';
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

/** Every logical processor's line, drawn over the total. */
export const CPU_LINE: PlotLine = { colour: COLOURS.lightBlue, filled: false };

function HistoryGraphImpl({ def, store, span, everyCpu = false, action, plotProps, children, tall = false }: HistoryGraphProps) {
  const frame = useGraphFrame(def, store, span, everyCpu);
  const titleId = useId();
  const lines: PlotLine[] = def.series.map((series) => ({ colour: series.colour, filled: true }));
  if (everyCpu) lines.push(CPU_LINE);
  const left = frame.known ? frame.left : null;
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
            {series.name} <LiveText text={frame.values[i]} />
          </li>
        ))}
      </ul>
      <div class={styles.chart}>
        <AxisLabels axis={left} />
        <div {...plotProps} class={tall ? `${styles.plotBox} ${styles.tall}` : styles.plotBox}>
          <LivePlot label={frame.summary} lines={lines} paths={frame.paths} grid={left ? gridOf(left.ticks, left.max) : []} />
          {!frame.known && (
            <p class={styles.missing} aria-hidden="true">
              N/A
            </p>
          )}
          {children}
        </div>
        <AxisLabels axis={frame.known ? frame.right : null} right />
      </div>
    </section>
  );
}

// The inner ticks: the plot's top and bottom edges need no line.
function gridOf(ticks: number[], max: number): number[] {
  return ticks.slice(1, -1).map((tick) => tick / max);
}

/** One graph of the history: its figures now, their axis and the window's lines. */
export const HistoryGraph = memo(HistoryGraphImpl);
