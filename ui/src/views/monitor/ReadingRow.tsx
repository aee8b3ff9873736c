import { memo } from 'preact/compat';
import { useId } from 'preact/hooks';
import { BarGauge } from '../../components/gauges';
import { LiveText } from '../../components/live';
import { NOT_AVAILABLE } from './figures';
import styles from '../MonitorView.module.css';

interface ReadingRowProps {
  name: string;
  text: string;
  /** Bar fill, percent of the row's scale. */
  percent: number;
}

// The bar is a meter, not a progress bar: a reading goes up and down, and screen readers
// announce a progress bar's every change. It is named by the row's own label, and a row
// without a reading gives its text alone, no value that would claim an empty bar.
function ReadingRowImpl({ name, text, percent }: ReadingRowProps) {
  const labelId = useId();
  return (
    <div class={styles.info}>
      <div class={styles.label}>
        <p id={labelId}>{name}</p>
        <p>
          <LiveText text={text} />
        </p>
      </div>
      <BarGauge
        completed={percent}
        borderRadius="0"
        bgColor="#1971EA"
        height="15px"
        isLabelVisible={false}
        role="meter"
        ariaLabelledby={labelId}
        ariaValuenow={text === NOT_AVAILABLE ? null : percent}
        ariaValuetext={text}
      />
    </div>
  );
}

/** A named reading with its bar. */
export const ReadingRow = memo(ReadingRowImpl);
