export { CircularGauge, DEFAULT_GAUGE_CLASSES, type CircularGaugeProps } from './CircularGauge';
export { BarGauge, type BarGaugeProps } from './BarGauge';
export { gaugeStyles } from './gaugeStyles';
