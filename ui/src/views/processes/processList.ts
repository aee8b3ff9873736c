// What the process view asks the host and how it shows the answers: the columns, the
// sort order, the window of rows for a scroll position and each row's figures.
import type { CommandArgs } from '../../bridge/invokeCommand';
import { bytesRateText, gpuShareText, megabytesText, percentText } from '../monitor/figures';

export const PROCESS_LIST_COMMAND = 'plugin:system-info|process_list';
export const PROCESS_LIST_LOG = 'Error fetching the process list:';
export const END_PROCESS_COMMAND = 'plugin:system-info|end_process';

export type SortKey = 'name' | 'pid' | 'user' | 'cpu_usage' | 'gpu_usage' | 'memory' | 'read_bytes' | 'written_bytes';

/** One process as the host answers it; the rates are per second, null while unknown. */
export interface ProcessListRow {
  pid: number;
  /** Clock ticks since boot: with the PID, names this process and no later one. */
  start_ticks: number;
  name: string;
  user: string;
  cmd: string;
  cpu_usage: number;
  gpu_usage: number | null;
  memory: number;
  read_bytes: number | null;
  written_bytes: number | null;
}

export interface Column {
  key: SortKey;
  title: string;
}

export const COLUMNS: readonly Column[] = [
  { key: 'name', title: 'Nombre' },
  { key: 'pid', title: 'PID' },
  { key: 'user', title: 'Usuario' },
  { key: 'cpu_usage', title: 'CPU' },
  { key: 'gpu_usage', title: 'GPU' },
  { key: 'memory', title: 'RAM' },
  { key: 'read_bytes', title: 'Lectura' },
  { key: 'written_bytes', title: 'Escritura' },
];

export interface Sort {
  key: SortKey;
  descending: boolean;
}

export const DEFAULT_SORT: Sort = { key: 'cpu_usage', descending: true };

// Texts and the PID read best from A; figures are looked at for the biggest.
const TEXT_LIKE: ReadonlySet<SortKey> = new Set(['name', 'pid', 'user']);

/** The order after a click on `key`'s header: the sorted column reverses, another starts in its natural direction. */
export function nextSort(sort: Sort, key: SortKey): Sort {
  if (key === sort.key) return { key, descending: !sort.descending };
  return { key, descending: !TEXT_LIKE.has(key) };
}

/** Height of one row in CSS pixels: fixed, so a row's place follows from its index alone. */
export const ROW_HEIGHT = 28;
/** Rows drawn beyond each edge of the visible ones, so a small scroll shows no gap. */
export const OVERSCAN = 4;
/**
 * The rows asked for at least: the host keeps every answer under 16 KiB and shortens the
 * texts to fit, so fewer rows leave each its whole name and more of its command line.
 */
export const WINDOW_ROWS = 50;
/** The most rows the host puts in one answer; a taller window is asked in parts. */
export const ANSWER_ROWS = 100;

/** The rows asked for: `rows` rows from index `offset` of the sorted list. */
export interface RowWindow {
  offset: number;
  rows: number;
}

/**
 * The rows to ask for when `visible` rows from `first` fit on screen (one more shows while
 * a row is cut at each edge): they cover those and the overscan drawn on both sides, with
 * a margin above and below; the window moves in steps of that margin, so small scrolls ask
 * nothing new. At least `WINDOW_ROWS`, more for a window taller than that.
 */
export function rowWindow(first: number, visible: number): RowWindow {
  const margin = Math.max(OVERSCAN, Math.floor((WINDOW_ROWS - visible - OVERSCAN) / 2));
  // The offset lands up to 2 × margin - 1 above `first`, never less than margin.
  const rows = Math.max(WINDOW_ROWS, visible + 2 * margin + OVERSCAN);
  const start = Math.max(0, first - margin);
  return { offset: Math.floor(start / margin) * margin, rows };
}

/** The rows on screen for a scroll position: [first, end) of `total`. */
export function visibleRange(scrollTop: number, height: number, total: number): [number, number] {
  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT));
  const end = Math.min(total, Math.ceil((scrollTop + height) / ROW_HEIGHT));
  return [Math.min(first, total), Math.max(first, end)];
}

export interface ProcessQuery extends RowWindow {
  sort: Sort;
  filter: string;
}

/**
 * The asks that carry `query`'s rows: one, or for more rows than one answer holds, parts
 * of even size one after the other.
 */
export function queryArgs({ sort, filter, offset, rows }: ProcessQuery): CommandArgs[] {
  const parts = Math.max(1, Math.ceil(rows / ANSWER_ROWS));
  const size = Math.ceil(rows / parts);
  return Array.from({ length: parts }, (_, part) => ({
    sort: sort.key,
    descending: sort.descending,
    filter,
    offset: offset + part * size,
    limit: Math.min(size, rows - part * size),
  }));
}

/** A window of the sorted, filtered list: `rows` start at index `offset` of `total`. */
export interface ProcessPage {
  offset: number;
  total: number | undefined;
  rows: ProcessListRow[];
}

export const NO_PAGE: ProcessPage = { offset: 0, total: undefined, rows: [] };

/**
 * The page the parts of one query hold, in order: their rows up to the first part not
 * answered, each process once (parts answered a moment apart may both hold one that moved).
 */
export function joinPages(parts: readonly (ProcessPage | undefined)[]): ProcessPage {
  const [first] = parts;
  if (!first || parts.length === 1) return first ?? NO_PAGE;
  const seen = new Set<string>();
  const rows: ProcessListRow[] = [];
  for (const part of parts) {
    if (!part) break;
    for (const row of part.rows) {
      const key = rowKey(row);
      if (seen.has(key)) continue;
      seen.add(key);
      rows.push(row);
    }
  }
  return { offset: first.offset, total: first.total, rows };
}

/** The page an answer holds; a malformed answer holds nothing rather than breaking the view. */
export function pageOf(answer: unknown, offset: number): ProcessPage {
  const { total, rows } = (answer ?? {}) as { total?: unknown; rows?: unknown };
  if (typeof total !== 'number' || !Array.isArray(rows)) return NO_PAGE;
  return {
    offset,
    total,
    rows: rows.filter((row): row is ProcessListRow => typeof row?.pid === 'number' && typeof row?.start_ticks === 'number'),
  };
}

/** The figures of a row after its name, in column order. */
export function rowFigures(row: ProcessListRow): string[] {
  return [
    String(row.pid),
    String(row.user ?? ''),
    percentText(typeof row.cpu_usage === 'number' ? row.cpu_usage : 0),
    gpuShareText(row.gpu_usage),
    megabytesText(typeof row.memory === 'number' ? row.memory : 0),
    bytesRateText(row.read_bytes),
    bytesRateText(row.written_bytes),
  ];
}

export function countText(total: number): string {
  return total === 1 ? '1 proceso' : `${total} procesos`;
}

/** The process a person chose: the PID with its start time, so a reused PID is another process. */
export interface Chosen {
  pid: number;
  start_ticks: number;
  name: string;
}

export const isProcess = (row: Pick<Chosen, 'pid' | 'start_ticks'>, chosen: Chosen | null) =>
  chosen !== null && row.pid === chosen.pid && row.start_ticks === chosen.start_ticks;

export const rowKey = (row: Pick<Chosen, 'pid' | 'start_ticks'>) => `${row.pid}-${row.start_ticks}`;

/** The question asked before a signal is sent. */
export function questionText({ name, pid }: Chosen, force: boolean): string {
  return force ? `¿Forzar el cierre de «${name}» (PID ${pid})?` : `¿Finalizar «${name}» (PID ${pid})?`;
}

/** What the status line says once the host has sent the signal. */
export function sentText({ name, pid }: Chosen, force: boolean): string {
  return force ? `Se forzó el cierre de «${name}» (PID ${pid})` : `Se pidió a «${name}» (PID ${pid}) que finalice`;
}

/** The host's refusal as it gave it (its texts are meant to be shown). */
export function refusalText(error: unknown): string {
  return typeof error === 'string' ? error : 'No se pudo finalizar el proceso';
}
