import { useEffect, useMemo } from 'preact/hooks';
import type { CommandArgs } from '../../bridge/invokeCommand';
import { joinBeat } from '../../feeds/beat';
import { HISTORY_COMMAND, HISTORY_LOG, mergeHistory, newestSeq, type HistorySample } from './history';

/**
 * The samples the view holds, and who wants to hear of new ones. Each graph listens for
 * itself, so a new second renders the graphs and not the view around them.
 */
export interface HistoryStore {
  readonly samples: readonly HistorySample[];
  /** Takes a "history" answer in; tells the listeners when it added anything. */
  take(answer: unknown): void;
  /** Returns the stop operation. */
  listen(listener: () => void): () => void;
}

export function createHistoryStore(): HistoryStore {
  let samples: readonly HistorySample[] = [];
  const listeners = new Set<() => void>();
  return {
    get samples() {
      return samples;
    },
    take(answer) {
      const merged = mergeHistory(samples, answer);
      if (merged === samples) return;
      samples = merged;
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
