import { useEffect } from 'preact/hooks';
import { invokeCommand } from '../bridge/invokeCommand';
import type { SystemReport } from './records';
import { startRepeatingCall } from './repeat';
import { useLatest, useSettledState } from './settled';

export const SNAPSHOT_COMMAND = 'plugin:system-info|all_sys_info';
export const SNAPSHOT_PERIOD_MS = 1000;
export const SNAPSHOT_LOG = 'Error fetching memory:';
/** Without these the host keeps its start-up processor usage and process list. */
export const REFRESH_COMMANDS = ['plugin:system-info|refresh_cpu', 'plugin:system-info|refresh_processes'];
export const REFRESH_LOG = 'Error refreshing system information:';

export interface SnapshotOptions {
  /**
   * Ask the host to renew processor usage and the process list at start and before every
   * snapshot call, so the figures are live.
   */
  refresh?: boolean;
}

/**
 * Milliseconds between the refresh sent with this snapshot and the one before it: the
 * span over which the answer's per-refresh byte counts were gathered. Undefined when the
 * feed does not refresh.
 */
export type RefreshSpan = number | undefined;

/**
 * The whole snapshot (`sys`), asked for every 1000 ms, first after 1000 ms. The caller
 * derives what it shows; only a change of that derived value renders.
 */
export function useSnapshotFeed<T>(
  select: (sys: SystemReport | undefined, span: RefreshSpan) => T,
  options: SnapshotOptions = {},
): T {
  const selectLatest = useLatest(select);
  const [value, offer] = useSettledState(() => select(undefined, undefined));
  const refresh = options.refresh ?? false;

  useEffect(() => {
    let live = true;
    let lastRefresh: number | undefined;
    const sendRefresh = (): RefreshSpan => {
      for (const command of REFRESH_COMMANDS) {
        // The answers are null; only a failure is worth a console entry.
        invokeCommand(command).catch((error: unknown) => {
          if (live) console.error(REFRESH_LOG, error);
        });
      }
      const now = performance.now();
      const span = lastRefresh === undefined ? undefined : now - lastRefresh;
      lastRefresh = now;
      return span;
    };
    // A refresh at start gives the first snapshot's byte counts a known span.
    if (refresh) sendRefresh();
    const stop = startRepeatingCall<RefreshSpan>({
      command: SNAPSHOT_COMMAND,
      periodMs: SNAPSHOT_PERIOD_MS,
      log: SNAPSHOT_LOG,
      prepare: refresh ? sendRefresh : undefined,
      onAnswer: (sys, span) => offer(selectLatest.current(sys as SystemReport, span)),
    });
    return () => {
      live = false;
      stop();
    };
  }, [refresh]);

  return value;
}

export { useSnapshotFeed as SnapshotFeed };
