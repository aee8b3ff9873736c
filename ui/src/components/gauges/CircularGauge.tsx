import { memo } from 'preact/compat';
import type { GaugeStyleRecords, StyleRecord } from './gaugeStyles';
import { CENTER, VIEW_BOX, dashFor, gaugeRatio, pathRadius, ringPath } from './geometry';
import './gauges.css';

export interface GaugeClasses {
  root: string;
  trail: string;
  path: string;
  text: string;
  background: string;
}

export const DEFAULT_GAUGE_CLASSES: GaugeClasses = {
  root: 'circular-gauge',
  trail: 'circular-gauge__trail',
  path: 'circular-gauge__path',
  text: 'circular-gauge__text',
  background: 'circular-gauge__background',
};

const NO_STYLES: GaugeStyleRecords = { root: {}, trail: {}, path: {}, text: {}, background: {} };

export interface CircularGaugeProps {
  value: number;
  minValue?: number;
  maxValue?: number;
  text?: string;
  strokeWidth?: number;
  circleRatio?: number;
  counterClockwise?: boolean;
  background?: boolean;
  backgroundPadding?: number;
  className?: string;
  classes?: GaugeClasses;
  styles?: GaugeStyleRecords;
}

interface RingProps {
  className: string;
  style: StyleRecord;
  r: number;
  share: number;
  strokeWidth: number;
  counterClockwise: boolean;
}

function Ring({ className, style, r, share, strokeWidth, counterClockwise }: RingProps) {
  return (
    <path
      class={className}
      style={{ ...style, ...dashFor(r, share, counterClockwise) }}
      d={ringPath(r, counterClockwise)}
      stroke-width={strokeWidth}
      fill-opacity={0}
    />
  );
}

function CircularGaugeImpl({
  value,
  minValue = 0,
  maxValue = 100,
  text = '',
  strokeWidth = 8,
  circleRatio = 1,
  counterClockwise = false,
  background = false,
  backgroundPadding = 0,
  className = '',
  classes = DEFAULT_GAUGE_CLASSES,
  styles = NO_STYLES,
}: CircularGaugeProps) {
  const r = pathRadius(strokeWidth, background, backgroundPadding);
  const ratio = gaugeRatio(value, minValue, maxValue);
  return (
    <svg class={`${classes.root} ${className}`} style={styles.root} viewBox={VIEW_BOX}>
      {background && (
        <circle class={classes.background} style={styles.background} cx={CENTER} cy={CENTER} r={CENTER} />
      )}
      <Ring
        className={classes.trail}
        style={styles.trail}
        r={r}
        share={circleRatio}
        strokeWidth={strokeWidth}
        counterClockwise={counterClockwise}
      />
      <Ring
        className={classes.path}
        style={styles.path}
        r={r}
        share={ratio * circleRatio}
        strokeWidth={strokeWidth}
        counterClockwise={counterClockwise}
      />
      {text && (
        <text class={classes.text} style={styles.text} x={CENTER} y={CENTER}>
          {text}
        </text>
      )}
    </svg>
  );
}

/** A ring whose arc grows clockwise from twelve o'clock with `value`. */
export const CircularGauge = memo(CircularGaugeImpl);
