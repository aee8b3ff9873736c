import { memo } from 'preact/compat';
import type { JSX, RefObject } from 'preact';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useLatest } from '../../feeds/settled';
import { keyTarget } from '../../components/grid/keyTarget';
import { SortHeads } from '../../components/grid/SortHeads';
import { OVERSCAN, ROW_HEIGHT, rowWindow, visibleRange, type RowWindow } from '../processes/processList';
import grid from '../processes/ProcessGrid.module.css';
import { COLUMNS, rowLook, stateText, unitFigures, type Sort, type SortKey, type UnitRow } from './units';
import styles from './UnitGrid.module.css';

interface UnitGridProps {
  /** The rows held, starting at index `offset` of `total`. */
  offset: number;
  total: number;
  rows: UnitRow[];
  sort: Sort;
  onSort: (key: SortKey) => void;
  /** The chosen unit's name, or null. */
  chosen: string | null;
  onChoose: (row: UnitRow) => void;
  /** The rows the host should answer, for where the list is scrolled and how tall it is. */
  onWindow: (window: RowWindow) => void;
  /** Delete on the list: the question before the chosen unit stops. */
  onDelete: () => void;
  /** Shown instead of rows (no unit matches). */
  empty: string | null;
  /** Back to the top when this changes (another tab, search or filter). */
  resetKey: string;
  scrollerRef: RefObject<HTMLDivElement>;
}

interface RowProps {
  row: UnitRow;
  index: number;
  selected: boolean;
  choose: (row: UnitRow) => void;
}

// A row of fixed height placed by its index; long texts end in an ellipsis with the whole
// in their title. A failed unit's state stands out.
const Row = memo(
  function Row({ row, index, selected, choose }: RowProps) {
    const state = stateText(row.active);
    const stateTitle = row.sub ? `${state} (${row.sub})` : state;
    return (
      <div
        role="row"
        class={grid.row}
        aria-rowindex={index + 2}
        aria-selected={selected}
        tabIndex={selected ? 0 : -1}
        data-index={index}
        style={{ top: `${index * ROW_HEIGHT}px` }}
        onClick={() => choose(row)}
      >
        <div role="gridcell" title={row.description ? `${row.unit}: ${row.description}` : row.unit}>
          {row.unit}
        </div>
        <div role="gridcell" title={row.description}>
          {row.description}
        </div>
        <div role="gridcell" class={row.active === 'failed' ? styles.failed : undefined} title={stateTitle}>
          {state}
        </div>
        {unitFigures(row).map((figure) => (
          <div role="gridcell">{figure}</div>
        ))}
      </div>
    );
  },
  (a, b) => a.index === b.index && a.selected === b.selected && a.choose === b.choose && rowLook(a.row) === rowLook(b.row),
);

/**
 * The units as a grid in the process list's look: the head row, then only the rows on
 * screen (and a few beyond) in a box as tall as every row would be, so the scroll bar
 * stands for the whole list while an answer carries only the window around it.
 */
export function UnitGrid(props: UnitGridProps) {
  const { offset, total, rows, chosen, onWindow, empty, resetKey, scrollerRef } = props;
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(0);
  // A row the keys moved to before its window arrived: chosen once it does.
  const pending = useRef<number | null>(null);
  const focusChosen = useRef(false);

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
  // The box changes height when the details open or close below it.
  useLayoutEffect(measure);
  useLayoutEffect(() => {
    const box = scrollerRef.current;
    if (box && box.scrollTop !== 0) box.scrollTop = 0;
    measure();
  }, [resetKey]);

  const [first, end] = visibleRange(scrollTop, height, total);
  const visible = Math.max(1, Math.ceil(height / ROW_HEIGHT));
  useEffect(() => onWindow(rowWindow(first, visible)), [first, visible]);

  const rowAt = (index: number) => rows[index - offset] as UnitRow | undefined;
  const chosenAt = chosen === null ? -1 : rows.findIndex((row) => row.unit === chosen);
  const chosenIndex = chosenAt < 0 ? -1 : offset + chosenAt;

  useEffect(() => {
    const row = pending.current === null ? undefined : rowAt(pending.current);
    if (!row) return;
    pending.current = null;
    focusChosen.current = true;
    props.onChoose(row);
  }, [rows, offset]);

  const from = Math.max(offset, first - OVERSCAN);
  const to = Math.min(offset + rows.length, end + OVERSCAN);
  const drawn: number[] = [];
  for (let i = from; i < to; i++) drawn.push(i);
  // The chosen row stays drawn while it is held, so the focus it holds survives a scroll.
  if (chosenIndex >= 0 && (chosenIndex < from || chosenIndex >= to)) drawn.push(chosenIndex);

  useLayoutEffect(() => {
    if (!focusChosen.current) return;
    const row = scrollerRef.current?.querySelector<HTMLElement>('[role=row][aria-selected=true]');
    if (!row) return;
    focusChosen.current = false;
    row.focus({ preventScroll: true });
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
      if (chosenIndex >= 0) {
        event.preventDefault();
        props.onDelete();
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
      props.onChoose(row);
    } else {
      pending.current = index;
    }
  };

  const latest = useLatest(props);
  // One handler for every render, so a second's answer redraws only the rows that changed.
  const choose = useMemo(
    () => (row: UnitRow) => {
      focusChosen.current = true;
      latest.current.onChoose(row);
    },
    [],
  );

  return (
    <div role="grid" class={`${grid.grid} ${styles.grid}`} aria-label="Servicios" aria-rowcount={total + 1} aria-colcount={COLUMNS.length}>
      <SortHeads columns={COLUMNS} sort={props.sort} onSort={props.onSort} look={grid} class={styles.columns} />
      <div class={grid.scroller} ref={scrollerRef} tabIndex={chosenIndex >= 0 ? -1 : 0} onScroll={measure} onKeyDown={onKeyDown}>
        {empty !== null ? (
          <p class={grid.empty}>{empty}</p>
        ) : (
          <div role="rowgroup" class={`${grid.rows} ${styles.columns}`} style={{ height: `${total * ROW_HEIGHT}px` }}>
            {drawn.map((index) => {
              const row = rowAt(index)!;
              return <Row key={row.unit} row={row} index={index} selected={index === chosenIndex} choose={choose} />;
            })}
          </div>
        )}
      </div>
    </div>
  );
}
