// What the monitoring view shows, derived from the host's records as primitives and arrays
// of primitives, so an answer that changes nothing on screen changes no state.
import { capitalizeFirst } from '../../lib/text';
import type { ProcessSummary, ProcessorReport, SystemReport } from '../../feeds/records';
import type { RefreshSpan } from '../../feeds/SnapshotFeed';

export const NOT_AVAILABLE = 'N/A';
/** Full scale of the temperature bar, °C. */
export const TEMPERATURE_SCALE = 100;
/**
 * Full scale of the clock bar, MHz. The host knows only the current clock, not the
 * processor's maximum; 5 GHz covers today's desktop parts.
 */
export const CLOCK_SCALE_MHZ = 5000;

const MEBIBYTE = 1024 * 1024;
const KIBIBYTE = 1024;

/** Processor load in whole percent and the first processor's clock in MHz (null when unknown). */
export type ProcessorFigures = [load: number, clockMhz: number | null];

export function processorFigures(cpu: ProcessorReport | undefined): ProcessorFigures {
  const first = cpu?.cpus?.[0];
  const load = Math.round(first?.cpu_usage as number);
  const clock = first?.frequency;
  return [Number.isNaN(load) ? 0 : load, typeof clock === 'number' && clock > 0 ? clock : null];
}

/** One reading row: its text and how full its bar is, in percent of the row's scale. */
export type Reading = [text: string, percent: number];

const EMPTY: Reading = [NOT_AVAILABLE, 0];

function percentOf(value: number, scale: number): number {
  return Math.min(100, Math.max(0, Math.round((value / scale) * 100)));
}

export function temperatureReading(celsius: number | null): Reading {
  if (celsius === null || !Number.isFinite(celsius)) return EMPTY;
  return [`${Math.round(celsius)}°C`, percentOf(celsius, TEMPERATURE_SCALE)];
}

export function clockReading(clockMhz: number | null): Reading {
  if (clockMhz === null) return EMPTY;
  return [`${clockMhz}MHz`, percentOf(clockMhz, CLOCK_SCALE_MHZ)];
}

export const FAN_READING: Reading = EMPTY;

/** One table row: name, CPU, RAM, write rate, read rate, as shown. */
export type ProcessRow = [name: string, cpu: string, ram: string, write: string, read: string];

/** How many processes the table shows. */
export const TABLE_ROWS = 3;

function usage(process: ProcessSummary): number {
  return typeof process.cpu_usage === 'number' ? process.cpu_usage : 0;
}

/**
 * The processes holding the most resident memory, ties broken by processor use, then by
 * their order in the record. Works on a copy; the record stays as it came.
 */
export function topProcesses<P extends ProcessSummary>(processes: P[], count = TABLE_ROWS): P[] {
  return [...processes].sort((a, b) => b.memory - a.memory || usage(b) - usage(a)).slice(0, count);
}

function rate(bytes: number, span: RefreshSpan): string {
  if (span === undefined || !(span > 0)) return NOT_AVAILABLE;
  return `${Math.round((bytes / KIBIBYTE) * (1000 / span))}KB/s`;
}

export function processRow(process: ProcessSummary, span: RefreshSpan): ProcessRow {
  return [
    capitalizeFirst(process.name),
    `${Math.round(usage(process))}%`,
    `${Math.round(process.memory / MEBIBYTE)}MB`,
    rate(process.disk_usage.written_bytes, span),
    rate(process.disk_usage.read_bytes, span),
  ];
}

export function processRows(sys: SystemReport | undefined, span: RefreshSpan): ProcessRow[] {
  return sys ? topProcesses(sys.processes).map((process) => processRow(process, span)) : [];
}

/**
 * The same rows from the host's own ranking ("top_processes"): ranked again here, which
 * costs nothing for three rows and keeps the order the table promises whatever answers.
 */
export function summaryRows(top: ProcessSummary[] | undefined, span: RefreshSpan): ProcessRow[] {
  return Array.isArray(top) ? topProcesses(top).map((process) => processRow(process, span)) : [];
}
