import { useEffect, useMemo, useState } from 'preact/hooks';
import type { CommandArgs } from '../../bridge/invokeCommand';
import { joinBeat } from '../../feeds/beat';
import { HISTORY_COMMAND, HISTORY_LOG, newestSeq, takeHistory, type HistorySample } from './history';

/**
 * The samples the view holds, and who wants to hear of new ones. Each graph and figure
 * listens for itself, so a new second draws the graphs and sets the figures without
 * rendering the view around them.
 */
export interface HistoryStore {
  /** Oldest first; the same list, changed in place, from second to second. */
  readonly samples: readonly HistorySample[];
  /** Takes a "history" answer in; tells the listeners when it added anything. */
  take(answer: unknown): void;
  /** Returns the stop operation. */
  listen(listener: () => void): () => void;
}

export function createHistoryStore(): HistoryStore {
  const samples: HistorySample[] = [];
  const listeners = new Set<() => void>();
  return {
    samples,
    take(answer) {
      if (!takeHistory(samples, answer)) return;
      listeners.forEach((listener) => listener());
    },
    listen(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/**
 * The host's history, held while the view is mounted: everything it keeps at the first
 * ask, then each second (on the page's beat, nothing while hidden) only what is new.
 */
export function useHistoryStore(): HistoryStore {
  const store = useMemo(createHistoryStore, []);
  useEffect(() => {
    // The beat sends these members each time it asks: `after` follows the samples held.
    const args: CommandArgs = {};
    return joinBeat({
      command: HISTORY_COMMAND,
      args,
      log: HISTORY_LOG,
      onAnswer: (answer) => {
        store.take(answer);
        if (store.samples.length > 0) args.after = newestSeq(store.samples);
      },
    });
  }, [store]);
  return store;
}

/** Something that tells its listeners when it changed. */
export interface Listenable {
  listen(listener: () => void): () => void;
}

/**
 * `select()` over what `sources` hold, rendering the caller again only when it changed
 * (by `same`, identity unless told): a view that depends on a little of each second.
 */
export function useSelected<T>(sources: Listenable[], select: () => T, same: (a: T, b: T) => boolean = Object.is): T {
  const [, rerender] = useState(0);
  const value = select();
  const held = { value };
  useEffect(() => {
    const check = () => {
      const next = select();
      if (!same(next, held.value)) {
        held.value = next;
        rerender((n) => n + 1);
      }
    };
    const stops = sources.map((source) => source.listen(check));
    return () => stops.forEach((stop) => stop());
  });
  return value;
}
