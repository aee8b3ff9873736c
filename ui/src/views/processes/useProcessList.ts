import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { startCommand, type CommandArgs } from '../../bridge/invokeCommand';
import { ABANDON_BEATS, BEAT_MS, NO_ANSWER, joinBeat } from '../../feeds/beat';
import { useDebounced } from './pace';
import {
  PROCESS_LIST_COMMAND,
  PROCESS_LIST_LOG,
  joinPages,
  pageOf,
  queryArgs,
  type ProcessPage,
  type ProcessQuery,
} from './processList';

/** How long a query rests before the beat takes it over, so a scroll does not rejoin it each step. */
export const BEAT_REJOIN_MS = 1000;
/** How long a query's own ask is awaited before it is given up and asked afresh, as the beat's are. */
export const ASK_ABANDON_MS = ABANDON_BEATS * BEAT_MS;

/** The parts answered for one query, by its key. */
interface Held {
  key: string;
  parts: (ProcessPage | undefined)[];
}

const partsOf = (key: string) => JSON.parse(key) as CommandArgs[];

/**
 * The window of the process list that `query` names. A new query (sort, search, scroll) is
 * asked at once and alone, from the host's latest reading of the machine. Once the query
 * has rested, it is asked on the page's beat (nothing while the window is hidden). An
 * answer counts only for the query shown, so rows always belong to the window they are
 * placed in. A window taller than one answer holds is asked in parts, shown together.
 */
export function useProcessList(query: ProcessQuery): ProcessPage {
  const [held, setHeld] = useState<Held>({ key: '', parts: [] });
  const key = JSON.stringify(queryArgs(query));
  const shown = useRef(key);
  shown.current = key;
  const accept = (asked: string, answers: Map<number, unknown>) => {
    if (asked !== shown.current) return;
    const args = partsOf(asked);
    setHeld((last) => {
      const parts = last.key === asked ? [...last.parts] : [];
      for (const [part, answer] of answers) parts[part] = pageOf(answer, args[part].offset as number);
      return { key: asked, parts };
    });
  };

  // One ask at a time: while one travels, later queries wait and only the latest goes, so
  // a fast scroll never piles asks up in the host's queue. An ask left unanswered is given
  // up like the beat's (its handlers freed), so a lost answer cannot stop the view.
  const travelling = useRef<(() => void) | null>(null);
  const askLatest = () => {
    if (travelling.current || document.visibilityState === 'hidden') return;
    const asked = shown.current;
    const calls = partsOf(asked).map((args) => startCommand(PROCESS_LIST_COMMAND, args));
    const giveUp = () => calls.forEach((call) => call.abandon());
    // Whether this ask was still the one travelling; it is not once given up or unmounted.
    let done = false;
    const land = () => {
      if (done) return false;
      done = true;
      clearTimeout(timer);
      travelling.current = null;
      return true;
    };
    const timer = setTimeout(() => {
      if (!land()) return;
      giveUp();
      console.error(PROCESS_LIST_LOG, NO_ANSWER);
      askLatest();
    }, ASK_ABANDON_MS);
    travelling.current = () => land() && giveUp();
    Promise.all(calls.map((call) => call.answer)).then(
      (answers) => {
        if (!land()) return;
        accept(asked, new Map(answers.map((answer, part) => [part, answer])));
        if (shown.current !== asked) askLatest();
      },
      (error: unknown) => {
        if (!land()) return;
        giveUp(); // the other parts' answers are no use alone
        console.error(PROCESS_LIST_LOG, error);
        if (shown.current !== asked) askLatest();
      },
    );
  };
  useEffect(() => () => travelling.current?.(), []);
  const mounted = useRef(false);
  useEffect(() => {
    // The beat asks the first query itself.
    if (mounted.current) askLatest();
    mounted.current = true;
  }, [key]);

  const beatKey = useDebounced(key, BEAT_REJOIN_MS);
  useEffect(() => {
    const leaves = partsOf(beatKey).map((args, part) =>
      joinBeat({
        command: PROCESS_LIST_COMMAND,
        args,
        log: PROCESS_LIST_LOG,
        onAnswer: (answer) => accept(beatKey, new Map([[part, answer]])),
      }),
    );
    return () => leaves.forEach((leave) => leave());
  }, [beatKey]);
  // One page object for each set of parts: the views compare it from render to render.
  return useMemo(() => joinPages(held.parts), [held]);
}
