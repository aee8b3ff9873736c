import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { invokeCommand } from '../bridge/invokeCommand';
import shell from '../shell/AppShell.module.css';
import { DetailsDialog } from './processes/DetailsDialog';
import { useDebounced, useThrottled } from './processes/pace';
import { PriorityMenu } from './processes/PriorityMenu';
import { ProcessGrid, type MenuPlace } from './processes/ProcessGrid';
import {
  DEFAULT_SORT,
  END_PROCESS_COMMAND,
  PROCESS_LIST_COMMAND,
  SET_PRIORITY_COMMAND,
  countText,
  isGroup,
  isProcess,
  nextSort,
  priorityRefusalText,
  prioritySetText,
  refusalText,
  rowKey,
  sentText,
  type Chosen,
  WINDOW_ROWS,
  type ListMode,
  type ListRow,
  type Priority,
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
export const NO_SYSTEMD = 'Sin systemd: todos los procesos están en «Otros procesos»';

interface Question {
  process: Chosen;
  force: boolean;
}

/** The chosen row: a process (what the actions act on) or a group. */
interface Choice {
  key: string;
  name: string;
  process: Chosen | null;
  nice?: number | null;
}

const choiceOf = (row: ListRow): Choice =>
  isGroup(row)
    ? { key: rowKey(row), name: row.name, process: null }
    : { key: rowKey(row), name: row.name, process: { pid: row.pid, start_ticks: row.start_ticks, name: row.name }, nice: row.nice };

const sameChoice = (a: Choice, b: Choice) => a.key === b.key && a.name === b.name && a.nice === b.nice;

interface Menu {
  process: Chosen;
  nice: number | null | undefined;
  place: MenuPlace;
  /** Where the focus goes back once the menu closes. */
  opener: HTMLElement | null;
}

// A toolbar switch: a button that says whether it is on.
function Switch({ label, on, onChange }: { label: string; on: boolean; onChange: (on: boolean) => void }) {
  return (
    <button type="button" role="switch" aria-checked={on} class={styles.switch} onClick={() => onChange(!on)}>
      <span class={styles.track} aria-hidden="true" />
      {label}
    </button>
  );
}

const toggled = <T,>(list: readonly T[], item: T) => (list.includes(item) ? list.filter((x) => x !== item) : [...list, item]);

/**
 * Every process of the machine, sorted and searched by the host, which answers only the
 * window of rows around the scroll position: as one list, as the process tree, or in
 * application groups. A chosen process can be stopped after a question, given another
 * priority, or looked at in its details; the choice is the process (PID and start time),
 * not a place in the list.
 */
export function ProcessesView() {
  const [sort, setSort] = useState(DEFAULT_SORT);
  const [typed, setTyped] = useState('');
  const filter = useDebounced(typed, FILTER_PAUSE_MS);
  const [wanted, setWanted] = useState<RowWindow>({ offset: 0, rows: WINDOW_ROWS });
  const rows = useThrottled(wanted, WINDOW_PAUSE_MS);
  const [mode, setMode] = useState<ListMode>('flat');
  // The tree's closed subtrees (by PID) and the open groups (by key): the host leaves out
  // what they hide.
  const [collapsed, setCollapsed] = useState<readonly number[]>([]);
  const [expanded, setExpanded] = useState<readonly string[]>([]);
  const page = useProcessList({ sort, filter, ...rows, mode, collapsed, expanded });
  const [choice, setChoice] = useState<Choice | null>(null);
  const chosen = choice?.process ?? null;
  const [question, setQuestion] = useState<Question | null>(null);
  const [details, setDetails] = useState<Chosen | null>(null);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [seek, setSeek] = useState<{ key: string } | null>(null);
  const [status, setStatus] = useState('');
  const scroller = useRef<HTMLDivElement>(null);

  // The chosen row keeps its latest name and priority; once an answer holds the whole list
  // without it, it has gone (or the search or a closed subtree hides it) and nothing is chosen.
  useEffect(() => {
    if (!choice) return;
    const row = page.rows.find((candidate) => rowKey(candidate) === choice.key);
    if (row) {
      const latest = choiceOf(row);
      if (!sameChoice(latest, choice)) setChoice(latest);
    } else if (page.total !== undefined && page.offset === 0 && page.rows.length >= page.total) {
      setChoice(null);
    }
  }, [page]);

  const choose = useCallback((row: ListRow) => {
    setChoice((last) => {
      const next = choiceOf(row);
      return last && sameChoice(last, next) ? last : next;
    });
  }, []);
  usePendingSelection(page, filter, choose, setTyped, scroller);
  const switchMode = (next: ListMode, on: boolean) => setMode(on ? next : 'flat');
  const toggle = useCallback((row: ListRow) => {
    if (isGroup(row)) setExpanded((last) => toggled(last, row.group));
    else setCollapsed((last) => toggled(last, row.pid));
  }, []);
  const expandAll = useCallback(() => setCollapsed((last) => (last.length === 0 ? last : [])), []);
  const openRow = useCallback((row: ListRow) => {
    if (isGroup(row)) toggle(row);
    else setDetails({ pid: row.pid, start_ticks: row.start_ticks, name: row.name });
  }, []);
  const openMenu = useCallback((row: ListRow, place: MenuPlace) => {
    // Closed, the focus goes back to the chosen row.
    if (!isGroup(row)) setMenu({ process: { pid: row.pid, start_ticks: row.start_ticks, name: row.name }, nice: row.nice, place, opener: null });
  }, []);
  const openMenuFromButton = (event: MouseEvent) => {
    if (!chosen) return;
    const button = event.currentTarget as HTMLElement;
    const place = button.getBoundingClientRect();
    setMenu({ process: chosen, nice: choice?.nice, place: { x: place.left, y: place.bottom + 2 }, opener: button });
  };
  const closeMenu = () => {
    const opener = menu?.opener;
    setMenu(null);
    const row = scroller.current?.querySelector<HTMLElement>('[role=row][aria-selected=true]');
    (opener?.isConnected ? opener : (row ?? scroller.current))?.focus();
  };
  const choosePriority = (priority: Priority) => {
    if (!menu) return;
    const { process } = menu;
    closeMenu();
    invokeCommand(SET_PRIORITY_COMMAND, { pid: process.pid, start_ticks: process.start_ticks, nice: priority.nice }).then(
      () => setStatus(prioritySetText(process, priority)),
      (error: unknown) => setStatus(priorityRefusalText(error)),
    );
  };
  // The parent named in the details: chosen, and shown once the list holds it. Its start
  // is read from the list, by its PID, when the rows on hand do not hold it.
  const chooseParent = (parent: { pid: number; name: string }) => {
    setDetails(null);
    const isParent = (row: ListRow) => !isGroup(row) && row.pid === parent.pid;
    const row = page.rows.find(isParent);
    const take = (found: ListRow) => {
      choose(found);
      setSeek({ key: rowKey(found) });
    };
    if (row) {
      take(row);
      return;
    }
    const args = { sort: 'pid', descending: false, filter: String(parent.pid), offset: 0, limit: 100 };
    invokeCommand(PROCESS_LIST_COMMAND, args).then(
      (answer) => {
        const found = ((answer as { rows?: ListRow[] } | null)?.rows ?? []).find(isParent);
        if (found) take(found);
      },
      () => {},
    );
  };
  // The same rows asked again are no change, so the throttle does not wait on them.
  const onWindow = useCallback(
    (next: RowWindow) => setWanted((last) => (last.offset === next.offset && last.rows === next.rows ? last : next)),
    [],
  );
  const onSort = useCallback((key: SortKey) => setSort((current) => nextSort(current, key)), []);
  const ask = (force: boolean) => {
    if (chosen) setQuestion({ process: chosen, force });
  };

  // Closing the question or the details gives the focus back to the chosen row, or the
  // list when the row is not drawn.
  const asked = useRef(false);
  const shown = question !== null || details !== null;
  useLayoutEffect(() => {
    if (shown) asked.current = true;
    if (shown || !asked.current) return;
    asked.current = false;
    const box = scroller.current;
    (box?.querySelector<HTMLElement>('[role=row][aria-selected=true]') ?? box)?.focus();
  }, [shown]);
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
  const noSystemd = mode === 'groups' && page.systemd === false;
  return (
    <div class={`${shell.info} ${styles.view}`}>
      <h2>Procesos</h2>
      <div class={styles.toolbar}>
        <p class={styles.count} title={total === undefined ? undefined : countText(total)}>
          {total === undefined ? '' : countText(total)}
        </p>
        <Switch label="Árbol" on={mode === 'tree'} onChange={(on) => switchMode('tree', on)} />
        <Switch label="Aplicaciones" on={mode === 'groups'} onChange={(on) => switchMode('groups', on)} />
        <button type="button" class={styles.button} disabled={!chosen} aria-haspopup="menu" onClick={openMenuFromButton}>
          Prioridad
        </button>
        <input
          type="search"
          class={styles.search}
          placeholder="Buscar proceso"
          aria-label="Buscar proceso"
          value={typed}
          onInput={(event) => setTyped(event.currentTarget.value)}
        />
      </div>
      {noSystemd && (
        <p class={styles.note} title={NO_SYSTEMD}>
          {NO_SYSTEMD}
        </p>
      )}
      <ProcessGrid
        page={page}
        mode={mode}
        sort={sort}
        onSort={onSort}
        chosenKey={choice?.key ?? null}
        onChoose={choose}
        onToggle={toggle}
        onExpandAll={expandAll}
        onOpen={openRow}
        onMenu={openMenu}
        seek={seek}
        onWindow={onWindow}
        onDelete={() => ask(false)}
        empty={empty}
        resetKey={`${mode}\u0000${filter}`}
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
      {details && <DetailsDialog key={rowKey(details)} process={details} onClose={() => setDetails(null)} onParent={chooseParent} />}
      {menu && <PriorityMenu nice={menu.nice} place={menu.place} onChoose={choosePriority} onClose={closeMenu} />}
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
  choose: (row: ListRow) => void,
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
      choose(row);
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
