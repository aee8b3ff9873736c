import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { advance, installCommandHost } from '../test/host';
import { useMountedRoot } from '../test/mount';
import { FILTER_PAUSE_MS, NO_MATCH, ServicesView } from './ServicesView';
import { ROW_HEIGHT } from './processes/processList';
import { onProcessSelectionRequest, takePendingSelection } from './processes/pendingSelection';
import {
  UNITS_COMMAND,
  UNIT_ACTION_COMMAND,
  UNIT_DETAILS_COMMAND,
  startupText,
  stateText,
  type UnitDetails,
  type UnitRow,
} from './services/units';

const MB = 1024 * 1024;
const NO_SYSTEMD = 'Este equipo no usa systemd: no hay servicios que mostrar';

function unit(name: string, fields: Partial<UnitRow> = {}): UnitRow {
  return {
    unit: name,
    description: `The ${name} unit`,
    load: 'loaded',
    active: 'active',
    sub: 'running',
    cpu_usage: 0,
    memory: 10 * MB,
    read_bytes: 0,
    written_bytes: 0,
    tasks: 1,
    ...fields,
  };
}

const FIGURES = ['cpu_usage', 'memory', 'read_bytes', 'written_bytes', 'tasks'] as const;

// The host's side as agreed: searched in name and description (case ignored), the failed
// alone when asked, sorted by the key with nulls lowest and ties by name, then the window.
function hostAnswer(all: UnitRow[], args: Record<string, unknown>) {
  const filter = String(args.filter ?? '').toLowerCase();
  const failed = all.filter((row) => row.active === 'failed').length;
  const matches = all.filter(
    (row) =>
      (filter === '' || `${row.unit}\n${row.description}`.toLowerCase().includes(filter)) &&
      (!args.failed || row.active === 'failed'),
  );
  const key = args.sort as string;
  const value = (row: UnitRow): number | string =>
    key === 'name' ? row.unit : key === 'state' ? row.active : (row[key as (typeof FIGURES)[number]] ?? -1);
  matches.sort((a, b) => {
    const [x, y] = [value(a), value(b)];
    const order = x < y ? -1 : x > y ? 1 : 0;
    return (args.descending ? -order : order) || (a.unit < b.unit ? -1 : 1);
  });
  const offset = args.offset as number;
  return { available: true, scope: args.scope, total: matches.length, failed, rows: matches.slice(offset, offset + (args.limit as number)) };
}

function details(name: string, fields: Partial<UnitDetails> = {}): UnitDetails {
  return {
    ...unit(name),
    since: Date.UTC(2026, 11, 18, 9, 30, 5),
    main_pid: 612,
    main_start_ticks: 1234,
    unit_file: `/lib/systemd/system/${name}`,
    unit_file_state: 'enabled',
    cgroup: `/system.slice/${name}`,
    journal: [
      { time: Date.UTC(2026, 11, 18, 9, 30, 6), priority: 6, text: 'Server listening on 0.0.0.0 port 22.' },
      { time: Date.UTC(2026, 11, 18, 9, 31, 0), priority: 3, text: 'error: kex_exchange_identification' },
    ],
    journal_error: null,
    ...fields,
  };
}

const page = useMountedRoot({ host: installCommandHost });
const host = () => page.host;
let machine: Record<string, UnitRow[]>;
const heightOf = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'clientHeight')!;

beforeEach(() => {
  // The list's box: ten rows tall (the test document has no layout).
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 10 * ROW_HEIGHT });
  takePendingSelection();
  machine = {
    system: [
      unit('ssh.service', { description: 'OpenBSD Secure Shell server', cpu_usage: 0.4, memory: 5 * MB, written_bytes: 4096 }),
      unit('cron.service', { description: 'Regular background program processing daemon', cpu_usage: 2.6, tasks: 3 }),
      unit('apt-daily.service', {
        description: 'Daily apt download activities',
        active: 'failed',
        sub: 'failed',
        ...Object.fromEntries(FIGURES.map((key) => [key, null])),
      }),
      unit('multi-user.target', { description: 'Multi-User System', sub: 'active', ...Object.fromEntries(FIGURES.map((key) => [key, null])) }),
    ],
    user: [unit('pipewire.service', { description: 'PipeWire Multimedia Service', memory: 30 * MB })],
  };
});
afterEach(() => {
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', heightOf);
});

const argsOf = ({ cmd: _cmd, callback: _c, error: _e, ...args }: Record<string, unknown>) => args;
const calls = (cmd: string) => host().posted.filter((m) => m.cmd === cmd);
const lastArgs = (cmd = UNITS_COMMAND) => argsOf(calls(cmd)[calls(cmd).length - 1]);

/** Answers every waiting call: the list from `machine`, the details from `known`. */
async function answer(known: Record<string, UnitDetails> = {}) {
  for (let round = 0; round < 3; round++) {
    for (const m of host().pending(UNITS_COMMAND)) await host().succeed(m, hostAnswer(machine[m.scope as string], m));
    for (const m of host().pending(UNIT_DETAILS_COMMAND)) {
      const found = known[m.unit as string];
      if (found) await host().succeed(m, found);
      else await host().fail(m, `La unidad «${m.unit}» no existe`);
    }
  }
}

async function open() {
  page.mount(<ServicesView />);
  advance(0); // the beat starts a moment after mount
  await answer();
}

const $ = (selector: string) => page.root.querySelector<HTMLElement>(selector);
const $$ = (selector: string) => [...page.root.querySelectorAll<HTMLElement>(selector)];
const rows = () => $$('[role=row][data-index]');
const table = () => rows().map((row) => [...row.children].map((cell) => cell.textContent));
const names = () => table().map((row) => row[0]);
const header = (title: string) => $$('[role=columnheader]').find((cell) => cell.textContent!.startsWith(title))!;
const sorted = () => $$('[role=columnheader][aria-sort]').map((cell) => [cell.textContent!.slice(0, -1), cell.getAttribute('aria-sort')]);
const button = (text: string) => [...page.root.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === text);
const buttons = () => [...page.root.querySelectorAll<HTMLButtonElement>('button')].filter((b) => !b.closest('[role=dialog]') && b.getAttribute('role') === null && !b.closest('dd'));
const click = (el: HTMLElement) => act(() => el.click());
const row = (name: string) => rows().find((r) => r.children[0].textContent === name)!;
async function search(text: string) {
  const input = $('input[type=search]') as HTMLInputElement;
  act(() => {
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
  advance(FILTER_PAUSE_MS);
  advance(0);
  await answer();
}

describe('the list', () => {
  it('shows each unit with its state in Spanish, its figures as "Procesos" shows them, N/A without a cgroup', async () => {
    await open();
    expect(lastArgs()).toEqual({ scope: 'system', sort: 'name', descending: false, filter: '', failed: false, offset: 0, limit: 50 });
    expect($('h2')!.textContent).toBe('Servicios');
    expect($$('[role=columnheader]').map((cell) => cell.textContent!.replace(/[↓↑]/, ''))).toEqual([
      'Nombre', 'Descripción', 'Estado', 'CPU', 'Memoria', 'Lectura', 'Escritura', 'Tareas',
    ]);
    expect(table()).toEqual([
      ['apt-daily.service', 'Daily apt download activities', 'Con fallo', 'N/A', 'N/A', 'N/A', 'N/A', 'N/A'],
      ['cron.service', 'Regular background program processing daemon', 'Activo', '3%', '10MB', '0KB/s', '0KB/s', '3'],
      ['multi-user.target', 'Multi-User System', 'Activo', 'N/A', 'N/A', 'N/A', 'N/A', 'N/A'],
      ['ssh.service', 'OpenBSD Secure Shell server', 'Activo', '0%', '5MB', '0KB/s', '4KB/s', '1'],
    ]);
    expect(page.root.textContent).toContain('4 unidades');
    expect(button('Con fallo (1)')!.getAttribute('aria-pressed')).toBe('false');
    // The sub-state is in the state's title; the whole description in its own.
    expect(row('ssh.service').children[2].getAttribute('title')).toBe('Activo (running)');
    expect(row('cron.service').children[1].getAttribute('title')).toBe('Regular background program processing daemon');
    // Nothing chosen: every action waits for a unit.
    expect(buttons().filter((b) => b.disabled).map((b) => b.textContent)).toEqual(['Iniciar', 'Detener', 'Reiniciar', 'Habilitar', 'Deshabilitar']);
  });

  it.each([
    ['active', 'Activo'],
    ['inactive', 'Inactivo'],
    ['failed', 'Con fallo'],
    ['activating', 'Iniciándose'],
    ['deactivating', 'Deteniéndose'],
    ['reloading', 'Recargándose'],
    ['maintenance', 'En mantenimiento'],
    ['refreshing', 'Actualizándose'],
    ['some-new-state', 'some-new-state'],
  ])('shows the state %s as "%s"', (active, text) => expect(stateText(active)).toBe(text));

  it.each([
    ['enabled', 'Habilitado'],
    ['disabled', 'Deshabilitado'],
    ['static', 'Estático'],
    ['masked', 'Enmascarado'],
    ['indirect', 'indirect'],
    [null, 'N/A'],
  ])('says "Al arrancar" of %s: "%s"', (state, text) => expect(startupText(state)).toBe(text));

  it('asks once a second while shown, and nothing once the view is gone', async () => {
    await open();
    const asked = calls(UNITS_COMMAND).length;
    advance(1000);
    await answer();
    expect(calls(UNITS_COMMAND).length).toBe(asked + 1);
    page.unmount();
    advance(5000);
    expect(calls(UNITS_COMMAND).length).toBe(asked + 1);
  });

  it('moves the choice with the keys, and Delete asks before stopping it', async () => {
    const press = (key: string) =>
      act(() => {
        document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      });
    await open();
    ($('[role=grid] > div[tabindex="0"]') as HTMLElement).focus();
    press('ArrowDown');
    advance(0);
    await answer({ 'apt-daily.service': details('apt-daily.service') });
    press('ArrowDown');
    press('ArrowDown');
    expect(rows().filter((r) => r.getAttribute('aria-selected') === 'true').map((r) => r.children[0].textContent)).toEqual(['multi-user.target']);
    expect(document.activeElement!.children[0].textContent).toBe('multi-user.target');
    press('End');
    press('Delete');
    expect($('[role=dialog]')!.querySelector('p')!.textContent).toBe('¿Detener «ssh.service»?');
  });

  it('switches managers with the arrows on its tabs', async () => {
    await open();
    const tab = (title: string) => $$('[role=tab]').find((t) => t.textContent === title)!;
    tab('Sistema').focus();
    act(() => {
      tab('Sistema').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true, cancelable: true }));
    });
    advance(0);
    await answer();
    expect([document.activeElement, tab('Usuario').getAttribute('aria-selected')]).toEqual([tab('Usuario'), 'true']);
    expect(lastArgs()).toMatchObject({ scope: 'user' });
  });

  it('asks the other manager in "Usuario", and forgets the chosen unit of the first', async () => {
    await open();
    click(row('ssh.service'));
    click($$('[role=tab]').find((tab) => tab.textContent === 'Usuario')!);
    advance(0);
    await answer();
    expect(lastArgs()).toMatchObject({ scope: 'user' });
    expect(names()).toEqual(['pipewire.service']);
    expect($$('[role=tab]').map((tab) => [tab.textContent, tab.getAttribute('aria-selected')])).toEqual([
      ['Sistema', 'false'],
      ['Usuario', 'true'],
    ]);
    expect($('section')).toBeNull();
    expect(calls(UNIT_DETAILS_COMMAND).every((m) => m.scope === 'system')).toBe(true);
  });
});

describe('finding units', () => {
  it('sends the search, and the failed toggle, and shows what the host answers', async () => {
    await open();
    await search('SHELL');
    expect(lastArgs()).toMatchObject({ filter: 'SHELL', failed: false, offset: 0 });
    expect(names()).toEqual(['ssh.service']);

    await search('');
    click(button('Con fallo (1)')!);
    advance(0);
    await answer();
    expect(lastArgs()).toMatchObject({ filter: '', failed: true });
    expect(button('Con fallo (1)')!.getAttribute('aria-pressed')).toBe('true');
    expect(names()).toEqual(['apt-daily.service']);

    await search('ssh');
    expect(lastArgs()).toMatchObject({ filter: 'ssh', failed: true });
    expect(page.root.querySelector('[role=grid]')!.textContent).toContain(NO_MATCH);
  });

  it('sorts by a column head: figures biggest first, again reverses; the description does not sort', async () => {
    await open();
    expect(sorted()).toEqual([['Nombre', 'ascending']]);
    click(header('CPU'));
    advance(0);
    await answer();
    expect(lastArgs()).toMatchObject({ sort: 'cpu_usage', descending: true });
    expect(sorted()).toEqual([['CPU', 'descending']]);
    // Nulls lowest, ties by name.
    expect(names()).toEqual(['cron.service', 'ssh.service', 'apt-daily.service', 'multi-user.target']);

    click(header('CPU'));
    advance(0);
    await answer();
    expect(lastArgs()).toMatchObject({ sort: 'cpu_usage', descending: false });

    click(header('Estado'));
    advance(0);
    await answer();
    expect(lastArgs()).toMatchObject({ sort: 'state', descending: false });

    const asked = calls(UNITS_COMMAND).length;
    click(header('Descripción'));
    advance(0);
    expect(calls(UNITS_COMMAND).length).toBe(asked);
    expect(sorted()).toEqual([['Estado', 'ascending']]);
  });
});

describe('the details of a unit', () => {
  const two = (n: number) => String(n).padStart(2, '0');
  const local = (ms: number) => {
    const t = new Date(ms);
    return `${two(t.getDate())}/${two(t.getMonth() + 1)}/${t.getFullYear()} ${two(t.getHours())}:${two(t.getMinutes())}:${two(t.getSeconds())}`;
  };
  const fields = () =>
    Object.fromEntries(
      $$('section dt').map((dt) => [dt.textContent, (dt.nextElementSibling as HTMLElement).textContent]),
    );
  const journal = () => $$('[role=log] > div').map((line) => line.textContent);

  it('shows the chosen unit\'s fields and journal, asked once a second while shown', async () => {
    const ssh = details('ssh.service');
    await open();
    click(row('ssh.service'));
    advance(0);
    await answer({ 'ssh.service': ssh });
    expect(lastArgs(UNIT_DETAILS_COMMAND)).toEqual({ scope: 'system', unit: 'ssh.service', lines: 50 });
    expect(fields()).toEqual({
      'PID principal': '612',
      'En este estado desde': local(ssh.since!),
      'Archivo de la unidad': '/lib/systemd/system/ssh.service',
      'Al arrancar': 'Habilitado',
    });
    expect(journal()).toEqual([
      `${local(ssh.journal[0].time!)}  Server listening on 0.0.0.0 port 22.`,
      `${local(ssh.journal[1].time!)}  error: kex_exchange_identification`,
    ]);
    expect(buttons().filter((b) => b.disabled)).toEqual([]);

    // The next second's answer is shown: a new line, another state of the file.
    const asked = calls(UNIT_DETAILS_COMMAND).length;
    advance(1000);
    await answer({
      'ssh.service': details('ssh.service', {
        unit_file_state: 'disabled',
        main_pid: null,
        since: null,
        journal: [...ssh.journal, { time: null, priority: 6, text: 'Received signal 15; terminating.' }],
      }),
    });
    expect(calls(UNIT_DETAILS_COMMAND).length).toBe(asked + 1);
    expect(fields()).toMatchObject({ 'PID principal': 'N/A', 'En este estado desde': 'N/A', 'Al arrancar': 'Deshabilitado' });
    expect(journal()[2]).toBe('Received signal 15; terminating.');

    // Gone with the view: nothing more is asked.
    page.unmount();
    advance(5000);
    expect(calls(UNIT_DETAILS_COMMAND).length).toBe(asked + 1);
  });

  it('selects the main process in "Procesos" through its link', async () => {
    const shown: number[] = [];
    const stop = onProcessSelectionRequest(() => shown.push(1));
    try {
      await open();
      click(row('cron.service'));
      advance(0);
      await answer({ 'cron.service': details('cron.service', { main_pid: 733, main_start_ticks: 5150 }) });
      click($$('section dd button').find((b) => b.textContent === '733')!);
      expect(shown).toEqual([1]);
      expect(takePendingSelection()).toEqual({ pid: 733, start_ticks: 5150 });
    } finally {
      stop();
    }
  });

  it.each([
    ['the journal could not be read', { journal: [], journal_error: 'No se pudo leer el registro: permiso denegado' }, 'No se pudo leer el registro: permiso denegado'],
    ['the journal holds nothing', { journal: [] }, 'Sin líneas en el registro'],
  ])('says so when %s', async (_, changes, text) => {
    await open();
    click(row('ssh.service'));
    advance(0);
    await answer({ 'ssh.service': details('ssh.service', changes) });
    expect(journal()).toEqual([text]);
  });

  it.each([
    ['the unit has gone', {}, 'La unidad «ssh.service» no existe'],
    ['the manager has gone', { 'ssh.service': { available: false, scope: 'system', reason: NO_SYSTEMD } }, NO_SYSTEMD],
  ])('shows the host\'s word when %s', async (_, known, text) => {
    await open();
    click(row('ssh.service'));
    advance(0);
    await answer(known as Record<string, UnitDetails>);
    expect($('section [role=alert]')!.textContent).toBe(text);
    expect($$('section dt')).toEqual([]);
  });
});

describe('actions', () => {
  async function chosen(name = 'ssh.service') {
    await open();
    click(row(name));
    advance(0);
    await answer({ [name]: details(name) });
  }
  const dialog = () => $('[role=dialog]');

  it('asks before stopping; Cancelar sends nothing, Detener sends the stop, whose button waits for it', async () => {
    await chosen();
    click(button('Detener')!);
    expect(dialog()!.textContent).toBe('¿Detener «ssh.service»?Los procesos del servicio terminarán.CancelarDetener');
    expect(document.activeElement!.textContent).toBe('Cancelar');
    click(button('Cancelar')!);
    expect(dialog()).toBeNull();
    expect(calls(UNIT_ACTION_COMMAND)).toEqual([]);

    click(button('Detener')!);
    click([...dialog()!.querySelectorAll('button')].find((b) => b.textContent === 'Detener')!);
    expect(dialog()).toBeNull();
    expect(lastArgs(UNIT_ACTION_COMMAND)).toEqual({ scope: 'system', unit: 'ssh.service', action: 'stop' });
    // While it runs its button says so and cannot be pressed again.
    const stop = buttons().find((b) => b.textContent === 'Deteniendo…')!;
    expect([stop.disabled, stop.getAttribute('aria-busy')]).toEqual([true, 'true']);
    expect(button('Iniciar')!.disabled).toBe(false);

    await host().answer(UNIT_ACTION_COMMAND, { unit: 'ssh.service', action: 'stop', active: 'inactive', sub: 'dead', unit_file_state: 'enabled' });
    expect(button('Detener')!.disabled).toBe(false);
    expect($('[role=status]')!.textContent).toBe('Se detuvo «ssh.service»: Inactivo');
  });

  it.each([
    ['Iniciar', 'start', 'El sistema no permitió iniciar «ssh.service»'],
    ['Reiniciar', 'restart', 'No se pudo reiniciar «ssh.service»: la unidad falló'],
    ['Habilitar', 'enable', 'El sistema no permitió habilitar «ssh.service»'],
    ['Deshabilitar', 'disable', 'No se pudo deshabilitar «ssh.service»: resultado «weird»'],
  ])('%s sends "%s" at once; the host\'s refusal shows in the view', async (title, action, refusal) => {
    await chosen();
    click(button(title)!);
    expect(lastArgs(UNIT_ACTION_COMMAND)).toEqual({ scope: 'system', unit: 'ssh.service', action });
    expect(dialog()).toBeNull();
    await host().refuse(UNIT_ACTION_COMMAND, refusal);
    const alert = $('[role=alert]')!;
    expect([alert.textContent, alert.title]).toEqual([refusal, refusal]);
    expect(button(title)!.disabled).toBe(false);
    // The next action clears it.
    click(button(title)!);
    expect($('[role=alert]')).toBeNull();
  });
});

describe('without a manager', () => {
  it.each([
    ['no systemd', { succeed: { available: false, scope: 'system', reason: NO_SYSTEMD } }, NO_SYSTEMD],
    ['no plug-in', { fail: 'plugin services not found' }, 'plugin services not found'],
    ['an error answer', { fail: { error: 'units: "limit" must be 1..100' } }, 'units: "limit" must be 1..100'],
  ])('with %s, shows that in one line and nothing else', async (_, outcome, text) => {
    page.mount(<ServicesView />);
    advance(0);
    const [asked] = host().pending(UNITS_COMMAND);
    if ('succeed' in outcome) await host().succeed(asked, outcome.succeed);
    else await host().fail(asked, outcome.fail);
    const panel = $('[role=tabpanel]')!;
    expect([panel.tagName, panel.textContent, panel.title]).toEqual(['P', text, text]);
    expect($('[role=grid]')).toBeNull();
    expect($('input')).toBeNull();
    expect($$('button').map((b) => b.textContent)).toEqual(['Sistema', 'Usuario']);
    // Still asked each second: a manager that comes up is shown.
    advance(1000);
    await answer();
    expect(names()).toEqual(['apt-daily.service', 'cron.service', 'multi-user.target', 'ssh.service']);
  });
});
