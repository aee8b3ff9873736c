// The cursor of a large graph: which second the pointer or the keys point at, and what
// that second reads, on screen and to a screen reader.
import type { GraphDef } from './graphs';
import { lastSeconds, type HistorySample, type Leader, type LeaderKind } from './history';
import { leaderValueText, spaced } from './devices';

/** At most this many leading processes are shown for a second. */
export const LEADERS_SHOWN = 5;

/**
 * The second under the pointer at `x` of a plot `width` wide showing `span` seconds up
 * to `newest` (path.ts draws the newest at the right edge, `span` seconds before it at
 * the left): the nearest second, never outside the window.
 */
export function secondAt(x: number, width: number, span: number, newest: number): number {
  if (!(width > 0)) return newest;
  const share = Math.min(Math.max(x / width, 0), 1);
  return newest - Math.round((1 - share) * span);
}

/**
 * Where a key takes the cursor in `window` (oldest first): Left and Right a second,
 * Home and End the ends; with no cursor yet, Left and Right start from the newest. Null
 * for any other key, or with nothing held.
 */
export function stepCursor(key: string, at: number | null, window: readonly HistorySample[]): number | null {
  if (window.length === 0) return null;
  const oldest = window[0].seq;
  const newest = window[window.length - 1].seq;
  const from = at === null ? newest : Math.min(Math.max(at, oldest), newest);
  switch (key) {
    case 'ArrowLeft':
      return at === null ? newest : Math.max(oldest, from - 1);
    case 'ArrowRight':
      return at === null ? newest : Math.min(newest, from + 1);
    case 'Home':
      return oldest;
    case 'End':
      return newest;
    default:
      return null;
  }
}

/** The cursor's place in the plot: a share of its width from the left. */
export function cursorShare(seq: number, newest: number, span: number): number {
  return Math.min(Math.max(1 - (newest - seq) / span, 0), 1);
}

/** The sample of second `seq` among those shown, if the host has it. */
export function sampleAt(samples: readonly HistorySample[], span: number, seq: number | null): HistorySample | undefined {
  if (seq === null) return undefined;
  return lastSeconds(samples, span).find((sample) => sample.seq === seq);
}

const two = (n: number) => String(n).padStart(2, '0');

/** "14:03:22", the local time of a sample. */
export function clockText(time: number): string {
  const date = new Date(time);
  return `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
}

/** The leading processes of a second for one figure: at most five, each with a name and a known figure. */
export function leadersAt(sample: HistorySample | undefined, kind: LeaderKind | null): Leader[] {
  const list = kind ? sample?.leaders?.[kind] : undefined;
  if (!Array.isArray(list)) return [];
  return list
    .filter(
      (leader) =>
        typeof leader?.pid === 'number' && typeof leader.start_ticks === 'number' && typeof leader.name === 'string',
    )
    .slice(0, LEADERS_SHOWN);
}

/** Each series of `def` at that second: its name and figure ("N/A" where none). */
export function valuesAt(def: GraphDef, sample: HistorySample): [name: string, text: string][] {
  return def.series.map((series) => [series.name, spaced(series.right ? def.right! : def.left, series.value(sample))]);
}

/**
 * What a screen reader reads for the cursor's second: "14:03:22, Procesador 87 %:
 * cc1plus 45 %, firefox 20 %". A graph of several series names each: "…, Disco sda
 * lectura 12 MB/s y escritura 0 KB/s: …".
 */
export function cursorReadout(def: GraphDef, sample: HistorySample, kind: LeaderKind | null): string {
  const values = valuesAt(def, sample);
  const named = values.map(([name, text]) => `${name.toLowerCase()} ${text}`);
  const figures = values.length === 1 ? values[0][1] : `${named.slice(0, -1).join(', ')} y ${named[named.length - 1]}`;
  const leaders = kind ? leadersAt(sample, kind).map((l) => `${l.name} ${leaderValueText(kind, l.value)}`) : [];
  return `${clockText(sample.time)}, ${def.title} ${figures}${leaders.length ? `: ${leaders.join(', ')}` : ''}`;
}
