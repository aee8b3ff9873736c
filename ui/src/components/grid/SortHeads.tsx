import type { JSX } from 'preact';

/** A column head: its title, and the key the host sorts by (null: not sortable). */
export interface SortColumn<K extends string> {
  title: string;
  key: K | null;
}

interface SortHeadsProps<K extends string> {
  columns: readonly SortColumn<K>[];
  sort: { key: K; descending: boolean };
  onSort: (key: K) => void;
  /** The grid's stylesheet: its `header` row, `fixed` (a head that does not sort) and the sort's `arrow`. */
  look: CSSModuleClasses;
  /** The row group's class, when the grid lays its columns out there. */
  class?: string;
}

// The heads are one Tab stop (the sorted column's); the arrows move between them and
// Return or Space sorts by the focused one.
//
// Every head states its role explicitly: asked for the role name of a header cell that
// only has it implicitly, WebKit's accessibility bridge kills the web process.
export function SortHeads<K extends string>({ columns, sort, onSort, look, class: group }: SortHeadsProps<K>) {
  const sortBy = (i: number) => {
    const { key } = columns[i];
    if (key) onSort(key);
  };
  const onKeyDown = (event: JSX.TargetedKeyboardEvent<HTMLDivElement>, i: number) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      sortBy(i);
      return;
    }
    const step = event.key === 'ArrowRight' ? 1 : event.key === 'ArrowLeft' ? -1 : 0;
    if (step === 0) return;
    event.preventDefault();
    const cells = event.currentTarget.parentElement?.children;
    // A narrow window may leave a column out: the arrows pass over it.
    for (let next = i + step, tries = 1; tries < columns.length; next += step, tries++) {
      const cell = cells?.[(next + columns.length) % columns.length] as HTMLElement | undefined;
      if (cell && getComputedStyle(cell).display !== 'none') {
        cell.focus();
        return;
      }
    }
  };
  return (
    <div role="rowgroup" class={group}>
      <div role="row" class={look.header} aria-rowindex={1}>
        {columns.map(({ key, title }, i) => {
          const sorted = key !== null && key === sort.key;
          return (
            <div
              role="columnheader"
              class={key ? undefined : look.fixed}
              title={title}
              aria-sort={sorted ? (sort.descending ? 'descending' : 'ascending') : undefined}
              tabIndex={sorted ? 0 : -1}
              onClick={() => sortBy(i)}
              onKeyDown={(event) => onKeyDown(event, i)}
            >
              {title}
              {sorted && (
                <span class={look.arrow} aria-hidden="true">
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
