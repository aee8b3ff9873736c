import type { ComponentChildren } from 'preact';
import { CircularGauge, gaugeStyles } from '../../components/gauges';
import styles from '../MonitorView.module.css';

const GAUGE_STYLES = gaugeStyles({ pathColor: '#1971EA', textColor: '#1971EA', backgroundColor: '#3e98c7' });

interface GaugePanelProps {
  title: string;
  /** What the gauge measures, as a screen reader names it. */
  label: string;
  /** The load; null when there is none (the text then says so). */
  value: number | null;
  text: string;
  children: ComponentChildren;
}

/** A panel with a round gauge and its legend on the left and reading rows on the right. */
export function GaugePanel({ title, label, value, text, children }: GaugePanelProps) {
  return (
    <div class={styles.box}>
      <h3>{title}</h3>
      <div class={styles.grid}>
        <div class={styles.left}>
          <div class={styles.indicator}>
            <CircularGauge
              value={value ?? 0}
              hasValue={value !== null}
              text={text}
              label={label}
              styles={GAUGE_STYLES}
            />
          </div>
          <p>
            <span class={styles.square} aria-hidden="true" /> Carga mínima
          </p>
        </div>
        <div>{children}</div>
      </div>
    </div>
  );
}
