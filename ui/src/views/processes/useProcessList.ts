import { useEffect, useState } from 'preact/hooks';
import { joinBeat } from '../../feeds/beat';
import { NO_PAGE, PROCESS_LIST_COMMAND, PROCESS_LIST_LOG, pageOf, queryArgs, type ProcessPage, type ProcessQuery } from './processList';

/**
 * The window of the process list that `query` names, asked on the page's beat after each
 * refresh (nothing while the window is hidden). A new query joins the beat afresh, which
 * asks at once, and the old one's late answer is dropped: shown rows always belong to the
 * window they are placed in.
 */
export function useProcessList(query: ProcessQuery): ProcessPage {
  const [page, setPage] = useState<ProcessPage>(NO_PAGE);
  const args = queryArgs(query);
  const key = JSON.stringify(args);
  useEffect(() => {
    const { offset } = query;
    return joinBeat({
      command: PROCESS_LIST_COMMAND,
      args,
      log: PROCESS_LIST_LOG,
      afterRefresh: true,
      onAnswer: (answer) => setPage(pageOf(answer, offset)),
    });
  }, [key]);
  return page;
}
