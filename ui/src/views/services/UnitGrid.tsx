import { memo } from 'preact/compat';
import type { RefObject } from 'preact';
import { SortHeads } from '../../components/grid/SortHeads';
import { useRowWindow } from '../../components/grid/useRowWindow';
import { ROW_HEIGHT, type RowWindow } from '../processes/processList';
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

const unitKey = (row: UnitRow) => row.unit;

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
  const { offset, total, rows, chosen, onChoose, onWindow, onDelete, empty, resetKey, scrollerRef } = props;
  const list = useRowWindow({
    rows,
    offset,
    total,
    keyOf: unitKey,
    chosenKey: chosen,
    onChoose,
    onWindow,
    onDelete,
    resetKey,
    scrollerRef,
    measureAlways: true,
  });
  const { chosenIndex, rowAt } = list;

  return (
    <div role="grid" class={`${grid.grid} ${styles.grid}`} aria-label="Servicios" aria-rowcount={total + 1} aria-colcount={COLUMNS.length}>
      <SortHeads columns={COLUMNS} sort={props.sort} onSort={props.onSort} look={grid} class={styles.columns} />
      <div class={grid.scroller} ref={scrollerRef} tabIndex={chosenIndex >= 0 ? -1 : 0} onScroll={list.measure} onKeyDown={(event) => list.onKeyDown(event)}>
        {empty !== null ? (
          <p class={grid.empty}>{empty}</p>
        ) : (
          <div role="rowgroup" class={`${grid.rows} ${styles.columns}`} style={{ height: `${total * ROW_HEIGHT}px` }}>
            {list.drawn.map((index) => {
              const row = rowAt(index)!;
              return <Row key={row.unit} row={row} index={index} selected={index === chosenIndex} choose={list.choose} />;
            })}
          </div>
        )}
      </div>
    </div>
  );
}
