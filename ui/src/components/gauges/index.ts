export { CircularGauge, DEFAULT_GAUGE_CLASSES, type CircularGaugeProps, type GaugeClasses } from './CircularGauge';
export { BarGauge, type BarGaugeProps } from './BarGauge';
export { gaugeStyles, type GaugeStyleOptions, type GaugeStyleRecords } from './gaugeStyles';
