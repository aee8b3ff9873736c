import { memo } from 'preact/compat';
import type { Axis } from './scale';
import styles from './Performance.module.css';

interface AxisLabelsProps {
  /** None: the column stays, empty (no figure known, or no second unit). */
  axis: Axis | null;
  right?: boolean;
}

// Equal steps from the bottom to the top, so the labels are spread evenly over the
// plot's height (the column is one line taller than the plot, half a line each end).
function AxisLabelsImpl({ axis, right = false }: AxisLabelsProps) {
  return (
    <div class={right ? styles.axisRight : styles.axis} aria-hidden="true">
      {axis && [...axis.labels].reverse().map((label) => <span>{label}</span>)}
    </div>
  );
}

/** The ticks of one axis, top first, beside the plot. */
export const AxisLabels = memo(AxisLabelsImpl, (a, b) => a.right === b.right && a.axis?.labels.join() === b.axis?.labels.join());
