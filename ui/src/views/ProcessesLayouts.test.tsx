// The process view's tree and application groups, the priority menu and the details
// dialog, against a host that answers as agreed for "process_list", "set_priority" and
// "process_details".
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PostedMessage } from '../test/fakeHost';
import { advance, installCommandHost } from '../test/host';
import { useMountedRoot } from '../test/mount';
import { FILTER_PAUSE_MS, NO_SYSTEMD, ProcessesView } from './ProcessesView';
import type { ProcessDetails } from './processes/details';
import { FILES_UNREADABLE } from './processes/DetailsDialog';
import {
  PROCESS_DETAILS_COMMAND,
  PROCESS_LIST_COMMAND,
  ROW_HEIGHT,
  SET_PRIORITY_COMMAND,
  type GroupRow,
  type ProcessListRow,
  type SortKey,
} from './processes/processList';

const MB = 1024 * 1024;

interface Proc extends ProcessListRow {
  ppid: number;
}

function proc(pid: number, ppid: number, fields: Partial<Proc> = {}): Proc {
  return {
    pid,
    ppid,
    start_ticks: 1000 + pid,
    name: `p${pid}`,
    user: 'ana',
    cmd: `/usr/bin/p${pid}`,
    cpu_usage: 1,
    gpu_usage: null,
    memory: 10 * MB,
    read_bytes: 1024,
    written_bytes: null,
    nice: 0,
    ...fields,
  };
}

const compare = (args: Record<string, unknown>) => (a: Proc, b: Proc) => {
  const key = args.sort as SortKey;
  const [x, y] = [a[key] ?? -1, b[key] ?? -1];
  const order = x < y ? -1 : x > y ? 1 : 0;
  return (args.descending ? -order : order) || a.pid - b.pid;
};

const matches = (row: Proc, filter: string) =>
  filter === '' || [row.name, row.cmd, row.user].some((text) => text.toLowerCase().includes(filter));

const sum = (values: (number | null)[]) =>
  values.every((v) => v === null) ? null : values.reduce<number>((total, v) => total + (v ?? 0), 0);

// The tree as agreed: depth first under the parent (an orphan under PID 1), siblings by the
// sort, a search keeping the ancestors of its matches (match: false), a collapsed row with
// its subtree's sums.
function treeAnswer(all: Proc[], args: Record<string, unknown>) {
  const byPid = new Map(all.map((p) => [p.pid, p]));
  const parentOf = (p: Proc) => (byPid.has(p.ppid) ? p.ppid : p.pid !== 1 && byPid.has(1) ? 1 : 0);
  const filter = String(args.filter).toLowerCase();
  const kept = new Set<number>();
  for (const p of all.filter((row) => matches(row, filter))) {
    for (let at: Proc | undefined = p; at && !kept.has(at.pid); at = byPid.get(parentOf(at))) kept.add(at.pid);
  }
  const kids = (pid: number) => all.filter((p) => kept.has(p.pid) && parentOf(p) === pid).sort(compare(args));
  const below = (pid: number): Proc[] => kids(pid).flatMap((k) => [k, ...below(k.pid)]);
  const collapsed = new Set(args.collapsed as number[]);
  const rows: Record<string, unknown>[] = [];
  const walk = (pid: number, depth: number) => {
    for (const p of kids(pid)) {
      const { ppid: _ppid, ...row } = p;
      const children = kids(p.pid).length;
      const closed = collapsed.has(p.pid) && children > 0;
      const out: Record<string, unknown> = { ...row, depth, children, collapsed: closed, match: matches(p, filter) };
      if (closed) {
        const all = [p, ...below(p.pid)];
        out.subtree = {
          count: all.length,
          cpu_usage: all.reduce((t, q) => t + q.cpu_usage, 0),
          gpu_usage: sum(all.map((q) => q.gpu_usage)),
          memory: all.reduce((t, q) => t + q.memory, 0),
          read_bytes: sum(all.map((q) => q.read_bytes)),
          written_bytes: sum(all.map((q) => q.written_bytes)),
        };
      }
      rows.push(out);
      if (!closed) walk(p.pid, depth + 1);
    }
  };
  walk(0, 0);
  const offset = args.offset as number;
  return { total: rows.length, rows: rows.slice(offset, offset + (args.limit as number)) };
}

interface Group {
  key: string;
  kind: GroupRow['kind'];
  name: string;
  unit: string | null;
  pids: number[];
}

function groupsAnswer(all: Proc[], groups: Group[], systemd: boolean, args: Record<string, unknown>) {
  const expanded = new Set(args.expanded as string[]);
  const rows: Record<string, unknown>[] = [];
  for (const g of groups) {
    const members = all.filter((p) => g.pids.includes(p.pid)).sort(compare(args));
    const open = expanded.has(g.key);
    rows.push({
      group: g.key, kind: g.kind, name: g.name, unit: g.unit, count: members.length, depth: 0, expanded: open,
      cpu_usage: members.reduce((t, q) => t + q.cpu_usage, 0), gpu_usage: sum(members.map((q) => q.gpu_usage)),
      memory: members.reduce((t, q) => t + q.memory, 0), read_bytes: sum(members.map((q) => q.read_bytes)),
      written_bytes: sum(members.map((q) => q.written_bytes)),
    });
    if (open) for (const { ppid: _ppid, ...p } of members) rows.push({ ...p, depth: 1 });
  }
  const offset = args.offset as number;
  return { total: rows.length, rows: rows.slice(offset, offset + (args.limit as number)), systemd };
}

function flatAnswer(all: Proc[], args: Record<string, unknown>) {
  const filter = String(args.filter).toLowerCase();
  const found = all.filter((p) => matches(p, filter) || String(p.pid).startsWith(filter)).sort(compare(args));
  const offset = args.offset as number;
  return { total: found.length, rows: found.slice(offset, offset + (args.limit as number)).map(({ ppid: _p, ...row }) => row) };
}

const page = useMountedRoot({ host: installCommandHost });
const heightOf = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'clientHeight')!;
let machine: Proc[];
let groups: Group[];
let systemd: boolean;

beforeEach(() => {
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 10 * ROW_HEIGHT });
  // init ─┬─ shell ─┬─ make ── cc
  //       │         └─ vim
  //       └─ sshd
  machine = [
    proc(1, 0, { name: 'init', user: 'root', cpu_usage: 0 }),
    proc(10, 1, { name: 'shell', cpu_usage: 5 }),
    proc(20, 10, { name: 'make', cpu_usage: 3 }),
    proc(21, 20, { name: 'cc', cpu_usage: 40, nice: 5 }),
    proc(30, 10, { name: 'vim', cpu_usage: 2 }),
    proc(40, 1, { name: 'sshd', user: 'root', cpu_usage: 1, nice: null }),
  ];
  groups = [
    { key: 'app:org.gnu.Make', kind: 'app', name: 'Make', unit: 'app-gnome-make-20.scope', pids: [20, 21] },
    { key: 'system', kind: 'system', name: 'Procesos del sistema', unit: null, pids: [1, 40] },
    { key: 'other', kind: 'other', name: 'Otros procesos', unit: null, pids: [10, 30] },
  ];
  systemd = true;
});
afterEach(() => Object.defineProperty(HTMLElement.prototype, 'clientHeight', heightOf));

const host = () => page.host;
const listCalls = () => host().posted.filter((m) => m.cmd === PROCESS_LIST_COMMAND);
const lastArgs = () => {
  const { cmd: _cmd, callback: _c, error: _e, ...args } = listCalls()[listCalls().length - 1];
  return args;
};

async function answer() {
  for (const m of host().pending(PROCESS_LIST_COMMAND)) {
    const value = m.tree ? treeAnswer(machine, m) : m.groups ? groupsAnswer(machine, groups, systemd, m) : flatAnswer(machine, m);
    await host().succeed(m, value);
  }
}

async function open() {
  page.mount(<ProcessesView />);
  advance(0);
  await answer();
}

/** A change asked at once: the new query's answer drawn. */
async function settled() {
  advance(0);
  await answer();
}

const $$ = (selector: string) => [...page.root.querySelectorAll<HTMLElement>(selector)];
const rows = () => $$('[role=row][data-index]');
const rowNamed = (name: string) => rows().find((row) => row.querySelector('[role=gridcell]')!.textContent!.startsWith(name))!;
const names = () => rows().map((row) => row.children[0].textContent);
const toggleSwitch = (label: string) => act(() => $$('[role=switch]').find((b) => b.textContent === label)!.click());
const switches = () => $$('[role=switch]').map((b) => [b.textContent, b.getAttribute('aria-checked')]);
const button = (text: string) => $$('button').find((b) => b.textContent === text)!;
const press = (key: string, target: Element = document.activeElement!, init: KeyboardEventInit = {}) =>
  act(() => {
    target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }));
  });
const click = (el: HTMLElement) => act(() => el.click());
const mouse = (el: HTMLElement, type: string, init: MouseEventInit = {}) =>
  act(() => {
    el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, ...init }));
  });
const twisty = (row: HTMLElement) => row.querySelector<HTMLElement>('[aria-hidden=true]')!;
const indent = (row: HTMLElement) => (row.children[0] as HTMLElement).style.paddingLeft;

async function openTree() {
  await open();
  toggleSwitch('Árbol');
  await settled();
}

describe('the tree', () => {
  it('is one switch of two, never both on; the grid becomes a tree grid and asks for the tree', async () => {
    await open();
    expect(switches()).toEqual([['Árbol', 'false'], ['Aplicaciones', 'false']]);
    expect(lastArgs()).not.toHaveProperty('tree');
    toggleSwitch('Árbol');
    await settled();
    expect(lastArgs()).toMatchObject({ tree: true, collapsed: [], offset: 0 });
    expect(lastArgs()).not.toHaveProperty('groups');
    expect($$('[role=treegrid]')).toHaveLength(1);
    toggleSwitch('Aplicaciones');
    await settled();
    expect(switches()).toEqual([['Árbol', 'false'], ['Aplicaciones', 'true']]);
    expect(lastArgs()).toMatchObject({ groups: true, expanded: [] });
    expect(lastArgs()).not.toHaveProperty('tree');
    toggleSwitch('Aplicaciones');
    await settled();
    expect(switches()).toEqual([['Árbol', 'false'], ['Aplicaciones', 'false']]);
    expect(Object.keys(lastArgs()).sort()).toEqual(['descending', 'filter', 'limit', 'offset', 'sort']);
    expect($$('[role=grid]')).toHaveLength(1);
  });

  it('draws each process under its parent, indented by depth, a triangle on those with children', async () => {
    await openTree();
    expect(names()).toEqual(['▾init', '▾shell', '▾make', 'cc', 'vim', 'sshd']);
    const look = rows().map((row) => [
      row.getAttribute('aria-level'),
      row.getAttribute('aria-expanded'),
      indent(row),
      twisty(row).hasAttribute('data-twisty'),
    ]);
    expect(look).toEqual([
      ['1', 'true', '0.4rem', true],
      ['2', 'true', '1.2rem', true],
      ['3', 'true', '2rem', true],
      ['4', null, '2.8rem', false],
      ['3', null, '2rem', false],
      ['2', null, '1.2rem', false],
    ]);
  });

  it('collapses by the triangle or Left and expands by Right, sending the closed PIDs; a closed row shows its sums marked', async () => {
    await openTree();
    click(twisty(rowNamed('▾shell')));
    expect(lastArgs()).toMatchObject({ tree: true, collapsed: [10] });
    await settled();
    expect(names()).toEqual(['▾init', '▸shell', 'sshd']);
    const shell = rowNamed('▸shell');
    expect(shell.getAttribute('aria-expanded')).toBe('false');
    expect(shell.getAttribute('aria-selected')).toBe('true');
    // shell 5 + make 3 + cc 40 + vim 2: the subtree's, marked, and said to be so.
    const cpu = shell.children[4] as HTMLElement;
    expect([cpu.textContent, cpu.title, cpu.getAttribute('aria-label')]).toEqual([
      'Σ50%', 'Σ50%: total de 4 procesos', '50%, total de 4 procesos',
    ]);
    expect(shell.children[6].textContent).toBe('Σ40MB');
    // An unknown sum is no figure to take for the process's own: it stays N/A.
    expect([shell.children[5].textContent, shell.children[5].getAttribute('aria-label')]).toEqual(['N/A', 'N/A, total de 4 procesos']);
    // Its own priority and PID stay its own.
    expect([shell.children[1].textContent, shell.children[3].textContent]).toEqual(['10', '0']);

    press('ArrowRight', shell);
    expect(lastArgs()).toMatchObject({ collapsed: [] });
    await settled();
    expect(names()).toEqual(['▾init', '▾shell', '▾make', 'cc', 'vim', 'sshd']);
    // Left on a row without children goes to its parent; on an open parent it closes it.
    click(rowNamed('cc'));
    press('ArrowLeft');
    expect(document.activeElement).toBe(rowNamed('▾make'));
    press('ArrowLeft');
    await settled();
    expect(lastArgs()).toMatchObject({ collapsed: [20] });
    expect(names()).toEqual(['▾init', '▾shell', '▸make', 'vim', 'sshd']);
    expect(rowNamed('▸make').children[4].textContent).toBe('Σ43%');
  });

  it('opens every subtree with "*"', async () => {
    await openTree();
    click(twisty(rowNamed('▾make')));
    await settled();
    click(twisty(rowNamed('▾shell')));
    await settled();
    expect(lastArgs()).toMatchObject({ collapsed: [10, 20] });
    expect(names()).toEqual(['▾init', '▸shell', 'sshd']);
    press('*', rowNamed('▸shell'));
    expect(lastArgs()).toMatchObject({ collapsed: [] });
    await settled();
    expect(names()).toEqual(['▾init', '▾shell', '▾make', 'cc', 'vim', 'sshd']);
  });

  it('dims the ancestors a search keeps to place its matches', async () => {
    await openTree();
    const input = page.root.querySelector<HTMLInputElement>('input[type=search]')!;
    act(() => {
      input.value = 'cc';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    advance(FILTER_PAUSE_MS);
    await settled();
    expect(lastArgs()).toMatchObject({ tree: true, filter: 'cc' });
    expect(names()).toEqual(['▾init', '▾shell', '▾make', 'cc']);
    const dimmed = rows().map((row) => row.className.includes('context'));
    expect(dimmed).toEqual([true, true, true, false]);
  });
});

describe('the application groups', () => {
  it('shows a row per group with its count and sums, opening to its processes', async () => {
    await open();
    toggleSwitch('Aplicaciones');
    await settled();
    expect($$('[role=treegrid]')).toHaveLength(1);
    expect(names()).toEqual(['▸Make(2)', '▸Procesos del sistema(2)', '▸Otros procesos(2)']);
    const make = rowNamed('▸Make');
    expect([make.getAttribute('aria-level'), make.getAttribute('aria-expanded')]).toEqual(['1', 'false']);
    expect(make.children[0].getAttribute('aria-label')).toBe('Make, 2 procesos');
    // No PID, user or priority of its own (its name spans their columns); its figures are
    // the sums of its processes.
    expect(make.children[0].getAttribute('aria-colspan')).toBe('4');
    expect([...make.children].slice(1).map((cell) => cell.textContent)).toEqual(['43%', 'N/A', '20MB', '2KB/s', 'N/A']);
    expect(page.root.textContent).not.toContain(NO_SYSTEMD);

    click(twisty(make));
    expect(lastArgs()).toMatchObject({ groups: true, expanded: ['app:org.gnu.Make'] });
    await settled();
    expect(names()).toEqual(['▾Make(2)', 'cc', 'make', '▸Procesos del sistema(2)', '▸Otros procesos(2)']);
    expect(rowNamed('cc').getAttribute('aria-level')).toBe('2');
    expect(indent(rowNamed('cc'))).toBe('1.2rem');
    // Return on a group opens or closes it (a process's Return opens its details).
    press('Enter', rowNamed('▾Make'));
    expect(lastArgs()).toMatchObject({ expanded: [] });
    await settled();
    click(rowNamed('▸Otros procesos'));
    press('ArrowRight');
    expect(lastArgs()).toMatchObject({ expanded: ['other'] });
    await settled();
    expect(names()).toEqual(['▸Make(2)', '▸Procesos del sistema(2)', '▾Otros procesos(2)', 'shell', 'vim']);
    // A group is no process: nothing to stop or change.
    click(rowNamed('▸Make'));
    expect(['Finalizar', 'Prioridad'].map((text) => button(text).hasAttribute('disabled'))).toEqual([true, true]);
  });

  it('says so when the host saw no systemd, with every process under "Otros procesos"', async () => {
    systemd = false;
    groups = [{ key: 'other', kind: 'other', name: 'Otros procesos', unit: null, pids: machine.map((p) => p.pid) }];
    await open();
    toggleSwitch('Aplicaciones');
    await settled();
    expect(names()).toEqual(['▸Otros procesos(6)']);
    const note = $$('p').find((p) => p.textContent === NO_SYSTEMD);
    expect(note).toBeDefined();
    toggleSwitch('Aplicaciones');
    await settled();
    expect(page.root.textContent).not.toContain(NO_SYSTEMD);
  });
});

describe('the priority', () => {
  const menuItems = () => $$('[role=menuitemradio]').map((item) => [item.textContent, item.getAttribute('aria-checked')]);

  it('shows the nice value in its column, N/A when unknown', async () => {
    await open();
    expect(rows().map((row) => [row.children[0].textContent, row.children[3].textContent])).toEqual([
      ['cc', '5'], ['shell', '0'], ['make', '0'], ['vim', '0'], ['sshd', 'N/A'], ['init', '0'],
    ]);
  });

  it.each([
    ['a right click', 'Muy alta', -10],
    ['the Menu key', 'Normal', 0],
    ['Shift+F10', 'Muy baja', 19],
    ['the toolbar button', 'Alta', -5],
  ])('opens from %s with the current one checked, and sends the chosen nice (%s)', async (how, choice, nice) => {
    await open();
    const cc = rowNamed('cc');
    if (how === 'a right click') {
      mouse(cc, 'contextmenu', { clientX: 100, clientY: 100 });
    } else {
      click(cc);
      if (how === 'the Menu key') press('ContextMenu');
      else if (how === 'Shift+F10') press('F10', document.activeElement!, { shiftKey: true });
      else click(button('Prioridad'));
    }
    expect($$('[role=menu]')).toHaveLength(1);
    expect(menuItems()).toEqual([
      ['Muy alta-10', 'false'], ['Alta-5', 'false'], ['Normal0', 'false'], ['✓Baja5', 'true'], ['Muy baja19', 'false'],
    ]);
    // The focus starts on the current choice; the arrows walk the menu.
    expect(document.activeElement?.textContent).toBe('✓Baja5');
    const target = menuItems().findIndex(([text]) => text!.replace('✓', '').startsWith(choice));
    for (let at = 3; at !== target; at = (at + 1) % 5) press('ArrowDown');
    press('Enter');
    expect($$('[role=menu]')).toHaveLength(0);
    const [sent] = host().pending(SET_PRIORITY_COMMAND);
    expect([sent.pid, sent.start_ticks, sent.nice]).toEqual([21, 1021, nice]);
    await host().succeed(sent, null);
    expect(page.root.querySelector('[role=status]')!.textContent).toBe(`La prioridad de «cc» (PID 21) es ahora «${choice}» (${nice})`);
  });

  it.each([
    'No tienes permiso para subir la prioridad de este proceso',
    'Este proceso es parte de Tessavik Orbel y no se puede cambiar su prioridad',
  ])('shows the refusal as the host says it: %s', async (refusal) => {
    await open();
    mouse(rowNamed('shell'), 'contextmenu');
    click($$('[role=menuitemradio]')[0]);
    await host().fail(host().pending(SET_PRIORITY_COMMAND)[0], refusal);
    expect(page.root.querySelector('[role=status]')!.textContent).toBe(refusal);
  });

  it('closes on Escape or a click elsewhere without sending, the focus back where it was', async () => {
    await open();
    click(rowNamed('vim'));
    press('ContextMenu');
    press('Escape');
    expect($$('[role=menu]')).toHaveLength(0);
    expect(document.activeElement).toBe(rowNamed('vim'));
    click(button('Prioridad'));
    mouse(page.root.querySelector<HTMLElement>('[role=menu]')!.parentElement!, 'mousedown');
    expect($$('[role=menu]')).toHaveLength(0);
    expect(document.activeElement).toBe(button('Prioridad'));
    expect(host().pending(SET_PRIORITY_COMMAND)).toHaveLength(0);
  });
});

describe('the details', () => {
  const H = 3600;
  const now = Date.UTC(2026, 11, 18, 12, 0, 0);
  const details = (fields: Partial<ProcessDetails> = {}): ProcessDetails => ({
    pid: 21, start_ticks: 1021, name: 'cc', cmd: 'cc -O2 -c a-very-long-file-name.c -o a-very-long-file-name.o',
    exe: '/usr/bin/cc', cwd: '/home/ana/src', user: 'ana', group: 'ana',
    start_time: now / 1000 - (3 * H + 12 * 60), run_time: 3 * H + 12 * 60, state: 'Run',
    parent: { pid: 20, name: 'make' }, threads: 1, nice: 5,
    memory: { resident: 300 * MB, file: 12 * MB, shared: null, swapped: 0 },
    disk: { read: 1536, written: null }, gpu_memory: null, open_files: 7, application: null,
    ...fields,
  });
  const dialog = () => page.root.querySelector<HTMLElement>('[role=dialog]');
  const field = (label: string) => {
    const dt = [...dialog()!.querySelectorAll('dt')].find((d) => d.textContent === label);
    return dt?.nextElementSibling?.textContent;
  };
  const detailsCalls = () => host().posted.filter((m) => m.cmd === PROCESS_DETAILS_COMMAND);
  // The beat hands a second's answers out together: the list's of that second too.
  async function answerDetails(value: unknown = details()) {
    for (const m of host().pending(PROCESS_DETAILS_COMMAND)) await host().succeed(m, value);
    await answer();
  }
  async function openDetails(how: 'Return' | 'double click' = 'Return') {
    vi.setSystemTime(now);
    await open();
    click(rowNamed('cc'));
    if (how === 'Return') press('Enter');
    else mouse(rowNamed('cc'), 'dblclick');
    advance(0);
    await answerDetails();
  }

  it.each(['Return', 'double click'] as const)('opens on %s, named for the process, with every field', async (how) => {
    await openDetails(how);
    const box = dialog()!;
    expect(box.getAttribute('aria-modal')).toBe('true');
    expect(document.getElementById(box.getAttribute('aria-labelledby')!)!.textContent).toBe('Detalles de cc');
    const [asked] = detailsCalls();
    expect([asked.pid, asked.start_ticks, asked.files]).toEqual([21, 1021, undefined]);
    expect(field('Línea de órdenes')).toBe('cc -O2 -c a-very-long-file-name.c -o a-very-long-file-name.o');
    const started = new Date(now - (3 * H + 12 * 60) * 1000);
    const two = (n: number) => String(n).padStart(2, '0');
    expect([
      field('Ejecutable'), field('Carpeta de trabajo'), field('Usuario'), field('Inicio'), field('Estado'),
      field('Proceso padre'), field('Hilos'), field('Prioridad'), field('Memoria residente'), field('de ella, archivos'),
      field('de ella, compartida'), field('En intercambio'), field('Leído del disco'), field('Escrito en disco'),
      field('Memoria de GPU'), field('Archivos abiertos'), field('Aplicación'),
    ]).toEqual([
      '/usr/bin/cc', '/home/ana/src', 'ana',
      `${two(started.getDate())}/${two(started.getMonth() + 1)}/${started.getFullYear()} ${two(started.getHours())}:${two(started.getMinutes())}:00 (hace 3 h 12 min)`,
      'Run', 'make (PID 20)', '1', '5 (Baja)', '300 MB', '12 MB', 'N/A', '0 B', '1,5 KB', 'N/A', 'N/A', '7', 'N/A',
    ]);
  });

  it('shows N/A for every field the host could not read', async () => {
    await openDetails();
    advance(1000);
    await answerDetails(
      details({ exe: null, cwd: null, user: null, group: null, parent: null, threads: null, nice: null,
                memory: { resident: 0, file: null, shared: null, swapped: null }, disk: null, open_files: null,
                application: { name: 'Firefox', unit: 'app-gnome-firefox-4242.scope' } }),
    );
    for (const label of ['Ejecutable', 'Carpeta de trabajo', 'Usuario', 'Grupo', 'Proceso padre', 'Hilos', 'Prioridad',
                         'de ella, archivos', 'Leído del disco', 'Escrito en disco', 'Archivos abiertos']) {
      expect([label, field(label)]).toEqual([label, 'N/A']);
    }
    expect(field('Aplicación')).toBe('Firefox (app-gnome-firefox-4242.scope)');
  });

  it('asks again each second while open, and Escape closes it with the focus back on the row', async () => {
    await openDetails();
    const asked = detailsCalls().length;
    advance(1000);
    await answerDetails(details({ threads: 4 }));
    expect(detailsCalls().length).toBe(asked + 1);
    expect(field('Hilos')).toBe('4');
    expect(document.activeElement?.textContent).toBe('Cerrar');
    press('Escape');
    expect(dialog()).toBeNull();
    expect(document.activeElement).toBe(rowNamed('cc'));
    advance(3000);
    expect(detailsCalls().length).toBe(asked + 1);
  });

  it('says when the process has gone, and stops asking', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await openDetails();
    advance(1000);
    await host().fail(host().pending(PROCESS_DETAILS_COMMAND)[0], 'El proceso ya terminó');
    await answer();
    expect(dialog()!.querySelector('[role=alert]')!.textContent).toBe('El proceso ya terminó');
    const asked = detailsCalls().length;
    advance(3000);
    expect(detailsCalls().length).toBe(asked);
  });

  it('goes to the parent by its link: the dialog closes and the parent row is chosen and focused', async () => {
    await openDetails();
    click(button('make (PID 20)'));
    expect(dialog()).toBeNull();
    expect(rowNamed('make').getAttribute('aria-selected')).toBe('true');
    expect(document.activeElement).toBe(rowNamed('make'));
  });

  it('lists the open files when asked, with the kind of each and what is beyond the list', async () => {
    await openDetails();
    click(button('Ver archivos abiertos'));
    const [asked] = host().pending(PROCESS_DETAILS_COMMAND).filter((m: PostedMessage) => m.files === true);
    expect([asked.pid, asked.start_ticks]).toEqual([21, 1021]);
    await host().succeed(asked, details({
      files: [
        { fd: 0, kind: 'device', target: '/dev/pts/3' },
        { fd: 3, kind: 'file', target: '/home/ana/src/a.c' },
        { fd: 4, kind: 'socket', target: 'socket:[4242]' },
        { fd: 5, kind: 'pipe', target: 'pipe:[77]' },
      ],
      files_more: 12,
    }));
    const table = [...dialog()!.querySelectorAll('tr')].map((tr) => [...tr.children].map((cell) => cell.textContent));
    expect(table).toEqual([
      ['Descriptor', 'Tipo', 'Destino'],
      ['0', 'Dispositivo', '/dev/pts/3'],
      ['3', 'Archivo', '/home/ana/src/a.c'],
      ['4', 'Socket', 'socket:[4242]'],
      ['5', 'Tubería', 'pipe:[77]'],
    ]);
    expect(dialog()!.textContent).toContain('y 12 más');

    // Another user's descriptors cannot be read: the host says null, the dialog says so.
    click(button('Ver archivos abiertos'));
    await host().succeed(host().pending(PROCESS_DETAILS_COMMAND).find((m) => m.files === true)!, details({ files: null, files_more: null }));
    expect(dialog()!.querySelectorAll('tr')).toHaveLength(0);
    expect(dialog()!.textContent).toContain(FILES_UNREADABLE);
  });
});
