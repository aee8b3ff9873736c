import { memo } from 'preact/compat';
import type { JSX, RefObject } from 'preact';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { useLatest } from '../../feeds/settled';
import {
  COLUMNS,
  OVERSCAN,
  ROW_HEIGHT,
  isProcess,
  rowFigures,
  rowKey,
  rowWindow,
  visibleRange,
  type Chosen,
  type ProcessListRow,
  type ProcessPage,
  type RowWindow,
  type Sort,
  type SortKey,
} from './processList';
import styles from './ProcessGrid.module.css';

interface ProcessGridProps {
  page: ProcessPage;
  sort: Sort;
  onSort: (key: SortKey) => void;
  chosen: Chosen | null;
  onChoose: (row: ProcessListRow) => void;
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

interface RowProps {
  row: ProcessListRow;
  index: number;
  selected: boolean;
  onChoose: (row: ProcessListRow) => void;
}

// The whole name, then the command line that started it when that says more.
function nameTitle(row: ProcessListRow): string {
  return row.cmd && row.cmd !== row.name ? `${row.name}\n${row.cmd}` : row.name;
}

// A row of fixed height placed by its index; the cells cut long texts with an ellipsis
// and keep the whole in their title.
const Row = memo(
  function Row({ row, index, selected, onChoose }: RowProps) {
    const [pid, user, ...figures] = rowFigures(row);
    return (
      <div
        role="row"
        class={styles.row}
        aria-rowindex={index + 2}
        aria-selected={selected}
        tabIndex={selected ? 0 : -1}
        data-index={index}
        style={{ top: `${index * ROW_HEIGHT}px` }}
        onClick={() => onChoose(row)}
      >
        <div role="gridcell" class={styles.name} title={nameTitle(row)}>
          {row.name}
        </div>
        <div role="gridcell">{pid}</div>
        <div role="gridcell" class={styles.user} title={user}>
          {user}
        </div>
        {figures.map((figure) => (
          <div role="gridcell">{figure}</div>
        ))}
      </div>
    );
  },
  (a, b) =>
    a.index === b.index &&
    a.selected === b.selected &&
    a.onChoose === b.onChoose &&
    a.row.name === b.row.name &&
    a.row.cmd === b.row.cmd &&
    rowFigures(a.row).join('\u0000') === rowFigures(b.row).join('\u0000'),
);

/** Where a navigation key moves the choice from `index` (-1: none yet), or null for other keys. */
function keyTarget(key: string, index: number, first: number, visible: number, total: number): number | null {
  const page = Math.max(1, visible - 1);
  switch (key) {
    case 'ArrowDown':
      return index < 0 ? first : index + 1;
    case 'ArrowUp':
      return index < 0 ? first : index - 1;
    case 'PageDown':
      return (index < 0 ? first : index) + page;
    case 'PageUp':
      return (index < 0 ? first : index) - page;
    case 'Home':
      return 0;
    case 'End':
      return total - 1;
    default:
      return null;
  }
}

// The headers are one Tab stop (the sorted column's); the arrows move between them and
// Return or Space sorts by the focused one.
//
// Every header cell states its role explicitly: asked for the role name of a header cell
// that only has it implicitly, WebKit's accessibility bridge kills the web process.
function Headers({ sort, onSort }: Pick<ProcessGridProps, 'sort' | 'onSort'>) {
  const onKeyDown = (event: JSX.TargetedKeyboardEvent<HTMLDivElement>, i: number) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      onSort(COLUMNS[i].key);
      return;
    }
    const step = event.key === 'ArrowRight' ? 1 : event.key === 'ArrowLeft' ? -1 : 0;
    if (step === 0) return;
    event.preventDefault();
    const cells = event.currentTarget.parentElement?.children;
    (cells?.[(i + step + COLUMNS.length) % COLUMNS.length] as HTMLElement | undefined)?.focus();
  };
  return (
    <div role="rowgroup">
      <div role="row" class={styles.header} aria-rowindex={1}>
        {COLUMNS.map(({ key, title }, i) => {
          const sorted = key === sort.key;
          return (
            <div
              role="columnheader"
              aria-sort={sorted ? (sort.descending ? 'descending' : 'ascending') : undefined}
              tabIndex={sorted ? 0 : -1}
              onClick={() => onSort(key)}
              onKeyDown={(event) => onKeyDown(event, i)}
            >
              {title}
              {sorted && (
                <span class={styles.arrow} aria-hidden="true">
                  {sort.descending ? '↓' : '↑'}
                </span>
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}

/**
 * The process list as a grid: the header row, then only the rows on screen (and a few
 * beyond), placed in a box as tall as every row would be, so the scroll bar stands for the
 * whole list while an answer carries only the window around it.
 */
export function ProcessGrid(props: ProcessGridProps) {
  const { page, chosen, onChoose, onWindow, onDelete, empty, resetKey, scrollerRef } = props;
  const total = page.total ?? 0;
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(0);
  // A row the keys moved to before its window arrived: chosen once it does.
  const pending = useRef<number | null>(null);
  const focusChosen = useRef(false);
  const focusInside = useRef(false);

  const measure = () => {
    const box = scrollerRef.current;
    if (!box) return;
    setScrollTop(box.scrollTop);
    setHeight(box.clientHeight);
  };
  useLayoutEffect(() => {
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, []);
  useLayoutEffect(() => {
    const box = scrollerRef.current;
    if (box && box.scrollTop !== 0) box.scrollTop = 0;
    measure();
  }, [resetKey]);

  const [first, end] = visibleRange(scrollTop, height, total);
  const visible = Math.max(1, Math.ceil(height / ROW_HEIGHT));
  useEffect(() => onWindow(rowWindow(first, visible)), [first, visible]);

  const rowAt = (index: number) => page.rows[index - page.offset] as ProcessListRow | undefined;
  const chosenAt = page.rows.findIndex((row) => isProcess(row, chosen));
  const chosenIndex = chosenAt < 0 ? -1 : page.offset + chosenAt;

  useEffect(() => {
    const row = pending.current === null ? undefined : rowAt(pending.current);
    if (!row) return;
    pending.current = null;
    focusChosen.current = true;
    onChoose(row);
  }, [page]);

  const from = Math.max(page.offset, first - OVERSCAN);
  const to = Math.min(page.offset + page.rows.length, end + OVERSCAN);
  const drawn: number[] = [];
  for (let i = from; i < to; i++) drawn.push(i);
  // The chosen row stays drawn while it is in the window, so the focus it holds survives a scroll.
  if (chosenIndex >= 0 && (chosenIndex < from || chosenIndex >= to)) drawn.push(chosenIndex);

  // The focus goes with the choice when the keys moved it; and when the focused row left
  // the drawn ones, the list keeps the focus rather than the document's body.
  useLayoutEffect(() => {
    const box = scrollerRef.current;
    if (!box) return;
    const row = box.querySelector<HTMLElement>('[role=row][aria-selected=true]');
    if (focusChosen.current && row) {
      focusChosen.current = false;
      row.focus({ preventScroll: true });
    } else if (focusInside.current && (document.activeElement === document.body || !document.activeElement)) {
      (row ?? box).focus({ preventScroll: true });
    }
  });

  const reveal = (index: number) => {
    const box = scrollerRef.current;
    if (!box) return;
    const top = index * ROW_HEIGHT;
    if (top < box.scrollTop) box.scrollTop = top;
    else if (top + ROW_HEIGHT > box.scrollTop + box.clientHeight) box.scrollTop = top + ROW_HEIGHT - box.clientHeight;
    measure();
  };

  const onKeyDown = (event: JSX.TargetedKeyboardEvent<HTMLDivElement>) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.key === 'Delete') {
      if (chosen) {
        event.preventDefault();
        onDelete();
      }
      return;
    }
    const target = keyTarget(event.key, chosenIndex, first, visible, total);
    if (target === null || total === 0) return;
    event.preventDefault();
    const index = Math.min(total - 1, Math.max(0, target));
    reveal(index);
    const row = rowAt(index);
    if (row) {
      pending.current = null;
      focusChosen.current = true;
      onChoose(row);
    } else {
      pending.current = index;
    }
  };

  const onFocusOut = (event: FocusEvent) => {
    const to = event.relatedTarget as Node | null;
    // A row taken out of the document blurs with nowhere to go; that is not a leave.
    if (to === null && !(event.target as Node).isConnected) return;
    focusInside.current = to !== null && scrollerRef.current?.contains(to) === true;
  };
  const latestChoose = useLatest(onChoose);
  // One function for every render, so a second's answer redraws only the rows that changed.
  const chooseByPointer = useCallback((row: ProcessListRow) => {
    focusChosen.current = true;
    latestChoose.current(row);
  }, []);

  return (
    <div role="grid" class={styles.grid} aria-label="Procesos" aria-rowcount={total + 1} aria-colcount={COLUMNS.length}>
      <Headers sort={props.sort} onSort={props.onSort} />
      <div
        class={styles.scroller}
        ref={scrollerRef}
        tabIndex={chosenIndex >= 0 ? -1 : 0}
        onScroll={measure}
        onKeyDown={onKeyDown}
        onFocusIn={() => (focusInside.current = true)}
        onFocusOut={onFocusOut}
      >
        {empty !== null ? (
          <p class={styles.empty}>{empty}</p>
        ) : (
          <div role="rowgroup" class={styles.rows} style={{ height: `${total * ROW_HEIGHT}px` }}>
            {drawn.map((index) => {
              const row = rowAt(index)!;
              return (
                <Row key={rowKey(row)} row={row} index={index} selected={index === chosenIndex} onChoose={chooseByPointer} />
              );
            })}
          </div>
        )}
      </div>
    </div>
  );
}
