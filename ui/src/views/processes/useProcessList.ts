import { useEffect, useRef, useState } from 'preact/hooks';
import { invokeCommand } from '../../bridge/invokeCommand';
import { joinBeat } from '../../feeds/beat';
import { useDebounced } from './pace';
import { NO_PAGE, PROCESS_LIST_COMMAND, PROCESS_LIST_LOG, pageOf, queryArgs, type ProcessPage, type ProcessQuery } from './processList';

/** How long a query rests before the beat takes it over (joining the beat sends a refresh). */
export const BEAT_REJOIN_MS = 1000;

/**
 * The window of the process list that `query` names. A new query (sort, search, scroll) is
 * asked at once and alone: the host sorts what its last refresh read, so a scroll through
 * the list sends no refresh per step. Once the query has rested, it is asked on the page's
 * beat after each refresh (nothing while the window is hidden). An answer counts only for
 * the query shown, so rows always belong to the window they are placed in.
 */
export function useProcessList(query: ProcessQuery): ProcessPage {
  const [page, setPage] = useState<ProcessPage>(NO_PAGE);
  const key = JSON.stringify(queryArgs(query));
  const shown = useRef(key);
  shown.current = key;
  const accept = (asked: string) => (answer: unknown) => {
    if (asked === shown.current) setPage(pageOf(answer, (JSON.parse(asked) as { offset: number }).offset));
  };

  const mounted = useRef(false);
  useEffect(() => {
    // The beat asks the first query itself.
    if (!mounted.current) {
      mounted.current = true;
      return;
    }
    if (document.visibilityState === 'hidden') return;
    invokeCommand(PROCESS_LIST_COMMAND, JSON.parse(key)).then(accept(key), (error: unknown) =>
      console.error(PROCESS_LIST_LOG, error),
    );
  }, [key]);

  const beatKey = useDebounced(key, BEAT_REJOIN_MS);
  useEffect(
    () =>
      joinBeat({
        command: PROCESS_LIST_COMMAND,
        args: JSON.parse(beatKey),
        log: PROCESS_LIST_LOG,
        afterRefresh: true,
        onAnswer: accept(beatKey),
      }),
    [beatKey],
  );
  return page;
}
