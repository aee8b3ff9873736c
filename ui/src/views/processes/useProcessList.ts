import { useEffect, useRef, useState } from 'preact/hooks';
import { invokeCommand } from '../../bridge/invokeCommand';
import { joinBeat } from '../../feeds/beat';
import { useDebounced } from './pace';
import { NO_PAGE, PROCESS_LIST_COMMAND, PROCESS_LIST_LOG, pageOf, queryArgs, type ProcessPage, type ProcessQuery } from './processList';

/** How long a query rests before the beat takes it over, so a scroll does not rejoin it each step. */
export const BEAT_REJOIN_MS = 1000;

/**
 * The window of the process list that `query` names. A new query (sort, search, scroll) is
 * asked at once and alone, from the host's latest reading of the machine. Once the query has
 * rested, it is asked on the page's beat (nothing while the window is hidden). An answer counts only for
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

  // One ask at a time: while one travels, later queries wait and only the latest goes, so
  // a fast scroll never piles asks up in the host's queue.
  const travelling = useRef(false);
  const askLatest = () => {
    if (travelling.current || document.visibilityState === 'hidden') return;
    const asked = shown.current;
    travelling.current = true;
    const landed = () => {
      travelling.current = false;
      if (shown.current !== asked) askLatest();
    };
    invokeCommand(PROCESS_LIST_COMMAND, JSON.parse(asked)).then(
      (answer) => (accept(asked)(answer), landed()),
      (error: unknown) => (console.error(PROCESS_LIST_LOG, error), landed()),
    );
  };
  const mounted = useRef(false);
  useEffect(() => {
    // The beat asks the first query itself.
    if (mounted.current) askLatest();
    mounted.current = true;
  }, [key]);

  const beatKey = useDebounced(key, BEAT_REJOIN_MS);
  useEffect(
    () =>
      joinBeat({
        command: PROCESS_LIST_COMMAND,
        args: JSON.parse(beatKey),
        log: PROCESS_LIST_LOG,
        onAnswer: accept(beatKey),
      }),
    [beatKey],
  );
  return page;
}
