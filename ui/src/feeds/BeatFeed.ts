import { useEffect } from 'preact/hooks';
import type { CommandArgs } from '../bridge/invokeCommand';
import { joinBeat, type BeatCall } from './beat';
import { useLatest, useSettledState } from './settled';

/** The processes holding the most memory, with only the figures a table shows, ranked by the host. */
export const TOP_PROCESSES_COMMAND = 'plugin:system-info|top_processes';
export const TOP_PROCESSES_LOG = 'Error fetching memory:';

/** What a feed asks on the page's beat (see `joinBeat`). */
export type BeatFeedCall = Omit<BeatCall, 'onAnswer' | 'onFailure' | 'args'> & { args?: CommandArgs };

/**
 * The answers of `call.command`, asked on the page's once-a-second beat while mounted and
 * shown. The caller derives what it shows (from `undefined` until the first answer); only a
 * change of that derived value renders, and a failure is logged and keeps the last value.
 */
export function useBeatFeed<T, A = unknown>(call: BeatFeedCall, select: (answer: A | undefined) => T): T {
  const selectLatest = useLatest(select);
  const [value, offer] = useSettledState(() => select(undefined));
  // By value: a caller's fresh object literal each render must not rejoin the beat.
  const key = JSON.stringify(call);
  useEffect(() => {
    const { args, ...rest } = JSON.parse(key) as BeatFeedCall;
    return joinBeat({
      ...rest,
      args,
      onAnswer: (answer) => offer(selectLatest.current(answer as A)),
    });
  }, [key]);
  return value;
}
