import { act } from 'preact/test-utils';
import { describe, expect, it, vi } from 'vitest';
import { useMountedRoot } from '../../test/mount';
import { SortHeads, type SortColumn } from './SortHeads';

type Key = 'name' | 'state' | 'cpu';
const COLUMNS: SortColumn<Key>[] = [
  { title: 'Nombre', key: 'name' },
  { title: 'Descripción', key: null },
  { title: 'Estado', key: 'state' },
  { title: 'CPU', key: 'cpu' },
];
const LOOK = { header: 'header', fixed: 'fixed', arrow: 'arrow' };

describe('SortHeads', () => {
  const page = useMountedRoot({ fakeTimers: false });
  const heads = () => [...page.root.querySelectorAll<HTMLElement>('[role=columnheader]')];
  const press = (el: HTMLElement, key: string) =>
    act(() => {
      el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    });
  const draw = (sort: { key: Key; descending: boolean }, onSort = vi.fn()) => {
    page.mount(<SortHeads columns={COLUMNS} sort={sort} onSort={onSort} look={LOOK} />);
    return onSort;
  };

  it('marks the sorted head alone, as the one Tab stop, with its arrow', () => {
    draw({ key: 'state', descending: true });
    expect(heads().map((h) => [h.textContent, h.getAttribute('aria-sort'), h.tabIndex, h.className])).toEqual([
      ['Nombre', null, -1, ''],
      ['Descripción', null, -1, 'fixed'],
      ['Estado↓', 'descending', 0, ''],
      ['CPU', null, -1, ''],
    ]);
    draw({ key: 'name', descending: false });
    expect(heads()[0].textContent).toBe('Nombre↑');
    expect(heads()[0].getAttribute('aria-sort')).toBe('ascending');
  });

  it('sorts by a click, Return or Space on a sortable head, never by one that does not sort', () => {
    const onSort = draw({ key: 'name', descending: false });
    act(() => heads()[3].click());
    press(heads()[2], 'Enter');
    press(heads()[0], ' ');
    act(() => heads()[1].click());
    press(heads()[1], 'Enter');
    expect(onSort.mock.calls).toEqual([['cpu'], ['state'], ['name']]);
  });

  // The description's head is left out (a narrow window): the arrows pass over it and wrap.
  it.each([
    [0, 'ArrowRight', 'Estado'],
    [2, 'ArrowLeft', 'Nombre'],
    [3, 'ArrowRight', 'Nombre'],
    [0, 'ArrowLeft', 'CPU'],
  ])('from head %i, %s goes to %s', (from, key, to) => {
    draw({ key: 'name', descending: false });
    heads()[1].style.display = 'none';
    heads()[from].focus();
    press(heads()[from], key);
    expect((document.activeElement as HTMLElement).textContent!.replace(/[↓↑]/, '')).toBe(to);
  });
});
