// What the process view asks the host and how it shows the answers: the columns, the
// sort order, the window of rows for a scroll position and each row's figures.
import type { CommandArgs } from '../../bridge/invokeCommand';
import { NOT_AVAILABLE, bytesRateText, gpuShareText, megabytesText, percentText } from '../monitor/figures';

export const PROCESS_LIST_COMMAND = 'plugin:system-info|process_list';
export const PROCESS_LIST_LOG = 'Error fetching the process list:';
export const END_PROCESS_COMMAND = 'plugin:system-info|end_process';
export const SET_PRIORITY_COMMAND = 'plugin:system-info|set_priority';
export const PROCESS_DETAILS_COMMAND = 'plugin:system-info|process_details';

export type SortKey = 'name' | 'pid' | 'user' | 'cpu_usage' | 'gpu_usage' | 'memory' | 'read_bytes' | 'written_bytes';
/** A column's key: the sort keys, and the priority, which the host does not sort by. */
export type ColumnKey = SortKey | 'nice';

/** The sums of a collapsed row's subtree (the row itself and every process below it). */
export interface Subtree {
  /** Processes the sums add up: the row's own and every one below it. */
  count: number;
  cpu_usage: number;
  gpu_usage: number | null;
  memory: number;
  read_bytes: number | null;
  written_bytes: number | null;
}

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
  /** −20…19; null when unknown. */
  nice?: number | null;
  /** Tree and groups modes: how deep under its root (0 for a root). */
  depth?: number;
  /** Tree mode: direct children (after the search). */
  children?: number;
  /** Tree mode: its subtree is left out of the rows. */
  collapsed?: boolean;
  /** Tree mode: false for an ancestor kept only to place a match. */
  match?: boolean;
  /** Tree mode, on a collapsed row with children. */
  subtree?: Subtree;
}

export type GroupKind = 'app' | 'service' | 'container' | 'system' | 'other';

/** Groups mode: an application, a user service, the system or the rest, with its sums. */
export interface GroupRow {
  group: string;
  kind: GroupKind;
  name: string;
  unit: string | null;
  count: number;
  depth: number;
  expanded: boolean;
  cpu_usage: number;
  gpu_usage: number | null;
  memory: number;
  read_bytes: number | null;
  written_bytes: number | null;
}

/** A row of the list in any mode. */
export type ListRow = ProcessListRow | GroupRow;

export const isGroup = (row: ListRow): row is GroupRow => typeof (row as GroupRow).group === 'string';

/** How the rows are laid out: one flat sorted list, the process tree, or application groups. */
export type ListMode = 'flat' | 'tree' | 'groups';

export interface Column {
  key: ColumnKey;
  title: string;
  /** The host sorts by it (every column but the priority). */
  sortable: boolean;
}

export const COLUMNS: readonly Column[] = [
  { key: 'name', title: 'Nombre', sortable: true },
  { key: 'pid', title: 'PID', sortable: true },
  { key: 'user', title: 'Usuario', sortable: true },
  { key: 'nice', title: 'Prioridad', sortable: false },
  { key: 'cpu_usage', title: 'CPU', sortable: true },
  { key: 'gpu_usage', title: 'GPU', sortable: true },
  { key: 'memory', title: 'RAM', sortable: true },
  { key: 'read_bytes', title: 'Lectura', sortable: true },
  { key: 'written_bytes', title: 'Escritura', sortable: true },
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
  /** Flat when left out. */
  mode?: ListMode;
  /** Tree mode: the PIDs whose subtrees are hidden. */
  collapsed?: readonly number[];
  /** Groups mode: the keys of the groups shown open. */
  expanded?: readonly string[];
}

// What the layout adds to each ask; the flat list's asks stay as they always were.
function modeArgs({ mode, collapsed = [], expanded = [] }: ProcessQuery): CommandArgs {
  if (mode === 'tree') return { tree: true, collapsed: [...collapsed].sort((a, b) => a - b) };
  if (mode === 'groups') return { groups: true, expanded: [...expanded].sort() };
  return {};
}

/**
 * The asks that carry `query`'s rows: one, or for more rows than one answer holds, parts
 * of even size one after the other.
 */
export function queryArgs(query: ProcessQuery): CommandArgs[] {
  const { sort, filter, offset, rows } = query;
  const parts = Math.max(1, Math.ceil(rows / ANSWER_ROWS));
  const size = Math.ceil(rows / parts);
  const layout = modeArgs(query);
  return Array.from({ length: parts }, (_, part) => ({
    sort: sort.key,
    descending: sort.descending,
    filter,
    ...layout,
    offset: offset + part * size,
    limit: Math.min(size, rows - part * size),
  }));
}

/** A window of the sorted, filtered list: `rows` start at index `offset` of `total`. */
export interface ProcessPage {
  offset: number;
  total: number | undefined;
  rows: ListRow[];
  /** Groups mode: false when the host saw no systemd, and every process is in "Otros procesos". */
  systemd?: boolean;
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
  const rows: ListRow[] = [];
  for (const part of parts) {
    if (!part) break;
    for (const row of part.rows) {
      const key = rowKey(row);
      if (seen.has(key)) continue;
      seen.add(key);
      rows.push(row);
    }
  }
  return { offset: first.offset, total: first.total, rows, systemd: first.systemd };
}

/** The page an answer holds; a malformed answer holds nothing rather than breaking the view. */
export function pageOf(answer: unknown, offset: number): ProcessPage {
  const { total, rows, systemd } = (answer ?? {}) as { total?: unknown; rows?: unknown; systemd?: unknown };
  if (typeof total !== 'number' || !Array.isArray(rows)) return NO_PAGE;
  const page: ProcessPage = {
    offset,
    total,
    rows: rows.filter(
      (row): row is ListRow =>
        (typeof row?.pid === 'number' && typeof row?.start_ticks === 'number') ||
        (typeof row?.group === 'string' && typeof row?.name === 'string'),
    ),
  };
  if (typeof systemd === 'boolean') page.systemd = systemd;
  return page;
}

/** Where a row sits under its root (0 for a root and in the flat list). */
export const depthOf = (row: ListRow) => (typeof row.depth === 'number' && row.depth > 0 ? row.depth : 0);

/** Whether the row opens and closes: a process with children, or a group. */
export const hasChildren = (row: ListRow) => isGroup(row) || (typeof row.children === 'number' && row.children > 0);

/** Whether an opening row is open now. */
export const isOpen = (row: ListRow) => (isGroup(row) ? row.expanded === true : row.collapsed !== true);

/** The priority column: the nice value, N/A while unknown. */
export const niceText = (nice: unknown) => (typeof nice === 'number' ? String(nice) : NOT_AVAILABLE);

/**
 * A transfer rate that fits its column whatever the disk does: whole KB/s up to 9999,
 * then whole MB/s, then GB/s to a tenth ("388216KB/s" would not fit).
 */
export function rateText(bytesPerSecond: unknown): string {
  if (typeof bytesPerSecond !== 'number' || !Number.isFinite(bytesPerSecond)) return bytesRateText(bytesPerSecond);
  const kib = Math.round(bytesPerSecond / 1024);
  if (kib < 10000) return `${kib}KB/s`;
  const mib = Math.round(bytesPerSecond / (1024 * 1024));
  if (mib < 10000) return `${mib}MB/s`;
  return `${(bytesPerSecond / (1024 * 1024 * 1024)).toFixed(1).replace('.', ',')}GB/s`;
}

type Sums = Pick<Subtree, 'cpu_usage' | 'gpu_usage' | 'memory' | 'read_bytes' | 'written_bytes'>;

const sumFigures = (row: Sums) => [
  percentText(typeof row.cpu_usage === 'number' ? row.cpu_usage : 0),
  gpuShareText(row.gpu_usage),
  megabytesText(typeof row.memory === 'number' ? row.memory : 0),
  rateText(row.read_bytes),
  rateText(row.written_bytes),
];

/** The mark before the figures of a collapsed row that are its subtree's totals. */
export const SUM_MARK = 'Σ';

/** What the marked figures stand for: the row's process and every one below it. */
export function subtreeText(subtree: Subtree): string {
  const n = subtree.count;
  return n === 1 ? 'total de 1 proceso' : `total de ${n} procesos`;
}

/** The collapsed row's subtree sums, when it shows them instead of its own figures. */
export const shownSubtree = (row: ListRow): Subtree | null =>
  !isGroup(row) && row.collapsed === true && row.subtree && typeof row.subtree.count === 'number' ? row.subtree : null;

/**
 * The figures of a row after its name, in column order. A group has no PID, user or
 * priority; a collapsed row shows its subtree's sums, marked.
 */
export function rowFigures(row: ListRow): string[] {
  if (isGroup(row)) return ['', '', '', ...sumFigures(row)];
  const subtree = shownSubtree(row);
  return [
    String(row.pid),
    String(row.user ?? ''),
    niceText(row.nice),
    ...(subtree ? sumFigures(subtree).map((figure) => (figure === NOT_AVAILABLE ? figure : `${SUM_MARK}${figure}`)) : sumFigures(row)),
  ];
}

/** The group's count as its row shows it beside the name. */
export const groupCountText = (count: number) => `(${count})`;

export function countText(total: number): string {
  return total === 1 ? '1 proceso' : `${total} procesos`;
}

/** The process a person chose: the PID with its start time, so a reused PID is another process. */
export interface Chosen {
  pid: number;
  start_ticks: number;
  name: string;
}

export const isProcess = (row: ListRow | Pick<Chosen, 'pid' | 'start_ticks'>, chosen: Chosen | null) =>
  chosen !== null && 'pid' in row && row.pid === chosen.pid && row.start_ticks === chosen.start_ticks;

/** A row's identity across answers: the process (PID and start), or the group's key. */
export const rowKey = (row: ListRow | Pick<Chosen, 'pid' | 'start_ticks'>) =>
  'group' in row && typeof row.group === 'string' ? `group:${row.group}` : `${(row as Chosen).pid}-${(row as Chosen).start_ticks}`;

/** The question asked before a signal is sent. */
export function questionText({ name, pid }: Chosen, force: boolean): string {
  return force ? `¿Forzar el cierre de «${name}» (PID ${pid})?` : `¿Finalizar «${name}» (PID ${pid})?`;
}

/** What the status line says once the host has sent the signal. */
export function sentText({ name, pid }: Chosen, force: boolean): string {
  return force ? `Se forzó el cierre de «${name}» (PID ${pid})` : `Se pidió a «${name}» (PID ${pid}) que finalice`;
}

/** The host's texts are meant to be shown; it gives them alone or as an answer's "error". */
export function hostText(error: unknown): string | null {
  if (typeof error === 'string') return error;
  const text = (error as { error?: unknown } | null)?.error;
  return typeof text === 'string' ? text : null;
}

/** The host's refusal as it gave it. */
export function refusalText(error: unknown): string {
  return hostText(error) ?? 'No se pudo finalizar el proceso';
}

export interface Priority {
  name: string;
  nice: number;
}

/** The priorities offered, highest first. */
export const PRIORITIES: readonly Priority[] = [
  { name: 'Muy alta', nice: -10 },
  { name: 'Alta', nice: -5 },
  { name: 'Normal', nice: 0 },
  { name: 'Baja', nice: 5 },
  { name: 'Muy baja', nice: 19 },
];

/** What the status line says once the host has set the priority. */
export function prioritySetText({ name, pid }: Chosen, priority: Priority): string {
  return `La prioridad de «${name}» (PID ${pid}) es ahora «${priority.name}» (${priority.nice})`;
}

export function priorityRefusalText(error: unknown): string {
  return hostText(error) ?? 'No se pudo cambiar la prioridad del proceso';
}
