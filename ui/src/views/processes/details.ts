// What the details of one process say: the host's answer to "process_details" and the
// texts each of its fields is shown as. A field the host could not read is null: "N/A".
import { NOT_AVAILABLE } from '../monitor/figures';
import { PRIORITIES } from './processList';

export type FileKind = 'file' | 'socket' | 'pipe' | 'anon' | 'device' | 'other';

export interface OpenFile {
  fd: number;
  kind: FileKind;
  target: string;
}

export interface ProcessDetails {
  pid: number;
  start_ticks: number;
  name: string;
  cmd: string;
  exe: string | null;
  cwd: string | null;
  user: string | null;
  group: string | null;
  /** Unix seconds. */
  start_time: number;
  /** Seconds since it started. */
  run_time: number;
  state: string;
  parent: { pid: number; name: string } | null;
  threads: number | null;
  nice: number | null;
  memory: { resident: number; file: number | null; shared: number | null; swapped: number | null } | null;
  /** Bytes that reached storage since it started. */
  disk: { read: number | null; written: number | null } | null;
  gpu_memory: number | null;
  open_files: number | null;
  /** Only when asked with `files: true`; null when the list could not be read. */
  files?: OpenFile[] | null;
  files_more?: number | null;
  application: { name: string; unit: string } | null;
}

/** The answer when it has the fields the dialog needs to name the process; else null. */
export function detailsOf(answer: unknown): ProcessDetails | null {
  const value = answer as Partial<ProcessDetails> | null;
  if (!value || typeof value !== 'object' || typeof value.pid !== 'number' || typeof value.name !== 'string') return null;
  return value as ProcessDetails;
}

const known = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

/** A size in bytes, one decimal below 10 of a unit ("1,5 GB", "12 MB"); N/A when unknown. */
export function sizeText(bytes: unknown): string {
  if (!known(bytes) || bytes < 0) return NOT_AVAILABLE;
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  const shown = unit === 0 || value >= 10 ? String(Math.round(value)) : value.toFixed(1).replace('.', ',');
  return `${shown} ${UNITS[unit]}`;
}

export const textOrNone = (text: unknown) => (typeof text === 'string' && text !== '' ? text : NOT_AVAILABLE);

export const countOrNone = (count: unknown) => (known(count) ? String(count) : NOT_AVAILABLE);

/** How long ago, coarse to fine, two units at most: "hace 3 h 12 min", "hace 2 d 5 h", "hace 40 s". */
export function agoText(seconds: unknown): string {
  if (!known(seconds) || seconds < 0) return NOT_AVAILABLE;
  const s = Math.floor(seconds);
  const [d, h, m] = [Math.floor(s / 86400), Math.floor((s % 86400) / 3600), Math.floor((s % 3600) / 60)];
  if (d > 0) return h > 0 ? `hace ${d} d ${h} h` : `hace ${d} d`;
  if (h > 0) return m > 0 ? `hace ${h} h ${m} min` : `hace ${h} h`;
  if (m > 0) return `hace ${m} min`;
  return `hace ${s} s`;
}

const two = (n: number) => String(n).padStart(2, '0');

/** A moment in this machine's local time: "18/12/2026 02:39:50". */
export function localTimeText(unixSeconds: unknown): string {
  if (!known(unixSeconds)) return NOT_AVAILABLE;
  const t = new Date(unixSeconds * 1000);
  return (
    `${two(t.getDate())}/${two(t.getMonth() + 1)}/${t.getFullYear()} ` +
    `${two(t.getHours())}:${two(t.getMinutes())}:${two(t.getSeconds())}`
  );
}

/** The start as when and how long ago: "18/12/2026 02:39:50 (hace 3 h 12 min)". */
export function startedText(details: Pick<ProcessDetails, 'start_time' | 'run_time'>): string {
  const at = localTimeText(details.start_time);
  return at === NOT_AVAILABLE ? NOT_AVAILABLE : `${at} (${agoText(details.run_time)})`;
}

/** The nice value with the name of the offered priority it is, if any: "5 (Baja)". */
export function priorityText(nice: unknown): string {
  if (!known(nice)) return NOT_AVAILABLE;
  const offered = PRIORITIES.find((priority) => priority.nice === nice);
  return offered ? `${nice} (${offered.name})` : String(nice);
}

export const FILE_KINDS: Record<FileKind, string> = {
  file: 'Archivo',
  socket: 'Socket',
  pipe: 'Tubería',
  anon: 'Anónimo',
  device: 'Dispositivo',
  other: 'Otro',
};

export const fileKindText = (kind: unknown) => FILE_KINDS[kind as FileKind] ?? FILE_KINDS.other;

export function applicationText(application: ProcessDetails['application']): string {
  if (!application || typeof application.name !== 'string') return NOT_AVAILABLE;
  return application.unit ? `${application.name} (${application.unit})` : application.name;
}

/** The labelled fields in the order the dialog shows them (the command line and the parent apart). */
export function detailFields(d: ProcessDetails): [label: string, value: string][] {
  const memory = d.memory ?? null;
  return [
    ['Ejecutable', textOrNone(d.exe)],
    ['Carpeta de trabajo', textOrNone(d.cwd)],
    ['Usuario', textOrNone(d.user)],
    ['Grupo', textOrNone(d.group)],
    ['Inicio', startedText(d)],
    ['Estado', textOrNone(d.state)],
    ['Hilos', countOrNone(d.threads)],
    ['Prioridad', priorityText(d.nice)],
    ['Memoria residente', sizeText(memory?.resident)],
    ['de ella, archivos', sizeText(memory?.file)],
    ['de ella, compartida', sizeText(memory?.shared)],
    ['En intercambio', sizeText(memory?.swapped)],
    ['Leído del disco', sizeText(d.disk?.read)],
    ['Escrito en disco', sizeText(d.disk?.written)],
    ['Memoria de GPU', sizeText(d.gpu_memory)],
    ['Archivos abiertos', countOrNone(d.open_files)],
    ['Aplicación', applicationText(d.application)],
  ];
}
