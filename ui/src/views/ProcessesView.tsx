import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { invokeCommand } from '../bridge/invokeCommand';
import shell from '../shell/AppShell.module.css';
import { useDebounced, useThrottled } from './processes/pace';
import { ProcessGrid } from './processes/ProcessGrid';
import {
  DEFAULT_SORT,
  END_PROCESS_COMMAND,
  countText,
  isProcess,
  nextSort,
  refusalText,
  sentText,
  type Chosen,
  WINDOW_ROWS,
  type ProcessListRow,
  type ProcessPage,
  type RowWindow,
  type SortKey,
} from './processes/processList';
import { takePendingSelection } from './processes/pendingSelection';
import { StopDialog } from './processes/StopDialog';
import { useProcessList } from './processes/useProcessList';
import styles from './ProcessesView.module.css';

export const NO_MATCH = 'Ningún proceso coincide';
/** Typing pauses this long before the search is sent. */
export const FILTER_PAUSE_MS = 150;
/** A scroll asks for a new window at most this often. */
export const WINDOW_PAUSE_MS = 120;

interface Question {
  process: Chosen;
  force: boolean;
}

const chosenOf = (row: ProcessListRow): Chosen => ({ pid: row.pid, start_ticks: row.start_ticks, name: row.name });

/**
 * Every process of the machine, sorted and searched by the host, which answers only the
 * window of rows around the scroll position. A chosen process can be stopped after a
 * question; the choice is the process (PID and start time), not a place in the list.
 */
export function ProcessesView() {
  const [sort, setSort] = useState(DEFAULT_SORT);
  const [typed, setTyped] = useState('');
  const filter = useDebounced(typed, FILTER_PAUSE_MS);
  const [wanted, setWanted] = useState<RowWindow>({ offset: 0, rows: WINDOW_ROWS });
  const rows = useThrottled(wanted, WINDOW_PAUSE_MS);
  const page = useProcessList({ sort, filter, ...rows });
  const [chosen, setChosen] = useState<Chosen | null>(null);
  const [question, setQuestion] = useState<Question | null>(null);
  const [status, setStatus] = useState('');
  const scroller = useRef<HTMLDivElement>(null);
  usePendingSelection(page, filter, setChosen, setTyped, scroller);

  // The chosen process keeps its latest name; once an answer holds the whole list without
  // it, it has gone (or the search hides it) and nothing is chosen.
  useEffect(() => {
    if (!chosen) return;
    const row = page.rows.find((candidate) => isProcess(candidate, chosen));
    if (row) {
      if (row.name !== chosen.name) setChosen(chosenOf(row));
    } else if (page.total !== undefined && page.offset === 0 && page.rows.length >= page.total) {
      setChosen(null);
    }
  }, [page]);

  const choose = useCallback((row: ProcessListRow) => setChosen(chosenOf(row)), []);
  // The same rows asked again are no change, so the throttle does not wait on them.
  const onWindow = useCallback(
    (next: RowWindow) => setWanted((last) => (last.offset === next.offset && last.rows === next.rows ? last : next)),
    [],
  );
  const onSort = useCallback((key: SortKey) => setSort((current) => nextSort(current, key)), []);
  const ask = (force: boolean) => {
    if (chosen) setQuestion({ process: chosen, force });
  };

  // Closing the question gives the focus back to the chosen row, or the list when the row
  // is not drawn.
  const asked = useRef(false);
  useLayoutEffect(() => {
    if (question) asked.current = true;
    if (question || !asked.current) return;
    asked.current = false;
    const box = scroller.current;
    (box?.querySelector<HTMLElement>('[role=row][aria-selected=true]') ?? box)?.focus();
  }, [question]);
  const close = () => setQuestion(null);
  const confirm = () => {
    if (!question) return;
    const { process, force } = question;
    close();
    // The start time shown with the PID goes along: the host refuses a PID reused since.
    invokeCommand(END_PROCESS_COMMAND, { pid: process.pid, start_ticks: process.start_ticks, force }).then(
      () => setStatus(sentText(process, force)),
      (error: unknown) => setStatus(refusalText(error)),
    );
  };

  const total = page.total;
  const empty = total === 0 && filter !== '' ? NO_MATCH : null;
  return (
    <div class={`${shell.info} ${styles.view}`}>
      <h2>Procesos</h2>
      <div class={styles.toolbar}>
        <p class={styles.count}>{total === undefined ? '' : countText(total)}</p>
        <input
          type="search"
          class={styles.search}
          placeholder="Buscar proceso"
          aria-label="Buscar proceso"
          value={typed}
          onInput={(event) => setTyped(event.currentTarget.value)}
        />
      </div>
      <ProcessGrid
        page={page}
        sort={sort}
        onSort={onSort}
        chosen={chosen}
        onChoose={choose}
        onWindow={onWindow}
        onDelete={() => ask(false)}
        empty={empty}
        resetKey={filter}
        scrollerRef={scroller}
      />
      <div class={styles.actions}>
        <p role="status" class={styles.status} title={status}>
          {status}
        </p>
        <button type="button" class={styles.button} disabled={!chosen} onClick={() => ask(false)}>
          Finalizar
        </button>
        <button type="button" class={`${styles.button} ${styles.danger}`} disabled={!chosen} onClick={() => ask(true)}>
          Forzar cierre
        </button>
      </div>
      {question && <StopDialog {...question} onConfirm={confirm} onCancel={close} />}
    </div>
  );
}

/**
 * A process another view asked for (a leading process in "Rendimiento"), taken as the view
 * mounts: chosen and focused once an answer holds its row; when the first answer does not,
 * searched by its PID. Given up when even the search does not find it (it has ended).
 */
function usePendingSelection(
  page: ProcessPage,
  filter: string,
  choose: (chosen: Chosen) => void,
  search: (text: string) => void,
  scroller: { current: HTMLDivElement | null },
) {
  const wanted = useRef<{ pid: number; start_ticks: number } | null | undefined>(undefined);
  if (wanted.current === undefined) wanted.current = takePendingSelection();
  const focus = useRef(false);
  useEffect(() => {
    const process = wanted.current;
    if (!process || page.total === undefined) return;
    const row = page.rows.find((candidate) => isProcess(candidate, { ...process, name: '' }));
    const byPid = String(process.pid);
    if (row) {
      wanted.current = null;
      focus.current = true;
      choose(chosenOf(row));
    } else if (filter !== byPid) search(byPid);
    else wanted.current = null;
  }, [page]);
  // The focus brings the row into sight, and the keys then work on the list.
  useLayoutEffect(() => {
    if (!focus.current) return;
    const row = scroller.current?.querySelector<HTMLElement>('[role=row][aria-selected=true]');
    if (!row) return;
    focus.current = false;
    row.focus();
  });
}
