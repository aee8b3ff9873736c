import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installCanvas, seriesPaths, type Recorder } from '../test/canvas';
import { advance, installCommandHost } from '../test/host';
import { useMountedRoot } from '../test/mount';
import { answer, samples } from '../test/historySamples';
import { restoreVisibility, setVisibility } from '../test/visibility';
import { clockText } from './performance/cursor';
import { DEVICES_COMMAND, type DevicesAnswer } from './performance/devices';
import { GONE } from './performance/DevicePage';
import { HISTORY_COMMAND, type HistorySample, type Leader } from './performance/history';
import { GIB, MIB } from './performance/scale';
import { PROCESS_LIST_COMMAND } from './processes/processList';
import { onProcessSelectionRequest, takePendingSelection } from './processes/pendingSelection';
import { PerformanceView } from './PerformanceView';

const page = useMountedRoot({ host: installCommandHost });

let canvasOf: (canvas: Element) => Recorder;

beforeEach(() => {
  canvasOf = installCanvas();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  takePendingSelection();
});
afterEach(restoreVisibility);

const lead = (name: string, value: number, pid: number): Leader => ({ pid, start_ticks: 9000 + pid, name, value });

// A machine with two disks, two interfaces and an adapter, 30 % busy, 4 GB in use; the
// processor leaders name the second's number, so a test can tell the seconds apart.
const busy = (seq: number): Partial<HistorySample> => ({
  cpu: { total: 30 + (seq % 3), per_cpu: [20, 40] },
  memory: { used: 4 * GIB, total: 16 * GIB, cached: 3 * GIB, buffers: GIB, available: 11 * GIB, shared: 0 },
  disks: {
    sda: { read: 2 * MIB, written: 0, busy: 12, id: 1 },
    nvme0n1: { read: 0, written: 5 * MIB, busy: null, id: 2 },
  },
  networks: { wlp2s0: { received: 20 * 1024, sent: 3 * 1024, id: 3 } },
  gpus: { card0: { usage: 37, memory_used: GIB, id: 4 } },
  temperature: 55,
  leaders: {
    cpu: [lead(`cc1plus-${seq}`, 45, seq), lead('firefox', 20, 2)],
    memory: [lead('firefox', 900 * MIB, 2)],
    disk: [],
    gpu: [lead('Xorg', 12, 3)],
  },
});

const DEVICES: DevicesAnswer = {
  cpu: { name: 'AMD Ryzen 5 5600X', frequency_mhz: 3700, processes: 312, threads: 1450, uptime: 2 * 3600 + 14 * 60, logical: 2 },
  memory: { total: 16 * GIB, used: 4 * GIB, available: 11 * GIB, cached: 3 * GIB, buffers: GIB, shared: 256 * MIB, swap_total: 0, swap_used: 0 },
  disks: [
    { name: 'nvme0n1', model: 'Samsung SSD 980', size: 500 * GIB, kind: 'NVMe', volumes: [{ mount: '/', size: 400 * GIB, used: 100 * GIB }] },
    { name: 'sda', model: null, size: null, kind: null, volumes: [] },
  ],
  networks: [{ name: 'wlp2s0', kind: 'wireless', mac: null, speed_mbps: null, ipv4: ['192.168.1.20'], ipv6: [] }],
  gpus: [{ key: 'card0', name: 'Radeon RX 6600', clock_mhz: 2400, temperature: null, power_w: null, fan: null, memory_total: 8 * GIB }],
};

const asks = (cmd: string) => page.host.posted.filter((m) => m.cmd === cmd);
const tabs = () => [...page.root.querySelectorAll<HTMLElement>('[role=tab]')];
const tabTexts = () => tabs().map((t) => [...t.querySelectorAll(':scope > span:not([aria-hidden])')].map((s) => s.textContent));
const tab = (label: string) => tabs().find((t) => t.title === label)!;
const panel = () => page.root.querySelector<HTMLElement>('[role=tabpanel]')!;
const figures = () =>
  Object.fromEntries([...panel().querySelectorAll('dl div')].map((d) => [d.querySelector('dt')!.textContent, d.querySelector('dd')!.textContent]));
const plot = () => panel().querySelector<HTMLElement>('[role=group]')!;
// What each canvas within drew last: the path of each series, in the plot's own box.
const paths = (within: Element) => [...within.querySelectorAll('canvas')].flatMap((c) => seriesPaths(canvasOf(c)));
const readout = () => panel().querySelector('[aria-live]')!.textContent;
const leaderButtons = () => [...panel().querySelectorAll<HTMLButtonElement>('ul button')].map((b) => b.textContent);

async function open(history = samples(1, 120, busy), devices: unknown = DEVICES) {
  page.mount(<PerformanceView />);
  advance(0);
  await page.host.answer(HISTORY_COMMAND, answer(history));
  await page.host.answer(DEVICES_COMMAND, devices);
}

const select = (label: string) => act(() => tab(label).click());
const key = (target: Element, name: string) =>
  act(() => {
    target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true }));
  });

// The test document lays nothing out: the plot is given a box 600 px wide at x = 100.
function pointAt(x: number) {
  const box = plot();
  box.getBoundingClientRect = () => ({ left: 100, top: 0, width: 600, height: 120, right: 700, bottom: 120, x: 100, y: 0, toJSON() {} });
  act(() => {
    box.dispatchEvent(new PointerEvent('pointermove', { clientX: x, bubbles: true }));
  });
}

describe('PerformanceView: the devices', () => {
  it('lists every device in order with its figure now, and opens on the processor', async () => {
    await open();
    expect(tabTexts()).toEqual([
      ['Procesador', '30 %'],
      ['Memoria', '4.0 / 16.0 GB'],
      ['Disco nvme0n1', 'N/A'],
      ['Disco sda', '12 %'],
      ['Red wlp2s0', '↓20 ↑3 KB/s'],
      ['Tarjeta gráfica', 'Radeon RX 6600', '37 %'],
      ['Temperatura', '55 °C'],
    ]);
    expect(tab('Red wlp2s0').getAttribute('aria-label')).toBe('Red wlp2s0: recibido 20 KB/s, enviado 3 KB/s');
    expect(tabs().map((t) => t.getAttribute('aria-selected'))).toEqual(['true', ...Array(6).fill('false')]);
    expect(panel().getAttribute('aria-labelledby')).toBe(tabs()[0].id);
    // Each device has its small graph, drawn.
    expect(tabs().every((t) => t.querySelector('canvas'))).toBe(true);
    expect(paths(tab('Procesador'))[0]).toMatch(/^M/);
  });

  it('moves and selects with the arrows, Home and End, one tab in the Tab order', async () => {
    await open();
    tabs()[0].focus();
    key(tabs()[0], 'ArrowDown');
    expect(document.activeElement).toBe(tab('Memoria'));
    expect(tab('Memoria').getAttribute('aria-selected')).toBe('true');
    expect(panel().querySelector('h3')!.textContent).toBe('Memoria');
    key(tab('Memoria'), 'End');
    expect(document.activeElement).toBe(tab('Temperatura'));
    key(tab('Temperatura'), 'ArrowDown');
    expect(document.activeElement).toBe(tab('Procesador'));
    key(tab('Procesador'), 'ArrowUp');
    expect(panel().querySelector('h3')!.textContent).toBe('Temperatura');
    expect(tabs().map((t) => t.tabIndex).filter((i) => i === 0)).toHaveLength(1);
  });

  it('ends a line where its device left and starts another for a new id', async () => {
    // sdb leaves at 41 and comes back at 51 under a new id; sdc is renumbered at 81 with no gap.
    const history = samples(61, 120, (seq) => ({
      ...busy(seq),
      disks: {
        ...(seq < 101 || seq > 110 ? { sdb: { read: MIB, written: MIB, busy: 50, id: seq > 110 ? 9 : 5 } } : {}),
        sdc: { read: MIB, written: MIB, busy: 50, id: seq <= 90 ? 6 : 7 },
        ...(seq <= 100 ? { sdd: { read: MIB, written: MIB, busy: 50, id: 8 } } : {}),
      },
    }));
    await open(history);
    const runs = (label: string) => {
      select(label);
      return paths(panel())[0].match(/M/g)?.length;
    };
    expect([runs('Disco sdb'), runs('Disco sdc'), runs('Disco sdd')]).toEqual([2, 2, 1]);
    // sdd left and is still listed, its line ended, its figure N/A (the host's answer does not name it).
    expect(tabTexts().find(([label]) => label === 'Disco sdd')).toEqual(['Disco sdd', 'N/A']);
    expect(figures()['Lectura']).toBe('N/A');
  });

  it('shows each device page with its figures, N/A for every figure the host answers null', async () => {
    await open();
    expect(figures()).toEqual({
      Uso: '30 %',
      Frecuencia: '3700 MHz',
      Procesos: '312',
      Hilos: '1450',
      'Procesadores lógicos': '2',
      'Activo desde hace': '2 h 14 min',
    });
    expect(panel().querySelector('p')!.textContent).toBe('AMD Ryzen 5 5600X');
    // Each logical processor as its small graph.
    expect([...panel().querySelectorAll('ul[aria-label="Cada procesador lógico"] li')].map((li) => li.textContent)).toEqual(['0: 20 %', '1: 40 %']);

    select('Disco nvme0n1');
    expect(figures()).toEqual({
      Lectura: '0 KB/s',
      Escritura: '5.0 MB/s',
      Actividad: 'N/A',
      Modelo: 'Samsung SSD 980',
      Capacidad: '500.0 GB',
      Tipo: 'NVMe',
      'Volumen /': '100.0 GB de 400.0 GB',
    });
    expect([...panel().querySelectorAll('h3')].map((h) => h.textContent)).toEqual(['Disco nvme0n1', 'Actividad']);
    select('Disco sda');
    expect(figures()).toMatchObject({ Modelo: 'N/A', Capacidad: 'N/A', Tipo: 'N/A', Volúmenes: 'N/A' });

    select('Red wlp2s0');
    expect(figures()).toEqual({
      Recibido: '20 KB/s',
      Enviado: '3 KB/s',
      Tipo: 'Inalámbrica',
      Velocidad: 'N/A',
      MAC: 'N/A',
      IPv4: '192.168.1.20',
      IPv6: 'N/A',
    });

    select('Tarjeta gráfica Radeon RX 6600');
    expect(figures()).toEqual({
      Carga: '37 %',
      Memoria: '1.0 GB de 8.0 GB',
      Reloj: '2400 MHz',
      Temperatura: 'N/A',
      Consumo: 'N/A',
      Ventilador: 'N/A',
    });
    // No engines in the history: no engine graph.
    expect([...panel().querySelectorAll('h3')].map((h) => h.textContent)).toEqual(['Tarjeta gráfica Radeon RX 6600']);
  });

  it('draws each engine of an adapter that reports them as its own line', async () => {
    await open(
      samples(1, 30, (seq) => ({
        ...busy(seq),
        gpus: { card0: { usage: 50, memory_used: GIB, engines: { render: 40, video_decode: null, copy: 3 }, id: 4 } },
      })),
    );
    select('Tarjeta gráfica Radeon RX 6600');
    const engines = [...panel().querySelectorAll('section')].find((s) => s.querySelector('h3')!.textContent === 'Motores')!;
    expect([...engines.querySelectorAll('li')].map((li) => li.textContent!.replace(/\s+/g, ' ').trim())).toEqual([
      'Render 40%',
      'Copia 3%',
      'Decodificación N/A',
    ]);
    const [render, copy, decode] = paths(engines);
    expect([render !== '', copy !== '', decode]).toEqual([true, true, '']);
  });

  it('shows the memory as a stacked bar of its parts and a graph', async () => {
    await open();
    select('Memoria');
    const bar = panel().querySelector<HTMLElement>('[role=img]:not(canvas)')!;
    expect([...bar.children].map((s) => (s as HTMLElement).style.width)).toEqual(['25.00%', '6.25%', '18.75%', '50.00%']);
    expect(bar.getAttribute('aria-label')).toBe('En uso 4.0 GB, Búferes 1.0 GB, En caché 3.0 GB, Libre 8.0 GB');
    expect(figures()).toEqual({
      'En uso': '4.0 GB',
      'En caché': '3.0 GB',
      Búferes: '1.0 GB',
      Disponible: '11.0 GB',
      Compartida: '256 MB',
      Intercambio: 'N/A',
    });
    expect(paths(panel().querySelector('section')!)).toHaveLength(3);
  });

  it('reads N/A everywhere a figure is unknown, never 0', async () => {
    const unknown = samples(1, 10, () => ({
      cpu: { total: null, per_cpu: [null] },
      memory: { used: null, total: null },
      swap: { used: null, total: null },
      gpus: { card0: { usage: null, memory_used: null, id: 1 } },
    }));
    await open(unknown, {
      cpu: { name: null, frequency_mhz: null, processes: null, threads: null, uptime: null, logical: null },
      memory: { total: null, used: null },
    });
    expect(tabTexts().map((texts) => texts.at(-1))).toEqual(['N/A', 'N/A', 'N/A', 'N/A']);
    for (const label of ['Procesador', 'Memoria', 'Tarjeta gráfica card0', 'Temperatura']) {
      select(label);
      expect(Object.values(figures()).every((v) => v === 'N/A')).toBe(true);
      expect(panel().querySelector('section p')!.textContent).toBe('N/A');
    }
  });

  it('asks the devices once a second while shown, nothing while hidden or once left', async () => {
    await open();
    expect(asks(DEVICES_COMMAND)).toHaveLength(1);
    for (let i = 0; i < 3; i++) {
      advance(1000);
      await page.host.answerPending(DEVICES);
    }
    expect(asks(DEVICES_COMMAND)).toHaveLength(4);
    setVisibility('hidden');
    advance(10_000);
    expect(asks(DEVICES_COMMAND)).toHaveLength(4);
    setVisibility('visible');
    expect(asks(DEVICES_COMMAND)).toHaveLength(5);
    page.unmount();
    advance(5000);
    expect(asks(DEVICES_COMMAND)).toHaveLength(5);
  });
});

describe('PerformanceView: the cursor', () => {
  it('follows the pointer to a second: its time, figure and leading processes, read out', async () => {
    await open();
    const second = samples(1, 120, busy)[100 - 1];
    expect(readout()).toBe('');
    expect(leaderButtons()).toEqual([]);
    // 60 s over 600 px from x = 100: x = 500 is 20 s before the newest (120).
    pointAt(500);
    const time = clockText(second.time);
    expect(panel().querySelector('strong')!.parentElement!.textContent).toBe(`${time}31 %`);
    expect(leaderButtons()).toEqual(['cc1plus-10045 %', 'firefox20 %']);
    expect(readout()).toBe(`${time}, Procesador 31 %: cc1plus-100 45 %, firefox 20 %`);
    const cursor = plot().querySelector<HTMLElement>('span[aria-hidden]')!;
    expect(cursor.style.left).toMatch(/^66\.66/);
  });

  it('moves a second at a time with the arrows on the focused graph, and to the ends', async () => {
    await open();
    const box = plot();
    expect([box.tabIndex, box.getAttribute('role')]).toEqual([0, 'group']);
    key(box, 'ArrowLeft');
    expect(readout()).toMatch(/, Procesador 30 %: cc1plus-120 45 %/);
    key(box, 'ArrowLeft');
    expect(readout()).toMatch(/: cc1plus-119 /);
    key(box, 'ArrowRight');
    expect(readout()).toMatch(/: cc1plus-120 /);
    key(box, 'Home');
    expect(readout()).toMatch(/: cc1plus-60 /);
    key(box, 'End');
    expect(readout()).toMatch(/: cc1plus-120 /);
    // The cursor stays on its second as new ones come.
    key(box, 'ArrowLeft');
    advance(1000);
    await page.host.answer(HISTORY_COMMAND, answer(samples(121, 121, busy)));
    await page.host.answer(DEVICES_COMMAND, DEVICES);
    expect(tabTexts()[0]).toEqual(['Procesador', '31 %']);
    expect(readout()).toMatch(/: cc1plus-119 /);
  });

  it('shows the leaders of each device’s own figure, in its units, and none for the interfaces', async () => {
    await open();
    select('Memoria');
    key(plot(), 'End');
    expect(leaderButtons()).toEqual(['firefox900 MB']);
    expect(readout()).toMatch(/^\d\d:\d\d:\d\d, Memoria en uso 4\.0 GB, en caché 3\.0 GB y intercambio 0\.0 GB: firefox 900 MB$/);
    select('Disco sda');
    key(plot(), 'End');
    expect(panel().textContent).toContain('Sin procesos medidos');
    select('Tarjeta gráfica Radeon RX 6600');
    key(plot(), 'End');
    expect(leaderButtons()).toEqual(['Xorg12 %']);
    select('Red wlp2s0');
    key(plot(), 'End');
    expect(leaderButtons()).toEqual([]);
    expect(readout()).toMatch(/, Red wlp2s0 recibido 20 KB\/s y enviado 3 KB\/s$/);
  });

  it('selects a leader in "Procesos" while it runs, and says so when it has ended', async () => {
    await open();
    const switched = vi.fn();
    const stop = onProcessSelectionRequest(switched);
    key(plot(), 'End');
    const click = (name: string) =>
      act(() => [...panel().querySelectorAll<HTMLButtonElement>('ul button')].find((b) => b.textContent!.startsWith(name))!.click());

    await click('firefox');
    const ask = asks(PROCESS_LIST_COMMAND).at(-1)!;
    expect(ask).toMatchObject({ filter: '2', sort: 'pid', offset: 0 });
    // Another process under a PID that starts the same way, then the one asked for.
    await page.host.answer(PROCESS_LIST_COMMAND, {
      total: 2,
      rows: [
        { pid: 2, start_ticks: 9002, name: 'firefox' },
        { pid: 20, start_ticks: 1, name: 'x' },
      ],
    });
    expect(switched).toHaveBeenCalledTimes(1);
    expect(takePendingSelection()).toEqual({ pid: 2, start_ticks: 9002 });

    await click('cc1plus');
    // Its PID now names a later process.
    await page.host.answer(PROCESS_LIST_COMMAND, { total: 1, rows: [{ pid: 120, start_ticks: 1, name: 'bash' }] });
    expect(switched).toHaveBeenCalledTimes(1);
    expect(takePendingSelection()).toBeNull();
    expect(panel().querySelector('[role=status]')!.textContent).toBe(GONE);
    stop();
  });
});

describe('PerformanceView: the history', () => {
  it('opens full: asks for everything the host keeps, then each second for what is new', async () => {
    await open();
    expect(asks(HISTORY_COMMAND).map(({ cmd, callback, error, ...args }) => args)).toEqual([{}]);
    advance(1000);
    expect(asks(HISTORY_COMMAND).at(-1)).toMatchObject({ after: 120 });
    await page.host.answer(HISTORY_COMMAND, answer(samples(121, 121, (seq) => ({ ...busy(seq), cpu: { total: 90, per_cpu: [90, 90] } }))));
    await page.host.answer(DEVICES_COMMAND, DEVICES);
    expect(tabTexts()[0]).toEqual(['Procesador', '90 %']);
    expect(panel().querySelector('canvas[role=img]')!.getAttribute('aria-label')).toBe(
      'Procesador: 90%, entre 30% y 90% en el último minuto',
    );
    advance(1000);
    expect(asks(HISTORY_COMMAND).at(-1)).toMatchObject({ after: 121 });
  });

  it('takes a second by drawing each moving graph once and setting only the texts that changed, rendering nothing', async () => {
    await open();
    const canvases = [...page.root.querySelectorAll('canvas')];
    const frames = () => canvases.map((c) => canvasOf(c).frames);
    const before = frames();
    // The processor's lines move; every other device's figure has stood still all minute
    // (the memory at 4 GB, the temperature at 55 °C, ...): their canvases are left as drawn.
    const moving = canvases.map((c) => tab('Procesador').contains(c) || panel().contains(c));
    expect(moving.filter((m) => !m)).toHaveLength(6);
    const mutations: MutationRecord[] = [];
    const observer = new MutationObserver((list) => mutations.push(...list));
    observer.observe(page.root, { subtree: true, childList: true, characterData: true, attributes: true });
    advance(1000);
    // Only the processor's figures move (30 % → 90 %, each processor → 90 %).
    await page.host.answer(HISTORY_COMMAND, answer(samples(121, 121, (seq) => ({ ...busy(seq), cpu: { total: 90, per_cpu: [90, 90] } }))));
    await page.host.answer(DEVICES_COMMAND, DEVICES);
    await Promise.resolve();
    observer.disconnect();
    expect(frames()).toEqual(before.map((n, i) => (moving[i] ? n + 1 : n)));
    // No element came or went: nothing rendered anew.
    expect(mutations.filter((m) => m.type === 'childList' && (m.addedNodes.length || m.removedNodes.length))).toEqual([]);
    const texts = mutations.filter((m) => m.type === 'characterData').map((m) => m.target.textContent);
    expect(texts.sort()).toEqual(['0: 90 %', '1: 90 %', '90 %', '90 %', '90%'].sort());
    // What the processor's tab and its graph read.
    const labels = mutations.filter((m) => m.type === 'attributes' && m.attributeName === 'aria-label');
    expect(labels.map((m) => (m.target as Element).tagName).sort()).toEqual(['BUTTON', 'CANVAS']);
  });

  it('switches between the last minute and the last ten minutes', async () => {
    await open(samples(1, 300, (seq) => ({ cpu: { total: seq < 100 ? 5 : 50, per_cpu: [] } })));
    const button = (text: string) => [...page.root.querySelectorAll('button')].find((b) => b.textContent!.trim() === text)!;
    const summary = () => panel().querySelector('canvas[role=img]')!.getAttribute('aria-label');
    expect(summary()).toBe('Procesador: 50%, entre 50% y 50% en el último minuto');
    act(() => button('10 min').click());
    expect(button('10 min').getAttribute('aria-pressed')).toBe('true');
    expect(summary()).toBe('Procesador: 50%, entre 5% y 50% en los últimos 10 minutos');
    // Home reaches the oldest second of the ten minutes.
    key(plot(), 'Home');
    expect(readout()).toMatch(/, Procesador 5 %$/);
  });

  it('asks nothing while hidden and catches up when shown', async () => {
    await open();
    advance(1000);
    await page.host.answer(HISTORY_COMMAND, answer([]));
    await page.host.answer(DEVICES_COMMAND, DEVICES);
    const before = asks(HISTORY_COMMAND).length;
    setVisibility('hidden');
    advance(30_000);
    expect(asks(HISTORY_COMMAND)).toHaveLength(before);
    setVisibility('visible');
    expect(asks(HISTORY_COMMAND)).toHaveLength(before + 1);
  });
});
