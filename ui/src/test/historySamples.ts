import type { HistorySample } from '../views/performance/history';

/** A sample numbered `seq` with every figure given or zero (shares in %, sizes in bytes). */
export function sample(seq: number, figures: Partial<Omit<HistorySample, 'seq'>> = {}): HistorySample {
  return {
    seq,
    time: 1_700_000_000_000 + seq * 1000,
    cpu: { total: 0, per_cpu: [0, 0] },
    memory: { used: 0, total: 16 * 1024 ** 3 },
    swap: { used: 0, total: 2 * 1024 ** 3 },
    network: { received: 0, sent: 0 },
    disk: { read: 0, written: 0 },
    gpu: { usage: null, memory_used: null },
    temperature: null,
    ...figures,
  };
}

/** Samples `from` to `to`, each made by `figures` from its number. */
export function samples(from: number, to: number, figures: (seq: number) => Partial<HistorySample> = () => ({})): HistorySample[] {
  return Array.from({ length: to - from + 1 }, (_, i) => sample(from + i, figures(from + i)));
}

/** The host's answer holding `list`. */
export const answer = (list: HistorySample[], next = list.at(-1)?.seq ?? 0) => ({ next, samples: list });
