import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NO_ANSWER } from '../feeds/beat';
import { handlerNames, type PostedMessage } from '../test/fakeHost';
import { advance, installCommandHost } from '../test/host';
import { useMountedRoot } from '../test/mount';
import { restoreVisibility, setVisibility } from '../test/visibility';
import { FILTER_PAUSE_MS, NO_MATCH, ProcessesView, WINDOW_PAUSE_MS } from './ProcessesView';
import { ASK_ABANDON_MS, BEAT_REJOIN_MS } from './processes/useProcessList';
import {
  END_PROCESS_COMMAND,
  PROCESS_LIST_COMMAND,
  PROCESS_LIST_LOG,
  ROW_HEIGHT,
  ANSWER_ROWS,
  OVERSCAN,
  WINDOW_ROWS,
  DEFAULT_SORT,
  countText,
  joinPages,
  queryArgs,
  rowWindow,
  type ProcessListRow,
  type SortKey,
} from './processes/processList';

const MB = 1024 * 1024;
// The list's box in these tests: ten rows tall (the test document has no layout).
const LIST_HEIGHT = 10 * ROW_HEIGHT;

function proc(pid: number, fields: Partial<ProcessListRow> = {}): ProcessListRow {
  return {
    pid,
    start_ticks: 1000 + pid,
    name: `p${pid}`,
    user: 'ana',
    cmd: `/usr/bin/p${pid} --flag`,
    cpu_usage: 0,
    gpu_usage: null,
    memory: 10 * MB,
    read_bytes: null,
    written_bytes: null,
    nice: 0,
    ...fields,
  };
}

// The host's side of the command, as agreed: sorted by the key (nulls lowest), ties by PID
// ascending, filtered, then the window.
function hostAnswer(all: ProcessListRow[], args: Record<string, unknown>) {
  const key = args.sort as SortKey;
  const filter = String(args.filter).toLowerCase();
  const value = (row: ProcessListRow) => row[key] ?? -1;
  const matches = all.filter(
    (row) =>
      filter === '' ||
      [row.name, row.cmd, row.user].some((text) => text.toLowerCase().includes(filter)) ||
      String(row.pid).startsWith(filter),
  );
  matches.sort((a, b) => {
    const [x, y] = [value(a), value(b)];
    const order = x < y ? -1 : x > y ? 1 : 0;
    return (args.descending ? -order : order) || a.pid - b.pid;
  });
  const offset = args.offset as number;
  return { total: matches.length, rows: matches.slice(offset, offset + (args.limit as number)) };
}

const page = useMountedRoot({ host: installCommandHost });
let machine: ProcessListRow[];
const heightOf = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'clientHeight')!;

beforeEach(() => {
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => LIST_HEIGHT });
  machine = [
    proc(4242, { name: 'firefox', cpu_usage: 30, memory: 900 * MB, read_bytes: 2048, written_bytes: 0 }),
    proc(77, { name: 'bash', cpu_usage: 1 }),
    proc(901, { name: 'Xorg', user: 'root', cpu_usage: 8, gpu_usage: 12.4, nice: null }),
  ];
});
afterEach(() => {
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', heightOf);
  restoreVisibility();
});

const host = () => page.host;
const listCalls = () => host().posted.filter((m) => m.cmd === PROCESS_LIST_COMMAND);
const lastArgs = () => {
  const { cmd: _cmd, callback: _c, error: _e, ...args } = listCalls()[listCalls().length - 1];
  return args;
};

/** Answers every waiting list call from `machine`, but `lost`. */
async function answer(lost?: PostedMessage) {
  for (const m of host().pending(PROCESS_LIST_COMMAND)) if (m !== lost) await host().succeed(m, hostAnswer(machine, m));
}

async function open() {
  page.mount(<ProcessesView />);
  advance(0); // the beat starts a moment after mount
  await answer();
}

const $ = (selector: string) => page.root.querySelector<HTMLElement>(selector)!;
const $$ = (selector: string) => [...page.root.querySelectorAll<HTMLElement>(selector)];
const rows = () => $$('[role=row][data-index]');
const table = () => rows().map((row) => [...row.children].map((cell) => cell.textContent));
const header = (title: string) => $$('[role=columnheader]').find((cell) => cell.textContent!.startsWith(title))!;
const sorted = () => $$('[role=columnheader][aria-sort]').map((cell) => [cell.textContent!.slice(0, -1), cell.getAttribute('aria-sort')]);
const selected = () => rows().filter((row) => row.getAttribute('aria-selected') === 'true').map((row) => row.children[0].textContent);
const button = (text: string) => $$('button').find((b) => b.textContent === text)!;
const dialog = () => page.root.querySelector<HTMLElement>('[role=dialog]');
const press = (key: string, target: Element = document.activeElement!, init: KeyboardEventInit = {}) =>
  act(() => {
    target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }));
  });
const click = (el: HTMLElement) => act(() => el.click());

describe('the list', () => {
  it('shows the count and each process with its figures, busiest first', async () => {
    await open();
    expect($('h2').textContent).toBe('Procesos');
    expect(page.root.textContent).toContain('3 procesos');
    expect(table()).toEqual([
      ['firefox', '4242', 'ana', '0', '30%', 'N/A', '900MB', '2KB/s', '0KB/s'],
      ['Xorg', '901', 'root', 'N/A', '8%', '12%', '10MB', 'N/A', 'N/A'],
      ['bash', '77', 'ana', '0', '1%', 'N/A', '10MB', 'N/A', 'N/A'],
    ]);
    expect($$('[role=columnheader]').map((cell) => cell.textContent!.replace(/[↓↑]/, ''))).toEqual([
      'Nombre', 'PID', 'Usuario', 'Prioridad', 'CPU', 'GPU', 'RAM', 'Lectura', 'Escritura',
    ]);
    // The whole command line is there for a name cut short.
    expect(rows()[0].children[0].getAttribute('title')).toBe('firefox\n/usr/bin/p4242 --flag');
  });

  it.each([
    [0, '0 procesos'],
    [1, '1 proceso'],
    [312, '312 procesos'],
  ])('counts %i as "%s"', (total, text) => expect(countText(total)).toBe(text));

  it('asks nothing while the window is hidden, and at once when it shows again', async () => {
    await open();
    const asked = listCalls().length;
    setVisibility('hidden');
    advance(5000);
    await answer();
    expect(listCalls()).toHaveLength(asked);
    setVisibility('visible');
    await answer();
    expect(listCalls().length).toBeGreaterThan(asked);
  });
});

describe('sorting', () => {
  it('starts on CPU, highest first; a header click or Return sorts by it, again reverses', async () => {
    await open();
    expect(lastArgs()).toEqual({ sort: 'cpu_usage', descending: true, filter: '', offset: 0, limit: WINDOW_ROWS });
    expect(sorted()).toEqual([['CPU', 'descending']]);

    const asked = listCalls().length;
    click(header('Nombre'));
    advance(0);
    await answer();
    // Asked at once, not at the next second.
    expect(listCalls()).toHaveLength(asked + 1);
    expect(lastArgs()).toMatchObject({ sort: 'name', descending: false });
    expect(sorted()).toEqual([['Nombre', 'ascending']]);
    expect(table().map((row) => row[0])).toEqual(['Xorg', 'bash', 'firefox']);

    click(header('Nombre'));
    advance(0);
    await answer();
    expect(sorted()).toEqual([['Nombre', 'descending']]);
    expect(table().map((row) => row[0])).toEqual(['firefox', 'bash', 'Xorg']);

    // The sorted header is the one Tab stop of the row; the arrows walk it.
    expect(header('Nombre').tabIndex).toBe(0);
    header('Nombre').focus();
    press('ArrowRight');
    press('ArrowRight');
    press('ArrowRight');
    // The priority is not sorted by: Return on it changes nothing.
    expect(document.activeElement).toBe(header('Prioridad'));
    expect(header('Prioridad').hasAttribute('aria-sort')).toBe(false);
    press('Enter');
    advance(0);
    expect(lastArgs()).toMatchObject({ sort: 'name', descending: true });
    press('ArrowRight');
    press('ArrowRight');
    press('ArrowRight');
    expect(document.activeElement).toBe(header('RAM'));
    press('Enter');
    advance(0);
    await answer();
    expect(lastArgs()).toMatchObject({ sort: 'memory', descending: true });
    expect(sorted()).toEqual([['RAM', 'descending']]);
  });
});

describe('a lost answer', () => {
  it('is given up after a while, its handlers freed, and asked afresh, so sorting goes on', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    await open();
    click(header('Nombre'));
    advance(0);
    const lost = listCalls()[listCalls().length - 1];
    expect(lost).toMatchObject({ sort: 'name', descending: false });
    // The host answers everything else, the beat's asks of the same query too.
    for (let waited = 0; waited < ASK_ABANDON_MS - 100; waited += 100) {
      advance(100);
      await answer(lost);
    }
    expect(handlerNames(lost)).toHaveLength(2);
    const beforeGivingUp = listCalls().length;
    advance(100);
    expect(handlerNames(lost)).toEqual([]);
    expect(consoleError).toHaveBeenCalledWith(PROCESS_LIST_LOG, NO_ANSWER);
    expect(listCalls().length).toBeGreaterThan(beforeGivingUp);
    expect(lastArgs()).toMatchObject({ sort: 'name', descending: false });

    // The view asks a new order at once again.
    await answer();
    click(header('Nombre'));
    advance(0);
    expect(lastArgs()).toMatchObject({ sort: 'name', descending: true });
    await answer();
    expect(table().map((row) => row[0])).toEqual(['firefox', 'bash', 'Xorg']);
  });

  it('frees the handlers of an ask still travelling when the view closes', async () => {
    await open();
    click(header('Nombre'));
    advance(0);
    const travelling = listCalls()[listCalls().length - 1];
    expect(handlerNames(travelling)).toHaveLength(2);
    page.unmount();
    expect(handlerNames(travelling)).toEqual([]);
  });
});

describe('search', () => {
  it('sends what is typed once typing pauses, back at the top, and says when nothing matches', async () => {
    await open();
    const input = $('input[type=search]');
    expect([input.getAttribute('aria-label'), input.getAttribute('placeholder')]).toEqual(['Buscar proceso', 'Buscar proceso']);
    const type = (text: string) =>
      act(() => {
        (input as HTMLInputElement).value = text;
        input.dispatchEvent(new Event('input', { bubbles: true }));
      });
    const asked = listCalls().length;
    type('f');
    type('fi');
    type('FIRE');
    advance(FILTER_PAUSE_MS - 1);
    await answer();
    expect(listCalls()).toHaveLength(asked);
    advance(1);
    advance(0);
    await answer();
    expect(listCalls()).toHaveLength(asked + 1);
    expect(lastArgs()).toMatchObject({ filter: 'FIRE', offset: 0 });
    expect(table().map((row) => row[0])).toEqual(['firefox']);
    expect(page.root.textContent).toContain('1 proceso');

    type('nothing-like-it');
    advance(FILTER_PAUSE_MS);
    advance(0);
    await answer();
    expect(rows()).toHaveLength(0);
    expect(page.root.textContent).toContain(NO_MATCH);
    expect(page.root.textContent).toContain('0 procesos');
  });
});

describe('choosing and stopping', () => {
  it('keeps the choice on the process (PID and start time) when the rows move, not on the place', async () => {
    await open();
    expect(button('Finalizar').hasAttribute('disabled')).toBe(true);
    click(rows()[2]);
    expect(selected()).toEqual(['bash']);
    expect(button('Finalizar').hasAttribute('disabled')).toBe(false);
    expect(button('Forzar cierre').hasAttribute('disabled')).toBe(false);

    // bash becomes the busiest: it moves to the top, the choice with it.
    machine[1].cpu_usage = 99;
    advance(1000);
    await answer();
    expect(table().map((row) => row[0])).toEqual(['bash', 'firefox', 'Xorg']);
    expect(selected()).toEqual(['bash']);
    expect(rows()[0].getAttribute('aria-selected')).toBe('true');

    // PID 77 now names another process (ended and reused): not the one chosen.
    machine[1] = proc(77, { name: 'bash', cpu_usage: 99, start_ticks: 99999 });
    advance(1000);
    await answer();
    expect(selected()).toEqual([]);
    expect(button('Finalizar').hasAttribute('disabled')).toBe(true);
  });

  it('moves the choice with the arrow keys and keeps the focus on the chosen row', async () => {
    await open();
    $('[role=grid] [tabindex="0"]:not([role=columnheader])').focus();
    press('ArrowDown');
    expect(selected()).toEqual(['firefox']);
    press('ArrowDown');
    press('ArrowDown');
    press('ArrowDown'); // stays on the last
    expect(selected()).toEqual(['bash']);
    press('ArrowUp');
    expect(selected()).toEqual(['Xorg']);
    expect(document.activeElement).toBe(rows()[1]);
    expect(rows().map((row) => row.tabIndex)).toEqual([-1, 0, -1]);
  });

  it.each([
    ['Delete', false, '¿Finalizar «firefox» (PID 4242)?'],
    ['Finalizar', false, '¿Finalizar «firefox» (PID 4242)?'],
    ['Forzar cierre', true, '¿Forzar el cierre de «firefox» (PID 4242)?'],
  ])('asks first (%s): a modal question naming the process; Escape and Cancelar give the focus back to the row', async (how, force, question) => {
    await open();
    const ask = () => (how === 'Delete' ? press('Delete', rows()[0]) : click(button(how)));
    click(rows()[0]);
    for (const close of [() => press('Escape'), () => click(button('Cancelar'))]) {
      ask();
      const box = dialog()!;
      expect([box.getAttribute('aria-modal'), document.getElementById(box.getAttribute('aria-labelledby')!)?.textContent]).toEqual([
        'true',
        question,
      ]);
      expect(document.activeElement?.textContent).toBe('Cancelar');
      // Tab goes round the question's two buttons alone.
      press('Tab');
      expect(document.activeElement?.textContent).toBe(force ? 'Forzar cierre' : 'Finalizar');
      expect(box.contains(document.activeElement)).toBe(true);
      press('Tab');
      expect(document.activeElement?.textContent).toBe('Cancelar');
      press('Tab', document.activeElement!, { shiftKey: true });
      expect(box.contains(document.activeElement)).toBe(true);
      close();
      expect(dialog()).toBeNull();
      expect(document.activeElement).toBe(rows()[0]);
      expect(host().pending(END_PROCESS_COMMAND)).toHaveLength(0);
    }
  });

  it.each([
    [false, null, 'Se pidió a «firefox» (PID 4242) que finalice'],
    [true, null, 'Se forzó el cierre de «firefox» (PID 4242)'],
    [false, 'El proceso ya terminó', 'El proceso ya terminó'],
    [true, 'No tienes permiso para finalizar este proceso', 'No tienes permiso para finalizar este proceso'],
  ])('sends the PID and start time shown (force %s) and shows the outcome (%s)', async (force, refusal, said) => {
    await open();
    click(rows()[0]);
    click(button(force ? 'Forzar cierre' : 'Finalizar'));
    click([...dialog()!.querySelectorAll('button')][1]);
    expect(dialog()).toBeNull();
    const [sent] = host().pending(END_PROCESS_COMMAND);
    expect([sent.pid, sent.start_ticks, sent.force]).toEqual([4242, 5242, force]);
    if (refusal === null) await host().succeed(sent, null);
    else await host().fail(sent, refusal);
    const status = $('[role=status]');
    expect(status.textContent).toBe(said);

    // Once gone, the row leaves with the next second's answer, and nothing stays chosen.
    if (refusal === null) machine.shift();
    advance(1000);
    await answer();
    expect(table().some((row) => row[1] === '4242')).toBe(refusal !== null);
    expect(button('Finalizar').hasAttribute('disabled')).toBe(refusal === null);
  });
});

describe('many processes', () => {
  beforeEach(() => {
    machine = Array.from({ length: 10_000 }, (_, i) => proc(i + 1, { cpu_usage: (i * 7) % 100 }));
  });

  it('draws only the rows on screen in a box as tall as all of them, numbered for screen readers', async () => {
    await open();
    const grid = $('[role=grid]');
    expect(grid.getAttribute('aria-rowcount')).toBe('10001');
    expect(page.root.textContent).toContain('10000 procesos');
    expect($('[role=rowgroup][style]').style.height).toBe(`${10_000 * ROW_HEIGHT}px`);
    // Ten rows fit; four more are drawn below them for a smooth scroll.
    expect(rows()).toHaveLength(14);
    expect(rows().map((row) => row.getAttribute('aria-rowindex'))).toEqual(
      Array.from({ length: 14 }, (_, i) => String(i + 2)),
    );
  });

  it('asks for every row a tall window shows, in parts the host answers whole, and draws them all', async () => {
    const visible = 150;
    Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => visible * ROW_HEIGHT });
    await open();
    const want = rowWindow(0, visible);
    expect(want.rows).toBeGreaterThan(ANSWER_ROWS);
    // The beat's first ask is the query before the list was measured: its 50 rows.
    const parts = () => listCalls().filter((m) => m.limit !== WINDOW_ROWS).slice(-2).map((m) => [m.offset, m.limit]);
    expect(parts()).toEqual([[0, want.rows / 2], [want.rows / 2, want.rows / 2]]);
    await answer();
    const drawn = () => rows().map((row) => Number(row.getAttribute('aria-rowindex')) - 2);
    expect(drawn()).toEqual(Array.from({ length: visible + OVERSCAN }, (_, i) => i));
    // On the beat once rested: both parts each second, the rows still all there.
    advance(BEAT_REJOIN_MS);
    advance(0);
    await answer();
    const asked = listCalls().length;
    advance(1000);
    expect(listCalls().length - asked).toBe(2);
    expect(parts()).toEqual([[0, want.rows / 2], [want.rows / 2, want.rows / 2]]);
    await answer();
    expect(drawn()).toHaveLength(visible + OVERSCAN);
    expect(table()[visible - 1][1]).toBe(String((hostAnswer(machine, { sort: "cpu_usage", descending: true, filter: "", offset: visible - 1, limit: 1 }).rows[0] as ProcessListRow).pid));
  });

  it('asks for the window around the scroll position, and draws the rows there once answered', async () => {
    await open();
    const scroller = $('[role=rowgroup][style]').parentElement!;
    const asked = listCalls().length;
    act(() => {
      scroller.scrollTop = 5000 * ROW_HEIGHT;
      scroller.dispatchEvent(new Event('scroll'));
    });
    advance(WINDOW_PAUSE_MS);
    await answer();
    expect(listCalls()).toHaveLength(asked + 1);
    expect(lastArgs()).toMatchObject({ offset: rowWindow(5000, 10).offset, limit: WINDOW_ROWS });
    const indices = rows().map((row) => Number(row.getAttribute('aria-rowindex')) - 2);
    expect(indices[0]).toBe(5000 - 4);
    expect(indices).toHaveLength(10 + 8);
    expect(rows()[4].style.top).toBe(`${5000 * ROW_HEIGHT}px`);
  });

  it('asks a new window alone, and on the beat once scrolling rests', async () => {
    await open();
    const scroller = $('[role=rowgroup][style]').parentElement!;
    const before = host().posted.length;
    act(() => {
      scroller.scrollTop = 700 * ROW_HEIGHT;
      scroller.dispatchEvent(new Event('scroll'));
    });
    advance(0);
    expect(host().posted.slice(before).map((m) => m.cmd)).toEqual([PROCESS_LIST_COMMAND]);
    expect(lastArgs()).toMatchObject({ offset: rowWindow(700, 10).offset });
    await answer();
    expect(rows()[0].getAttribute('aria-rowindex')).toBe(String(700 - 4 + 2));
    // Rested: the beat asks for this window from then on.
    advance(BEAT_REJOIN_MS);
    advance(0);
    await answer();
    await answer();
    expect(listCalls().filter((m) => m.offset === rowWindow(700, 10).offset)).toHaveLength(2);
    expect(rows()[0].getAttribute('aria-rowindex')).toBe(String(700 - 4 + 2));
  });

  it('keeps one window ask travelling at a time, then asks for the latest alone', async () => {
    await open();
    const scroller = $('[role=rowgroup][style]').parentElement!;
    const scrollTo = (row: number) => {
      act(() => {
        scroller.scrollTop = row * ROW_HEIGHT;
        scroller.dispatchEvent(new Event('scroll'));
      });
      advance(WINDOW_PAUSE_MS);
    };
    const asked = listCalls().length;
    scrollTo(1000);
    scrollTo(2000);
    scrollTo(3000);
    expect(listCalls().slice(asked).map((m) => m.offset)).toEqual([rowWindow(1000, 10).offset]);
    await answer();
    expect(listCalls().slice(asked).map((m) => m.offset)).toEqual([rowWindow(1000, 10).offset, rowWindow(3000, 10).offset]);
  });

  it('asks for a few windows on a fast scroll, ending on the last', async () => {
    await open();
    const scroller = $('[role=rowgroup][style]').parentElement!;
    const asked = listCalls().length;
    for (let row = 100; row <= 3000; row += 100) {
      act(() => {
        scroller.scrollTop = row * ROW_HEIGHT;
        scroller.dispatchEvent(new Event('scroll'));
      });
      advance(10);
      await answer();
    }
    advance(WINDOW_PAUSE_MS);
    advance(0);
    await answer();
    const windows = listCalls().slice(asked).map((m) => m.offset);
    expect(windows.length).toBeLessThanOrEqual(4);
    expect(windows[windows.length - 1]).toBe(rowWindow(3000, 10).offset);
  });

  it.each([
    // first row on screen, rows on screen → rows asked
    [0, 10, 0, 50],
    [30, 10, 0, 50],
    [100, 10, 72, 50],
    [5019, 10, 4986, 50],
    [9990, 10, 9972, 50],
    [500, 40, 496, 52], // taller than the least window: the overscan as the margin
    [500, 200, 496, 212], // taller than an answer holds
  ])('puts rows %i.. (%i on screen) in the window from %i, %i rows', (first, visible, offset, rows) => {
    expect(rowWindow(first, visible)).toEqual({ offset, rows });
  });

  it('always asks for every row it draws, whatever the scroll and the height', () => {
    for (const visible of [1, 10, 16, 37, 45, 46, 92, 93, 200, 420]) {
      for (let first = 0; first < 400; first++) {
        const { offset, rows } = rowWindow(first, visible);
        // A row cut at each edge shows one more than fit whole.
        const [from, to] = [Math.max(0, first - OVERSCAN), first + visible + 1 + OVERSCAN];
        expect([offset <= from, offset + rows >= to, rows >= WINDOW_ROWS]).toEqual([true, true, true]);
      }
    }
  });

  it.each([
    ['both parts, in order', [[1, 2], [3, 4]], [1, 2, 3, 4]],
    ['a process both parts hold, once', [[1, 2], [2, 3]], [1, 2, 3]],
    ['up to the first part not answered', [[1, 2], undefined, [5, 6]], [1, 2]],
    ['nothing without the first part', [undefined, [3, 4]], []],
  ])('joins the parts of a window: %s', (_, parts, pids) => {
    const pages = parts.map((part, i) => part && { offset: 100 + 2 * i, total: 500, rows: part.map((pid) => proc(pid)) });
    const page = joinPages(pages);
    expect([page.rows.map((row) => (row as ProcessListRow).pid), page.offset]).toEqual([pids, pids.length ? 100 : 0]);
  });

  it.each([
    [50, [[0, 50]]],
    [100, [[0, 100]]],
    [101, [[0, 51], [51, 50]]],
    [212, [[0, 71], [71, 71], [142, 70]]],
  ])('asks %i rows in parts the host answers whole', (rows, parts) => {
    const asks = queryArgs({ sort: DEFAULT_SORT, filter: 'x', offset: 0, rows });
    expect(asks.map((a) => [a.offset, a.limit])).toEqual(parts);
    expect(asks.every((a) => (a.limit as number) <= ANSWER_ROWS && a.sort === 'cpu_usage' && a.filter === 'x')).toBe(true);
  });

  it('goes to the end with End, choosing the last process once its window arrives', async () => {
    await open();
    $('[role=grid] [tabindex="0"]:not([role=columnheader])').focus();
    press('End');
    advance(WINDOW_PAUSE_MS);
    await answer();
    await answer();
    expect(selected()).toHaveLength(1);
    const row = rows().find((r) => r.getAttribute('aria-selected') === 'true')!;
    expect(row.getAttribute('aria-rowindex')).toBe('10001');
    expect(document.activeElement).toBe(row);
  });
});
