import type { ComponentChildren } from 'preact';
import { CircularGauge, gaugeStyles } from '../../components/gauges';
import styles from '../MonitorView.module.css';

const GAUGE_STYLES = gaugeStyles({ pathColor: '#1971EA', textColor: '#1971EA', backgroundColor: '#3e98c7' });

interface GaugePanelProps {
  title: string;
  value: number;
  text: string;
  children: ComponentChildren;
}

/** A panel with a round gauge and its legend on the left and reading rows on the right. */
export function GaugePanel({ title, value, text, children }: GaugePanelProps) {
  return (
    <div class={styles.box}>
      <h3>{title}</h3>
      <div class={styles.grid}>
        <div class={styles.left}>
          <div class={styles.indicator}>
            <CircularGauge value={value} text={text} styles={GAUGE_STYLES} />
          </div>
          <p>
            <span class={styles.square} /> Carga mínima
          </p>
        </div>
        <div>{children}</div>
      </div>
    </div>
  );
}
