import { memo } from 'preact/compat';
import type { JSX, RefObject } from 'preact';
import { useLayoutEffect, useMemo, useRef } from 'preact/hooks';
import { useLatest } from '../../feeds/settled';
import { SortHeads, type SortColumn } from '../../components/grid/SortHeads';
import { useRowWindow } from '../../components/grid/useRowWindow';
import {
  COLUMNS,
  ROW_HEIGHT,
  SUM_MARK,
  depthOf,
  groupCountText,
  hasChildren,
  isGroup,
  isOpen,
  rowFigures,
  rowKey,
  shownSubtree,
  subtreeText,
  type ListMode,
  type ListRow,
  type ProcessPage,
  type RowWindow,
  type Sort,
  type SortKey,
} from './processList';
import styles from './ProcessGrid.module.css';

/** Where a context menu opens: at the pointer, or (from the keyboard) under the row. */
export interface MenuPlace {
  x: number;
  y: number;
}

interface ProcessGridProps {
  page: ProcessPage;
  mode: ListMode;
  sort: Sort;
  onSort: (key: SortKey) => void;
  /** The chosen row's key (rowKey), or null. */
  chosenKey: string | null;
  onChoose: (row: ListRow) => void;
  /** The triangle, or Right/Left: open or close the row's subtree or group. */
  onToggle: (row: ListRow) => void;
  /** "*" in the tree: every subtree open. */
  onExpandAll: () => void;
  /** Return or a double click on a row. */
  onOpen: (row: ListRow) => void;
  /** A right click, the Menu key or Shift+F10 on a row (already chosen). */
  onMenu: (row: ListRow, place: MenuPlace) => void;
  /** A row to bring into view and focus once an answer holds it; a new object each time. */
  seek: { key: string } | null;
  /** The rows the host should answer, for where the list is scrolled and how tall it is. */
  onWindow: (window: RowWindow) => void;
  /** Delete on the list: the question for the chosen process. */
  onDelete: () => void;
  /** Shown instead of rows (no process matches). */
  empty: string | null;
  /** Back to the top when this changes (a new search). */
  resetKey: string;
  /** The list's scrolling box, which is also its focus when no chosen row is drawn. */
  scrollerRef: RefObject<HTMLDivElement>;
}

/** What a row's handlers are told; one object for every render, so rows redraw only when they change. */
interface RowActions {
  choose: (row: ListRow) => void;
  toggle: (row: ListRow) => void;
  open: (row: ListRow) => void;
  menu: (row: ListRow, place: MenuPlace) => void;
}

interface RowProps {
  row: ListRow;
  index: number;
  mode: ListMode;
  selected: boolean;
  actions: RowActions;
}

// The whole name, then the command line that started it when that says more; a group's
// name with its count and unit.
function nameTitle(row: ListRow): string {
  if (isGroup(row)) {
    const count = row.count === 1 ? '1 proceso' : `${row.count} procesos`;
    return row.unit ? `${row.name}: ${count}\n${row.unit}` : `${row.name}: ${count}`;
  }
  return row.cmd && row.cmd !== row.name ? `${row.name}\n${row.cmd}` : row.name;
}

const unmarked = (figure: string) => (figure.startsWith(SUM_MARK) ? figure.slice(SUM_MARK.length) : figure);

// Deep trees stop moving right at this depth, so a name always keeps some room.
const MAX_INDENT = 5;
const INDENT_REM = 0.8;

// Everything a row draws from, to tell whether a new answer changed it.
const rowLook = (row: ListRow) =>
  [
    row.name,
    isGroup(row) ? `${row.group}\u0001${row.count}\u0001${row.unit}` : `${row.cmd}\u0001${row.match}\u0001${row.subtree?.count}`,
    depthOf(row),
    hasChildren(row),
    isOpen(row),
    ...rowFigures(row),
  ].join('\u0000');

// A row of fixed height placed by its index; the cells cut long texts with an ellipsis
// and keep the whole in their title. In the tree and the groups, the name is indented by
// its depth after a triangle that opens and closes what hangs below it; a collapsed row
// shows its subtree's sums, marked Σ so they are not read as its own.
const Row = memo(
  function Row({ row, index, mode, selected, actions }: RowProps) {
    const [pid, user, nice, ...figures] = rowFigures(row);
    // A group has no PID, user or priority: its name spans those columns.
    const nested = mode !== 'flat';
    const group = isGroup(row);
    const opens = nested && hasChildren(row);
    const open = opens && isOpen(row);
    const depth = depthOf(row);
    const subtree = shownSubtree(row);
    const sums = subtree ? subtreeText(subtree) : null;
    const title = nameTitle(row);
    const classes = [styles.row, group && styles.group, !group && row.match === false && styles.context]
      .filter(Boolean)
      .join(' ');
    return (
      <div
        role="row"
        class={classes}
        aria-rowindex={index + 2}
        aria-selected={selected}
        aria-level={nested ? depth + 1 : undefined}
        aria-expanded={opens ? open : undefined}
        tabIndex={selected ? 0 : -1}
        data-index={index}
        style={{ top: `${index * ROW_HEIGHT}px` }}
        onClick={() => actions.choose(row)}
        onDblClick={() => actions.open(row)}
        onContextMenu={(event) => {
          event.preventDefault();
          actions.choose(row);
          actions.menu(row, { x: event.clientX, y: event.clientY });
        }}
      >
        <div
          role="gridcell"
          class={group ? `${styles.name} ${styles.groupName}` : styles.name}
          aria-colspan={group ? 4 : undefined}
          title={title}
          aria-label={group ? `${row.name}, ${row.count === 1 ? '1 proceso' : `${row.count} procesos`}` : undefined}
          style={nested ? { paddingLeft: `${(0.4 + Math.min(depth, MAX_INDENT) * INDENT_REM).toFixed(1)}rem` } : undefined}
        >
          {nested && (
            <span
              class={styles.twisty}
              aria-hidden="true"
              data-twisty={opens ? (open ? 'open' : 'closed') : undefined}
              onClick={(event) => {
                if (!opens) return;
                event.stopPropagation();
                actions.choose(row);
                actions.toggle(row);
              }}
              onDblClick={(event) => opens && event.stopPropagation()}
            >
              {opens ? (open ? '▾' : '▸') : ''}
            </span>
          )}
          <span class={styles.label} title={title}>
            {row.name}
          </span>
          {group && <span class={styles.count}>{groupCountText(row.count)}</span>}
        </div>
        {!group && (
          <>
            <div role="gridcell">{pid}</div>
            <div role="gridcell" class={styles.user} title={user}>
              {user}
            </div>
            <div role="gridcell">{nice}</div>
          </>
        )}
        {figures.map((figure) =>
          sums ? (
            <div
              role="gridcell"
              class={styles.sum}
              title={`${figure}: ${sums}`}
              aria-label={`${unmarked(figure)}, ${sums}`}
            >
              {figure.startsWith(SUM_MARK) && <span class={styles.mark}>{SUM_MARK}</span>}
              {unmarked(figure)}
            </div>
          ) : (
            <div role="gridcell">{figure}</div>
          ),
        )}
      </div>
    );
  },
  (a, b) =>
    a.index === b.index &&
    a.selected === b.selected &&
    a.mode === b.mode &&
    a.actions === b.actions &&
    rowLook(a.row) === rowLook(b.row),
);

// The heads by the key the host sorts them by; the priority is not one.
const HEADS: readonly SortColumn<SortKey>[] = COLUMNS.map(({ key, title, sortable }) => ({
  title,
  key: sortable ? (key as SortKey) : null,
}));

/**
 * The process list as a grid: the header row, then only the rows on screen (and a few
 * beyond), placed in a box as tall as every row would be, so the scroll bar stands for the
 * whole list while an answer carries only the window around it.
 */
export function ProcessGrid(props: ProcessGridProps) {
  const { page, mode, chosenKey, onChoose, onWindow, onDelete, empty, resetKey, scrollerRef } = props;
  const total = page.total ?? 0;
  const list = useRowWindow({
    rows: page.rows,
    offset: page.offset,
    total,
    keyOf: rowKey,
    chosenKey,
    onChoose,
    onWindow,
    onDelete,
    resetKey,
    scrollerRef,
  });
  const { chosenAt, chosenIndex, rowAt, focusChosen, reveal, moveTo } = list;
  const chosenRow = chosenIndex < 0 ? undefined : rowAt(chosenIndex);
  const focusInside = useRef(false);

  // When the focused row left the drawn ones, the list keeps the focus rather than the
  // document's body.
  useLayoutEffect(() => {
    const box = scrollerRef.current;
    if (!box || !focusInside.current) return;
    if (document.activeElement === document.body || !document.activeElement) {
      (box.querySelector<HTMLElement>('[role=row][aria-selected=true]') ?? box).focus({ preventScroll: true });
    }
  });

  // A row asked for from outside (the parent named in the details): shown and focused
  // once an answer holds it.
  const sought = useRef<{ key: string } | null>(null);
  useLayoutEffect(() => {
    sought.current = props.seek;
  }, [props.seek]);
  useLayoutEffect(() => {
    const seek = sought.current;
    if (!seek) return;
    const at = page.rows.findIndex((row) => rowKey(row) === seek.key);
    if (at < 0) return;
    sought.current = null;
    focusChosen.current = true;
    reveal(page.offset + at);
  }, [props.seek, page]);

  // The tree's keys on the chosen row: Right opens it, Left closes it or goes to its
  // parent, "*" opens every subtree. True when the key was one of them.
  const treeKey = (key: string, row: ListRow | undefined): boolean => {
    if (mode === 'flat') return false;
    if (key === '*') {
      if (mode === 'tree') props.onExpandAll();
      return mode === 'tree';
    }
    if (!row || (key !== 'ArrowRight' && key !== 'ArrowLeft')) return false;
    const opens = hasChildren(row);
    if (key === 'ArrowRight') {
      if (opens && !isOpen(row)) props.onToggle(row);
      return true;
    }
    if (opens && isOpen(row)) {
      props.onToggle(row);
      return true;
    }
    // The parent is the nearest row above that is less deep, when the window holds it.
    const depth = depthOf(row);
    for (let i = chosenAt - 1; i >= 0 && depth > 0; i--) {
      if (depthOf(page.rows[i]) < depth) {
        moveTo(page.offset + i);
        break;
      }
    }
    return true;
  };

  // The process list's own keys, after Delete and before the moves.
  const listKey = (event: JSX.TargetedKeyboardEvent<HTMLDivElement>): boolean => {
    if (event.key === 'Enter') {
      if (chosenRow) {
        event.preventDefault();
        props.onOpen(chosenRow);
      }
      return true;
    }
    if (event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) {
      event.preventDefault();
      const element = scrollerRef.current?.querySelector<HTMLElement>('[role=row][aria-selected=true]');
      if (!chosenRow || !element) return true;
      const place = element.getBoundingClientRect();
      props.onMenu(chosenRow, { x: place.left + 24, y: place.bottom });
      return true;
    }
    if (treeKey(event.key, chosenRow)) {
      event.preventDefault();
      return true;
    }
    return false;
  };

  const onFocusOut = (event: FocusEvent) => {
    const to = event.relatedTarget as Node | null;
    // A row taken out of the document blurs with nowhere to go; that is not a leave.
    if (to === null && !(event.target as Node).isConnected) return;
    focusInside.current = to !== null && scrollerRef.current?.contains(to) === true;
  };
  const latest = useLatest(props);
  // One set of handlers for every render, so a second's answer redraws only the rows that changed.
  const actions = useMemo<RowActions>(
    () => ({
      choose: list.choose,
      toggle: (row) => latest.current.onToggle(row),
      open: (row) => latest.current.onOpen(row),
      menu: (row, place) => latest.current.onMenu(row, place),
    }),
    [],
  );

  return (
    <div
      role={mode === 'flat' ? 'grid' : 'treegrid'}
      class={styles.grid}
      aria-label="Procesos"
      aria-rowcount={total + 1}
      aria-colcount={COLUMNS.length}
    >
      <SortHeads columns={HEADS} sort={props.sort} onSort={props.onSort} look={styles} />
      <div
        class={styles.scroller}
        ref={scrollerRef}
        tabIndex={chosenIndex >= 0 ? -1 : 0}
        onScroll={list.measure}
        onKeyDown={(event) => list.onKeyDown(event, listKey)}
        onFocusIn={() => (focusInside.current = true)}
        onFocusOut={onFocusOut}
      >
        {empty !== null ? (
          <p class={styles.empty}>{empty}</p>
        ) : (
          <div role="rowgroup" class={styles.rows} style={{ height: `${total * ROW_HEIGHT}px` }}>
            {list.drawn.map((index) => {
              const row = rowAt(index)!;
              return (
                <Row key={rowKey(row)} row={row} index={index} mode={mode} selected={index === chosenIndex} actions={actions} />
              );
            })}
          </div>
        )}
      </div>
    </div>
  );
}
