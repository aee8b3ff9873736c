// What the services view asks the host and how it shows the answers: the columns, the
// states and figures of a unit, its details and the texts of the actions.
import type { CommandArgs } from '../../bridge/invokeCommand';
import { NOT_AVAILABLE, megabytesText, percentText } from '../monitor/figures';
import { localTimeText } from '../processes/details';
import { ANSWER_ROWS, hostText, rateText, type RowWindow } from '../processes/processList';

export const UNITS_COMMAND = 'plugin:services|units';
export const UNITS_LOG = 'Error fetching the services:';
export const UNIT_DETAILS_COMMAND = 'plugin:services|unit_details';
export const UNIT_DETAILS_LOG = 'Error fetching the details of a service:';
export const UNIT_ACTION_COMMAND = 'plugin:services|unit_action';

/** The journal lines asked with a unit's details. */
export const JOURNAL_LINES = 50;

export type Scope = 'system' | 'user';

export const SCOPES: readonly { scope: Scope; title: string }[] = [
  { scope: 'system', title: 'Sistema' },
  { scope: 'user', title: 'Usuario' },
];

export type SortKey = 'name' | 'state' | 'cpu_usage' | 'memory' | 'read_bytes' | 'written_bytes' | 'tasks';

/** One unit as the host answers it; a figure is null where the unit has no cgroup (or it is unread). */
export interface UnitRow {
  unit: string;
  description: string;
  load: string;
  active: string;
  sub: string;
  cpu_usage: number | null;
  memory: number | null;
  read_bytes: number | null;
  written_bytes: number | null;
  tasks: number | null;
}

export const COLUMNS: readonly { key: SortKey | null; title: string }[] = [
  { key: 'name', title: 'Nombre' },
  // The description is matched by the search but not sorted by: the host has no such order.
  { key: null, title: 'Descripción' },
  { key: 'state', title: 'Estado' },
  { key: 'cpu_usage', title: 'CPU' },
  { key: 'memory', title: 'Memoria' },
  { key: 'read_bytes', title: 'Lectura' },
  { key: 'written_bytes', title: 'Escritura' },
  { key: 'tasks', title: 'Tareas' },
];

export interface Sort {
  key: SortKey;
  descending: boolean;
}

export const DEFAULT_SORT: Sort = { key: 'name', descending: false };

/** The order after a click on `key`'s head: the sorted column reverses, another starts as the host would. */
export function nextSort(sort: Sort, key: SortKey): Sort {
  if (key === sort.key) return { key, descending: !sort.descending };
  return { key, descending: key !== 'name' && key !== 'state' };
}

const STATES: Record<string, string> = {
  active: 'Activo',
  inactive: 'Inactivo',
  failed: 'Con fallo',
  activating: 'Iniciándose',
  deactivating: 'Deteniéndose',
  reloading: 'Recargándose',
  maintenance: 'En mantenimiento',
  refreshing: 'Actualizándose',
};

/** A unit's active state in Spanish; a state this page does not know, as systemd says it. */
export const stateText = (active: unknown) => (typeof active === 'string' ? (STATES[active] ?? active) : NOT_AVAILABLE);

const STARTUP: Record<string, string> = {
  enabled: 'Habilitado',
  disabled: 'Deshabilitado',
  static: 'Estático',
  masked: 'Enmascarado',
};

/** Whether the unit starts with the machine ("UnitFileState"), in Spanish where the page knows it. */
export const startupText = (state: unknown) =>
  typeof state === 'string' && state !== '' ? (STARTUP[state] ?? state) : NOT_AVAILABLE;

const known = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** The figures after the state, in column order, as "Procesos" shows them; N/A where null. */
export function unitFigures(row: Pick<UnitRow, 'cpu_usage' | 'memory' | 'read_bytes' | 'written_bytes' | 'tasks'>): string[] {
  return [
    known(row.cpu_usage) ? percentText(row.cpu_usage) : NOT_AVAILABLE,
    known(row.memory) ? megabytesText(row.memory) : NOT_AVAILABLE,
    rateText(row.read_bytes),
    rateText(row.written_bytes),
    known(row.tasks) ? String(row.tasks) : NOT_AVAILABLE,
  ];
}

/** Everything a row draws from, to tell whether a new answer changed it. */
export const rowLook = (row: UnitRow) =>
  [row.unit, row.description, row.active, row.sub, ...unitFigures(row)].join('\u0000');

export interface UnitQuery extends RowWindow {
  scope: Scope;
  sort: Sort;
  filter: string;
  failed: boolean;
}

/** The arguments of one ask for `query`'s rows (never more than one answer holds). */
export function unitArgs({ scope, sort, filter, failed, offset, rows }: UnitQuery): CommandArgs {
  return { scope, sort: sort.key, descending: sort.descending, filter, failed, offset, limit: Math.min(rows, ANSWER_ROWS) };
}

/** A window of the sorted, searched units, or the host's word that there is no manager. */
export type UnitPage =
  | { kind: 'waiting' }
  | { kind: 'unavailable'; reason: string }
  | { kind: 'failure'; text: string }
  | { kind: 'rows'; offset: number; total: number; failed: number; rows: UnitRow[] };

export const WAITING: UnitPage = { kind: 'waiting' };

/** The page an answer holds; a malformed answer holds nothing rather than breaking the view. */
export function unitPageOf(answer: unknown, offset: number): UnitPage {
  const value = (answer ?? {}) as Record<string, unknown>;
  if (value.available === false) {
    return { kind: 'unavailable', reason: typeof value.reason === 'string' ? value.reason : 'No hay servicios que mostrar' };
  }
  const { total, failed, rows } = value;
  if (typeof total !== 'number' || !Array.isArray(rows)) return { kind: 'failure', text: 'Respuesta no válida del equipo' };
  return {
    kind: 'rows',
    offset,
    total,
    failed: typeof failed === 'number' ? failed : 0,
    rows: rows.filter((row): row is UnitRow => typeof row?.unit === 'string'),
  };
}

/** A failed ask, as its one line. */
export const failurePage = (error: unknown): UnitPage => ({
  kind: 'failure',
  text: hostText(error) ?? 'No se pudo leer la lista de servicios',
});

export function countText(total: number): string {
  return total === 1 ? '1 unidad' : `${total} unidades`;
}

export const failedToggleText = (failed: number) => `Con fallo (${failed})`;

export interface JournalLine {
  /** Milliseconds since the epoch. */
  time: number | null;
  /** syslog's 0 (emergency) … 7 (debug). */
  priority: number | null;
  text: string;
}

export interface UnitDetails {
  unit: string;
  description: string;
  load: string;
  active: string;
  sub: string;
  since: number | null;
  main_pid: number | null;
  main_start_ticks: number | null;
  unit_file: string | null;
  unit_file_state: string | null;
  cgroup: string | null;
  cpu_usage: number | null;
  memory: number | null;
  read_bytes: number | null;
  written_bytes: number | null;
  tasks: number | null;
  journal: JournalLine[];
  journal_error: string | null;
}

/** The answer when it names a unit; its journal kept to well-formed lines. */
export function unitDetailsOf(answer: unknown): UnitDetails | null {
  const value = answer as Partial<UnitDetails> | null;
  if (!value || typeof value !== 'object' || typeof value.unit !== 'string') return null;
  const journal = Array.isArray(value.journal) ? value.journal.filter((line) => typeof line?.text === 'string') : [];
  return { ...(value as UnitDetails), journal };
}

/** "En este estado desde": the moment in local time, from milliseconds since the epoch. */
export const sinceText = (since: unknown) => (known(since) && since > 0 ? localTimeText(since / 1000) : NOT_AVAILABLE);

/** A journal line as the log shows it: its local time, then the text. */
export const journalLineText = (line: JournalLine) =>
  known(line.time) ? `${localTimeText(line.time / 1000)}  ${line.text}` : line.text;

/** How a journal line is marked: errors and worse, warnings, the rest plain. */
export const journalLevel = (priority: unknown): 'error' | 'warning' | null =>
  known(priority) ? (priority <= 3 ? 'error' : priority === 4 ? 'warning' : null) : null;

export type Action = 'start' | 'stop' | 'restart' | 'enable' | 'disable';

export const ACTIONS: readonly { action: Action; title: string; running: string; done: string }[] = [
  { action: 'start', title: 'Iniciar', running: 'Iniciando…', done: 'Se inició' },
  { action: 'stop', title: 'Detener', running: 'Deteniendo…', done: 'Se detuvo' },
  { action: 'restart', title: 'Reiniciar', running: 'Reiniciando…', done: 'Se reinició' },
  { action: 'enable', title: 'Habilitar', running: 'Habilitando…', done: 'Se habilitó' },
  { action: 'disable', title: 'Deshabilitar', running: 'Deshabilitando…', done: 'Se deshabilitó' },
];

/** The question before a unit is stopped. */
export const stopQuestionText = (unit: string) => `¿Detener «${unit}»?`;
export const STOP_EXPLANATION = 'Los procesos del servicio terminarán.';

/** What the status line says once the host has done an action. */
export function actionDoneText(action: Action, unit: string, answer: unknown): string {
  const done = ACTIONS.find((a) => a.action === action)!.done;
  const active = (answer as { active?: unknown } | null)?.active;
  return typeof active === 'string' ? `${done} «${unit}»: ${stateText(active)}` : `${done} «${unit}»`;
}

/** The host's refusal of an action as it gave it. */
export const actionRefusalText = (error: unknown) => hostText(error) ?? 'No se pudo completar la orden';
