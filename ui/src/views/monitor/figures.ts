// What the monitoring view shows, derived from the host's records as primitives and arrays
// of primitives, so an answer that changes nothing on screen changes no state.
import { capitalizeFirst } from '../../lib/text';
import type { CpuReadings, GpuAdapter, ProcessSummary, ProcessorReport } from '../../feeds/records';

export const NOT_AVAILABLE = 'N/A';
/** Full scale of the temperature bar, °C. */
const TEMPERATURE_SCALE = 100;
/**
 * Full scale of the processor's clock bar, MHz, until the host has told the processor's
 * own maximum (and where it never does); 5 GHz covers today's desktop parts.
 */
export const CLOCK_SCALE_MHZ = 5000;
/** Full scale of a fan bar when only a percentage of full speed is known. */
const FAN_PERCENT_SCALE = 100;

const MEBIBYTE = 1024 * 1024;
const KIBIBYTE = 1024;

/** Processor load in whole percent and the first processor's clock in MHz (null when unknown). */
type ProcessorFigures = [load: number, clockMhz: number | null];

/**
 * The whole processor's load: the mean of the logical processors' shares, since each ticks
 * at the same rate. An entry without a figure is left out; none known is 0.
 */
export function processorFigures(cpu: ProcessorReport | undefined): ProcessorFigures {
  const entries = Array.isArray(cpu?.cpus) ? cpu.cpus : [];
  const shares = entries.map((entry) => known(entry?.cpu_usage)).filter((share) => share !== null);
  const load = shares.length === 0 ? 0 : Math.round(shares.reduce((sum, share) => sum + share, 0) / shares.length);
  const clock = entries[0]?.frequency;
  return [load, typeof clock === 'number' && clock > 0 ? clock : null];
}

/** One reading row: its text and how full its bar is, in percent of the row's scale. */
type Reading = [text: string, percent: number];

const EMPTY: Reading = [NOT_AVAILABLE, 0];

function percentOf(value: number, scale: number): number {
  return Math.min(100, Math.max(0, Math.round((value / scale) * 100)));
}

/** A figure as the host reports it: a finite number, else none (the answers are not checked). */
function known(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

// An unknown or zero scale leaves the bar empty rather than inventing a full one.
function barOf(value: number, scale: number | null): number {
  return scale !== null && scale > 0 ? percentOf(value, scale) : 0;
}

export function temperatureReading(celsius: number | null): Reading {
  if (celsius === null || !Number.isFinite(celsius)) return EMPTY;
  return [`${Math.round(celsius)}°C`, percentOf(celsius, TEMPERATURE_SCALE)];
}

/** The clock against `maxMhz`; the text alone, with an empty bar, when the maximum is unknown. */
export function clockReading(clockMhz: number | null, maxMhz: number | null = CLOCK_SCALE_MHZ): Reading {
  if (clockMhz === null || !Number.isFinite(clockMhz)) return EMPTY;
  return [`${Math.round(clockMhz)}MHz`, barOf(clockMhz, maxMhz)];
}

/**
 * A fan in RPM against its maximum (an empty bar when that is unknown); else its share of
 * full speed against 100 %; else N/A. A stopped fan (0 RPM) is a reading, not a gap.
 */
export function fanReading(rpm: number | null, maxRpm: number | null, percent: number | null = null): Reading {
  if (rpm !== null && Number.isFinite(rpm)) return [`${Math.round(rpm)}RPM`, barOf(rpm, maxRpm)];
  if (percent !== null && Number.isFinite(percent)) return [`${Math.round(percent)}%`, percentOf(percent, FAN_PERCENT_SCALE)];
  return EMPTY;
}

/** The processor's own maximum clock in MHz (null until known) and its fan. */
type ProcessorReadings = [maxClockMhz: number | null, fan: Reading];

export function processorReadings(readings: CpuReadings | undefined): ProcessorReadings {
  const maxClock = known(readings?.max_clock);
  return [
    maxClock !== null && maxClock > 0 ? maxClock : null,
    fanReading(known(readings?.fan_speed), known(readings?.fan_max_speed)),
  ];
}

/**
 * The adapter the panel shows: the one the host marks as primary. The host alone decides
 * which (one rule for the whole program) and keeps it from one second to the next; none
 * marked shows none.
 */
export function displayAdapter(adapters: GpuAdapter[]): GpuAdapter | undefined {
  return adapters.find((adapter) => adapter?.primary === true);
}

/** The graphics panel as shown: the gauge (text, value), temperature, clock and fan. */
type GraphicsFigures = [gauge: Reading, temperature: Reading, clock: Reading, fan: Reading];

export function graphicsFigures(adapters: GpuAdapter[] | undefined): GraphicsFigures {
  const adapter = Array.isArray(adapters) ? displayAdapter(adapters) : undefined;
  const load = known(adapter?.load);
  const whole = load === null ? null : Math.round(load);
  return [
    whole === null ? EMPTY : [`${whole}%`, whole],
    temperatureReading(known(adapter?.temperature)),
    clockReading(known(adapter?.clock), known(adapter?.max_clock)),
    fanReading(known(adapter?.fan_speed), known(adapter?.fan_max_speed), known(adapter?.fan_percent)),
  ];
}

/** One table row: name, CPU, GPU, RAM, write rate, read rate, as shown. */
export type ProcessRow = [name: string, cpu: string, gpu: string, ram: string, write: string, read: string];

/** How many processes the table shows. */
export const TABLE_ROWS = 3;

function usage(process: ProcessSummary): number {
  return typeof process.cpu_usage === 'number' ? process.cpu_usage : 0;
}

/** A share in whole percent: 12.6 → "13%". */
export function percentText(share: number): string {
  return `${Math.round(share)}%`;
}

/** A GPU share in whole percent; N/A where no driver tells it. */
export function gpuShareText(share: unknown): string {
  const value = known(share);
  return value === null ? NOT_AVAILABLE : percentText(value);
}

/** Resident memory in whole MB. */
export function megabytesText(bytes: number): string {
  return `${Math.round(bytes / MEBIBYTE)}MB`;
}

/** A disk rate given in KiB per second, as whole KB/s. */
export function kibRateText(kibPerSecond: number): string {
  return `${Math.round(kibPerSecond)}KB/s`;
}

/** Milliseconds a process's byte counts were gathered over; undefined while unknown. */
type CountSpan = number | undefined;

/** Null bytes (another user's process, whose counts the host cannot read) are unknown: N/A, not 0. */
function rate(bytes: number | null, span: CountSpan): string {
  const value = known(bytes);
  if (value === null || span === undefined || !(span > 0)) return NOT_AVAILABLE;
  return kibRateText((value / KIBIBYTE) * (1000 / span));
}

/** A rate in bytes per second as whole KB/s; N/A while unknown. */
export function bytesRateText(bytesPerSecond: unknown): string {
  const value = known(bytesPerSecond);
  return value === null ? NOT_AVAILABLE : kibRateText(value / KIBIBYTE);
}

export function processRow(process: ProcessSummary, span: CountSpan): ProcessRow {
  return [
    capitalizeFirst(process.name),
    percentText(usage(process)),
    gpuShareText(process.gpu_usage),
    megabytesText(process.memory),
    rate(process.disk_usage.written_bytes, span),
    rate(process.disk_usage.read_bytes, span),
  ];
}

/** The host's ranking ("top_processes"), shown in the order it came: the page ranks nothing. */
export function summaryRows(top: ProcessSummary[] | undefined, span: CountSpan): ProcessRow[] {
  return Array.isArray(top) ? top.slice(0, TABLE_ROWS).map((process) => processRow(process, span)) : [];
}
