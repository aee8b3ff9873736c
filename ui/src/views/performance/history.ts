// The host's history of the machine as the page holds it while the view is shown: the
// samples it has answered, oldest first, at most as many as the host keeps.

/** One second of the machine, as the host samples it (null where there is no figure). */
export interface HistorySample {
  seq: number;
  /** Unix time in milliseconds. */
  time: number;
  cpu: { total: number | null; per_cpu: (number | null)[] };
  memory: {
    used: number | null;
    total: number | null;
    available?: number | null;
    cached?: number | null;
    buffers?: number | null;
    shared?: number | null;
  };
  swap: { used: number | null; total: number | null };
  /** Bytes a second. */
  network: { received: number | null; sent: number | null };
  /** Bytes a second. */
  disk: { read: number | null; written: number | null };
  gpu: { usage: number | null; memory_used: number | null };
  /** °C. */
  temperature: number | null;
  /** Each whole disk by name (the rest summed under "other"); rates in bytes a second. */
  disks?: Record<string, DiskSample>;
  /** Each interface by name (the rest summed under "other"); bytes a second. */
  networks?: Record<string, NetworkSample>;
  /** Each adapter by its key ("card0"). */
  gpus?: Record<string, GpuSample>;
  /** The processes that took the most of each figure in this second, largest first. */
  leaders?: Partial<Record<LeaderKind, Leader[]>>;
}

/** `id` numbers a device's series: a new one (the device came back) starts a new line. */
export interface DiskSample {
  read: number | null;
  written: number | null;
  /** Percent of the second the disk was busy. */
  busy: number | null;
  id: number;
}

export interface NetworkSample {
  received: number | null;
  sent: number | null;
  id: number;
}

export type EngineName = 'render' | 'compute' | 'copy' | 'video_decode' | 'video_encode';

export interface GpuSample {
  usage?: number | null;
  memory_used?: number | null;
  engines?: Partial<Record<EngineName, number | null>>;
  id: number;
}

/** cpu and gpu: percent; memory: resident bytes; disk: bytes a second read and written. */
export type LeaderKind = 'cpu' | 'memory' | 'disk' | 'gpu';

export interface Leader {
  pid: number;
  start_ticks: number;
  name: string;
  value: number;
}

export interface HistoryAnswer {
  /** The newest sequence number the host keeps: the `after` of the next ask. */
  next: number;
  samples: HistorySample[];
}

export const HISTORY_COMMAND = 'plugin:system-info|history';
export const HISTORY_LOG = 'Error fetching the history:';
/** Ten minutes at one sample a second: what the host keeps, so what the page may show. */
export const HISTORY_LENGTH = 600;

const isWhole = (value: unknown): value is number => typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;

/** A figure as the host reports it: a finite number, else none (answers are not trusted). */
export function known(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

function isSample(value: unknown): value is HistorySample {
  return (
    typeof value === 'object' &&
    value !== null &&
    isWhole((value as HistorySample).seq) &&
    Number.isFinite((value as HistorySample).time)
  );
}

/**
 * Takes what `answer` adds into `held`, in place (no new list each second): the samples
 * newer than the newest held, in order, the oldest dropped past `HISTORY_LENGTH`. When
 * the host's newest is older than ours and its samples were taken after ours, it has
 * restarted (its numbers began again) and its samples replace ours; an answer that is
 * merely late (to an ask that crossed a later one) adds nothing. Returns whether
 * anything changed.
 */
export function takeHistory(held: HistorySample[], answer: unknown): boolean {
  const { restarted, fresh } = newSamples(held, answer);
  if (fresh.length === 0) return false;
  if (restarted) held.length = 0;
  for (const sample of fresh) held.push(sample);
  const over = held.length - HISTORY_LENGTH;
  if (over > 0) {
    held.copyWithin(0, over);
    held.length = HISTORY_LENGTH;
  }
  return true;
}

function newSamples(held: readonly HistorySample[], answer: unknown): { restarted: boolean; fresh: HistorySample[] } {
  const { next, samples } = (answer ?? {}) as Partial<HistoryAnswer>;
  if (!isWhole(next) || !Array.isArray(samples)) return { restarted: false, fresh: [] };
  const newest = held.length > 0 ? held[held.length - 1] : undefined;
  const answered = samples.filter(isSample);
  const latest = answered[answered.length - 1];
  const restarted = newest !== undefined && next < newest.seq && latest !== undefined && latest.time > newest.time;
  let last = restarted || !newest ? 0 : newest.seq;
  const fresh: HistorySample[] = [];
  for (const sample of answered) {
    if (sample.seq <= last) continue;
    fresh.push(sample);
    last = sample.seq;
  }
  return { restarted, fresh };
}

/** The `after` of the next ask: the newest sample held (0 with none). */
export function newestSeq(held: readonly HistorySample[]): number {
  return held.length > 0 ? held[held.length - 1].seq : 0;
}

/**
 * The samples of the last `span` seconds: the newest held one and those up to `span`
 * seconds older, so a full window's line runs from edge to edge.
 */
export function lastSeconds(samples: readonly HistorySample[], span: number): readonly HistorySample[] {
  if (samples.length === 0) return samples;
  const newest = samples[samples.length - 1].seq;
  let start = samples.length;
  while (start > 0 && samples[start - 1].seq >= newest - span) start--;
  return start === 0 ? samples : samples.slice(start);
}
