// One figure of the history as the graphs hold it: a ring of typed arrays that takes one
// sample a second, so a new second costs a few stores and no array, object or string.
import { HISTORY_LENGTH } from './history';
import type { Figures } from './path';

export class SeriesRing {
  private readonly seqs: Float64Array;
  private readonly values: Float64Array;
  private readonly ids: Float64Array;
  private start = 0;
  length = 0;

  constructor(readonly capacity = HISTORY_LENGTH) {
    this.seqs = new Float64Array(capacity);
    this.values = new Float64Array(capacity);
    this.ids = new Float64Array(capacity);
  }

  private slot(i: number): number {
    return (this.start + i) % this.capacity;
  }

  /** Adds the figure of second `seq` (null: none; `id` the device's series, null where it has none). */
  push(seq: number, value: number | null, id: number | null = null): void {
    let at: number;
    if (this.length < this.capacity) {
      at = this.slot(this.length);
      this.length++;
    } else {
      at = this.start;
      this.start = (this.start + 1) % this.capacity;
    }
    this.seqs[at] = seq;
    this.values[at] = value === null || !Number.isFinite(value) ? NaN : value;
    this.ids[at] = id === null || !Number.isFinite(id) ? NaN : id;
  }

  clear(): void {
    this.start = 0;
    this.length = 0;
  }

  seqAt(i: number): number {
    return this.seqs[this.slot(i)];
  }

  /** NaN where the second has no figure. */
  valueAt(i: number): number {
    return this.values[this.slot(i)];
  }

  idAt(i: number): number {
    return this.ids[this.slot(i)];
  }

  newestSeq(): number {
    return this.length ? this.seqAt(this.length - 1) : 0;
  }

  /** The newest figure, NaN with none. */
  newest(): number {
    return this.length ? this.valueAt(this.length - 1) : NaN;
  }

  /** The index of the oldest second of the last `span` seconds: up to `span` before the newest. */
  windowStart(span: number): number {
    const from = this.newestSeq() - span;
    let i = this.length;
    while (i > 0 && this.seqAt(i - 1) >= from) i--;
    return i;
  }

  /** The window's figures, for tracing; reused, so a second makes no object. */
  figures(span: number, breaksOnId: boolean): Figures {
    const view = (this.view ??= new RingWindow(this));
    view.set(this.windowStart(span), breaksOnId);
    return view;
  }
  private view: RingWindow | undefined;
}

/** The last seconds of a ring, read in place. */
class RingWindow implements Figures {
  private from = 0;
  private withIds = false;
  constructor(private readonly ring: SeriesRing) {}

  set(from: number, withIds: boolean): void {
    this.from = from;
    this.withIds = withIds;
  }

  get length(): number {
    return this.ring.length - this.from;
  }

  age(i: number): number {
    return this.ring.newestSeq() - this.ring.seqAt(this.from + i);
  }

  value(i: number): number {
    return this.ring.valueAt(this.from + i);
  }

  breaks(i: number): boolean {
    if (!this.withIds || i === 0) return false;
    const id = this.ring.idAt(this.from + i);
    const before = this.ring.idAt(this.from + i - 1);
    // A second without the device (no id) is a gap already; a new id starts a new line.
    return id !== before && !(Number.isNaN(id) && Number.isNaN(before));
  }
}

/**
 * The one figure (NaN: none) the ring holds over the whole of its last `span` seconds, in
 * one series, reaching the window's left edge; undefined where it varies, starts inside the
 * window or changes series. Drawn again a second later, such a line looks the same.
 */
export function steadyFigure(ring: SeriesRing, span: number): number | undefined {
  const start = ring.windowStart(span);
  if (ring.length === start || ring.newestSeq() - ring.seqAt(start) < span - 1) return undefined;
  const value = ring.valueAt(start);
  const id = ring.idAt(start);
  for (let i = start + 1; i < ring.length; i++) {
    if (!Object.is(ring.valueAt(i), value) || !Object.is(ring.idAt(i), id)) return undefined;
  }
  return value;
}

/** The lowest and highest known figure of the ring's last `span` seconds, into `out`; false with none. */
export function ringRange(ring: SeriesRing, span: number, out: [number, number]): boolean {
  let low = Infinity;
  let high = -Infinity;
  for (let i = ring.windowStart(span); i < ring.length; i++) {
    const v = ring.valueAt(i);
    if (v < low) low = v;
    if (v > high) high = v;
  }
  if (!(low <= high)) return false;
  out[0] = low;
  out[1] = high;
  return true;
}
