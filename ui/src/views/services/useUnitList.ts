import { useEffect, useRef, useState } from 'preact/hooks';
import { joinBeat } from '../../feeds/beat';
import { UNITS_COMMAND, UNITS_LOG, WAITING, failurePage, unitArgs, unitPageOf, type UnitPage, type UnitQuery } from './units';

interface Held {
  key: string;
  /** The answer as it came, to tell an unchanged second from a new one. */
  text: string;
  page: UnitPage;
}

/**
 * The window of the unit list that `query` names, asked on the page's beat: at once when
 * the query changes, then once a second while the page shows (nothing while it is hidden,
 * nothing once the view is gone, so the host lets its bus subscription go). An answer
 * counts only for the query it was asked for; until the first one for another tab, the
 * view waits rather than show the other tab's units. A second that answers the same as
 * the last changes nothing.
 */
export function useUnitList(query: UnitQuery): UnitPage {
  const args = unitArgs(query);
  const key = JSON.stringify(args);
  const [held, setHeld] = useState<Held>({ key: '', text: '', page: WAITING });
  const last = useRef(held);
  useEffect(() => {
    const offer = (text: string, page: () => UnitPage) => {
      if (last.current.key === key && last.current.text === text) return;
      last.current = { key, text, page: page() };
      setHeld(last.current);
    };
    return joinBeat({
      command: UNITS_COMMAND,
      args,
      log: UNITS_LOG,
      onAnswer: (answer) => offer(`ok${JSON.stringify(answer)}`, () => unitPageOf(answer, args.offset as number)),
      onFailure: (error) => offer(`error${JSON.stringify(error)}`, () => failurePage(error)),
    });
  }, [key]);
  // Another tab's answer is no answer for this one.
  return held.key !== '' && (JSON.parse(held.key) as { scope: string }).scope === query.scope ? held.page : WAITING;
}
