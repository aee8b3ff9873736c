import { memo } from 'preact/compat';
import { BarGauge } from '../../components/gauges';
import styles from '../MonitorView.module.css';

interface ReadingRowProps {
  name: string;
  text: string;
  /** Bar fill, percent of the row's scale. */
  percent: number;
}

function ReadingRowImpl({ name, text, percent }: ReadingRowProps) {
  return (
    <div class={styles.info}>
      <div class={styles.label}>
        <p>{name}</p>
        <p>{text}</p>
      </div>
      <BarGauge
        completed={percent}
        borderRadius="0"
        bgColor="#1971EA"
        height="15px"
        isLabelVisible={false}
        ariaValuetext={text}
      />
    </div>
  );
}

/** A named reading with its bar. */
export const ReadingRow = memo(ReadingRowImpl);
