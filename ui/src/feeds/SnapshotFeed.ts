import { useEffect } from 'preact/hooks';
import { invokeCommand, type CommandArgs } from '../bridge/invokeCommand';
import type { SystemReport } from './records';
import { startRepeatingCall } from './repeat';
import { useLatest, useSettledState } from './settled';

export const SNAPSHOT_COMMAND = 'plugin:system-info|all_sys_info';
/** The processes holding the most memory, with only the figures a table shows, ranked by the host. */
export const TOP_PROCESSES_COMMAND = 'plugin:system-info|top_processes';
const SNAPSHOT_PERIOD_MS = 1000;
export const SNAPSHOT_LOG = 'Error fetching memory:';
/** Without these the host keeps its start-up processor usage and process list. */
export const REFRESH_COMMANDS = ['plugin:system-info|refresh_cpu', 'plugin:system-info|refresh_processes'];
export const REFRESH_LOG = 'Error refreshing system information:';

interface SnapshotOptions {
  /**
   * What to ask for instead of the whole snapshot (a view asks only for what it shows),
   * and the members sent with it.
   */
  command?: string;
  args?: CommandArgs;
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
 * The whole snapshot (`sys`), or the answer of `options.command`, asked for every 1000 ms,
 * first after 1000 ms. The caller derives what it shows; only a change of that derived
 * value renders.
 */
export function useSnapshotFeed<T, A = SystemReport>(
  select: (answer: A | undefined, span: RefreshSpan) => T,
  options: SnapshotOptions = {},
): T {
  const selectLatest = useLatest(select);
  const [value, offer] = useSettledState(() => select(undefined, undefined));
  const refresh = options.refresh ?? false;
  const command = options.command ?? SNAPSHOT_COMMAND;
  // By value: a caller's fresh object literal each render must not restart the feed.
  const args = JSON.stringify(options.args ?? {});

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
      command,
      args: JSON.parse(args) as CommandArgs,
      periodMs: SNAPSHOT_PERIOD_MS,
      log: SNAPSHOT_LOG,
      prepare: refresh ? sendRefresh : undefined,
      onAnswer: (answer, span) => offer(selectLatest.current(answer as A, span)),
    });
    return () => {
      live = false;
      stop();
    };
  }, [refresh, command, args]);

  return value;
}

export { useSnapshotFeed as SnapshotFeed };
