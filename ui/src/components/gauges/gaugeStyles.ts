import type { JSX } from 'preact';

export type StyleRecord = JSX.CSSProperties;

export interface GaugeStyleRecords {
  root: StyleRecord;
  trail: StyleRecord;
  path: StyleRecord;
  text: StyleRecord;
  background: StyleRecord;
}

export interface GaugeStyleOptions {
  pathColor?: string;
  trailColor?: string;
  textColor?: string;
  textSize?: string | number;
  backgroundColor?: string;
  strokeLinecap?: string;
  rotation?: number;
  pathTransition?: string;
  pathTransitionDuration?: number;
}

// Options that were not given leave no entry, so the stylesheet's value stands.
function defined(record: Record<string, unknown>): StyleRecord {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(record)) {
    if (value !== undefined) out[key] = value;
  }
  return out as StyleRecord;
}

/** Inline style records for the five parts of a `CircularGauge`. */
export function gaugeStyles(options: GaugeStyleOptions = {}): GaugeStyleRecords {
  const {
    pathColor,
    trailColor,
    textColor,
    textSize,
    backgroundColor,
    strokeLinecap,
    rotation,
    pathTransition,
    pathTransitionDuration,
  } = options;
  const turn =
    rotation === undefined
      ? { transform: undefined, transformOrigin: undefined }
      : { transform: `rotate(${rotation}turn)`, transformOrigin: 'center center' };
  return {
    root: {},
    path: defined({
      stroke: pathColor,
      strokeLinecap,
      ...turn,
      transition: pathTransition,
      transitionDuration: pathTransitionDuration === undefined ? undefined : `${pathTransitionDuration}s`,
    }),
    trail: defined({ stroke: trailColor, strokeLinecap, ...turn }),
    text: defined({ fill: textColor, fontSize: textSize }),
    background: defined({ fill: backgroundColor }),
  };
}
