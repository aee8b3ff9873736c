import { beforeEach, describe, expect, it, vi } from 'vitest';
import { BOARD_COMMAND } from '../feeds/BoardNameFeed';
import { RENDERER_COMMAND } from '../feeds/GpuModelFeed';
import { CPU_COMMAND } from '../feeds/CpuFeed';
import { TOTAL_MEMORY_COMMAND } from '../feeds/MemoryTotalFeed';
import type { SystemReport } from '../feeds/records';
import { DISKS_COMMAND } from '../feeds/StorageTotalFeed';
import shell from '../shell/AppShell.module.css';
import { advance, installCommandHost } from '../test/host';
import { useMountedRoot } from '../test/mount';
import { disk, systemReport } from '../test/records';
import { NAME_COMMAND, SpecsView } from './SpecsView';

const identify = vi.hoisted(() => vi.fn());
vi.mock('../gpu/identify', () => ({ identifyGpu: identify }));

const page = useMountedRoot({ host: installCommandHost });

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  identify.mockReset().mockResolvedValue({ tier: 3, type: 'BENCHMARK', gpu: 'nvidia geforce gtx 1060' });
});

const mount = () => page.mount(<SpecsView />);
const boxes = () =>
  [...page.root.querySelectorAll(`.${shell.box}`)].map((box) => [box.querySelector('h3')!.textContent, box.querySelector('p')!.textContent]);
const INITIAL = [
  ['Procesador', ''],
  ['Tarjeta Grafica', ''],
  ['Placa Base', ''],
  ['Memoria RAM', 'GB'],
  ['Almacenamiento', '20GB'],
];

const ONE_SHOTS = [TOTAL_MEMORY_COMMAND, DISKS_COMMAND, RENDERER_COMMAND, BOARD_COMMAND];

/** The once-a-second facts, answered as the host would from this snapshot. */
async function answerFacts(sys: SystemReport) {
  await page.host.answer(CPU_COMMAND, { cpus: sys.cpus, cpu_count: sys.cpus.length });
  await page.host.answer(NAME_COMMAND, sys.name);
}

/** Answers the one-shot calls, in the order they went out, then the first facts. */
async function answerAll(totals: SystemReport, snapshot: SystemReport, board: unknown = null) {
  await page.host.answer(TOTAL_MEMORY_COMMAND, totals.total_memory);
  await page.host.answer(DISKS_COMMAND, totals.disks);
  await page.host.answer(RENDERER_COMMAND, null);
  await page.host.answer(BOARD_COMMAND, board);
  advance(0); // the first beat
  await answerFacts(snapshot);
}

describe('SpecsView', () => {
  it('opens with the heading, five boxes at their initial values and the one-shot calls in order', () => {
    mount();
    expect(page.root.firstElementChild!.className).toBe(shell.info);
    expect(page.root.querySelector('h2')!.textContent).toBe('Especificaciones del sistema');
    expect(boxes()).toEqual(INITIAL);
    expect(page.host.commands()).toEqual(ONE_SHOTS);
  });

  it('fills every box from the answers', async () => {
    mount();
    const sys = systemReport({ total_memory: 17179869184, disks: [disk(512110190592), disk(256060514304)] });
    await answerAll(sys, sys);
    expect(boxes()).toEqual([
      ['Procesador', 'Intel(R) Core(TM) i7-8565U CPU @ 1.80GHz'],
      ['Tarjeta Grafica', 'Nvidia geforce gtx 1060'],
      ['Placa Base', 'Debian GNU/Linux'],
      ['Memoria RAM', '16GB'],
      ['Almacenamiento', '530GB'],
    ]);
  });

  it.each([
    ['a null system name', { name: null }, ['Intel(R) Core(TM) i7-8565U CPU @ 1.80GHz', '']],
    ['an empty processor list', { cpus: [], name: 'Debian GNU/Linux' }, ['', 'Debian GNU/Linux']],
  ])('shows empty text for %s', async (_, overrides, [brand, name]) => {
    mount();
    const totals = systemReport();
    await answerAll(totals, systemReport(overrides));
    expect(boxes()[0]).toEqual(['Procesador', brand]);
    expect(boxes()[2]).toEqual(['Placa Base', name]);
  });

  it('keeps the initial figures when the answers fail or there is no disk or GPU name', async () => {
    identify.mockResolvedValue({ tier: 1, type: 'FALLBACK' });
    mount();
    await page.host.refuse(TOTAL_MEMORY_COMMAND, 'memory failed');
    await page.host.answer(DISKS_COMMAND, []);
    await page.host.refuse(RENDERER_COMMAND, 'command get_gpu_renderer not found');
    await page.host.refuse(BOARD_COMMAND, 'command get_board_name not found');
    advance(0);
    await page.host.refuse(CPU_COMMAND, 'snapshot failed');
    await page.host.refuse(NAME_COMMAND, 'snapshot failed');
    expect(boxes()).toEqual(INITIAL);
  });

  it('fetches again from the initial values when opened again', async () => {
    mount();
    const sys = systemReport({ total_memory: 8589934592, disks: [disk(240054796288)] });
    await answerAll(sys, sys);
    page.unmount();
    page.host.posted.length = 0;
    mount();
    expect(boxes()).toEqual(INITIAL);
    expect(page.host.commands()).toEqual(ONE_SHOTS);
    await answerAll(sys, sys);
    expect(boxes().slice(3)).toEqual([
      ['Memoria RAM', '8GB'],
      ['Almacenamiento', '248GB'],
    ]);
  });

  describe('Placa Base', () => {
    const placaBase = () => boxes()[2];

    it.each([
      ['the board the host names', 'ASUSTeK COMPUTER INC. ROG STRIX B550-F GAMING', 'ASUSTeK COMPUTER INC. ROG STRIX B550-F GAMING'],
      ['the system name when the host names no board', null, 'Debian GNU/Linux'],
      ['the system name when the answer is not text', 42, 'Debian GNU/Linux'],
    ])('shows %s', async (_, board, shown) => {
      mount();
      const sys = systemReport({ name: 'Debian GNU/Linux' });
      await answerAll(sys, sys, board);
      expect(placaBase()).toEqual(['Placa Base', shown]);
    });

    it('shows the system name when the board command fails, and nothing while it is out', async () => {
      mount();
      const sys = systemReport({ name: 'Raspbian GNU/Linux' });
      await page.host.answer(TOTAL_MEMORY_COMMAND, sys.total_memory);
      await page.host.answer(DISKS_COMMAND, sys.disks);
      advance(0);
      await answerFacts(sys);
      expect(placaBase()).toEqual(['Placa Base', '']);
      await page.host.refuse(BOARD_COMMAND, 'cannot read');
      expect(placaBase()).toEqual(['Placa Base', 'Raspbian GNU/Linux']);
    });

    it('keeps the board name while the snapshots come and go', async () => {
      mount();
      const sys = systemReport();
      await answerAll(sys, sys, 'QEMU Standard PC (Q35 + ICH9, 2009)');
      advance(1000);
      await page.host.refuse(CPU_COMMAND, 'snapshot failed');
      await page.host.refuse(NAME_COMMAND, 'snapshot failed');
      expect(placaBase()).toEqual(['Placa Base', 'QEMU Standard PC (Q35 + ICH9, 2009)']);
    });
  });

  it('asks for the processor and the name at once and then once a second, never for the whole snapshot', async () => {
    mount();
    const sys = systemReport();
    await answerAll(sys, sys);
    advance(1000);
    await answerFacts(sys);
    advance(1000);
    const facts = page.host.commands().slice(ONE_SHOTS.length);
    expect(facts).toEqual(Array(3).fill([CPU_COMMAND, NAME_COMMAND]).flat());
  });
});
