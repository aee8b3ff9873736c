import { memo } from 'preact/compat';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { changeAlone, setText } from '../live';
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
  /** False when there is no figure: the meter then gives its text alone, no value. */
  hasValue?: boolean;
  minValue?: number;
  maxValue?: number;
  text?: string;
  /**
   * What the gauge measures. With a label the gauge is a meter to assistive technology,
   * reading out `text`; without one it is a drawing.
   */
  label?: string;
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

// A meter's value must lie in its range; the text still says a load past the top as it is.
function meterProps(label: string, value: number | undefined, minValue: number, maxValue: number, text: string) {
  return {
    role: 'meter' as const,
    'aria-label': label,
    'aria-valuenow': value === undefined ? undefined : Math.min(Math.max(value, minValue), maxValue),
    'aria-valuemin': minValue,
    'aria-valuemax': maxValue,
    'aria-valuetext': text || undefined,
  };
}

function CircularGaugeImpl({
  value,
  hasValue = true,
  minValue = 0,
  maxValue = 100,
  text = '',
  label,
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
  // The figure is set here, not rendered: it changes each second, and its ring is laid
  // out apart from the page's other figures (changeAlone).
  const textRef = useRef<SVGTextElement>(null);
  useLayoutEffect(() => {
    const node = textRef.current;
    if (node && node.textContent !== text) changeAlone(node, () => setText(node, text));
  }, [text]);
  return (
    <svg
      class={`${classes.root} ${className}`}
      style={styles.root}
      viewBox={VIEW_BOX}
      {...(label ? meterProps(label, hasValue ? value : undefined, minValue, maxValue, text) : {})}
    >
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
      {text && <text ref={textRef} class={classes.text} style={styles.text} x={CENTER} y={CENTER} />}
    </svg>
  );
}

/** A ring whose arc grows clockwise from twelve o'clock with `value`. */
export const CircularGauge = memo(CircularGaugeImpl);
