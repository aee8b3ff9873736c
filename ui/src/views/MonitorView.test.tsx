import { options, type VNode } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it } from 'vitest';
import { CPU_COMMAND } from '../feeds/CpuFeed';
import { CPU_READINGS_COMMAND } from '../feeds/CpuReadingsFeed';
import { publishCpuTemperature } from '../feeds/cpuTemperature';
import { GPU_READINGS_COMMAND } from '../feeds/GpuReadingsFeed';
import type { SystemReport } from '../feeds/records';
import { TOP_PROCESSES_COMMAND } from '../feeds/BeatFeed';
import shell from '../shell/AppShell.module.css';
import { advance, installCommandHost } from '../test/host';
import { useMountedRoot } from '../test/mount';
import { GPU_MACHINES, cpuReadings, process, processorReport, summary, systemReport, topProcessesAnswer } from '../test/records';
import { MonitorView } from './MonitorView';
import styles from './MonitorView.module.css';

const MB = 1024 * 1024;

const page = useMountedRoot({ host: installCommandHost });
let last: Record<string, unknown>;

beforeEach(() => {
  publishCpuTemperature(null);
  page.mount(<MonitorView />);
  advance(0); // the page's beat starts a moment after its callers mount
  last = {};
});

const panels = () => [...page.root.querySelectorAll(`.${styles.content} > .${styles.box}`)];
const gaugeText = (panel: Element) => panel.querySelector('svg text')?.textContent;
const arcOffset = (panel: Element) => (panel.querySelectorAll('svg path')[1] as SVGElement).style.strokeDashoffset;
const readings = (panel: Element) =>
  [...panel.querySelectorAll(`.${styles.info}`)].map((row) => {
    const [name, text] = [...row.querySelectorAll('p')].map((p) => p.textContent);
    const fill = row.querySelector('[role=meter] > div > div') as HTMLElement;
    return [name, text, fill.style.width];
  });
const cells = (selector: string) =>
  [...page.root.querySelectorAll(`.${styles.table} ${selector}`)].map((tr) => [...tr.children].map((c) => c.textContent));

const IDLE: Record<string, unknown> = {
  [CPU_COMMAND]: processorReport(),
  [GPU_READINGS_COMMAND]: [],
  [CPU_READINGS_COMMAND]: cpuReadings(),
  [TOP_PROCESSES_COMMAND]: [],
};

/**
 * Answers the beat that went last (the first goes at mount), each call with
 * `answers[command]`, else as the last beat, else as an idle machine; then lets a second
 * pass, which sends the next beat.
 */
async function beat(answers: Record<string, unknown> = {}) {
  Object.assign(last, answers);
  for (const command of Object.keys(IDLE)) {
    for (const m of page.host.pending(command)) await page.host.succeed(m, command in last ? last[command] : IDLE[command]);
  }
  advance(1000);
}
const cpuAnswer = (record: unknown) => beat({ [CPU_COMMAND]: record });
const snapshotAnswer = (sys: SystemReport) => beat({ [TOP_PROCESSES_COMMAND]: topProcessesAnswer(sys) });

describe('MonitorView', () => {
  it('lays out the heading, two panels with legend and an empty table', () => {
    const view = page.root.firstElementChild!;
    expect(view.className).toBe(shell.info);
    expect(view.querySelector('h2')!.textContent).toBe('Especificaciones del sistema');
    expect(panels().map((p) => p.querySelector('h3')!.textContent)).toEqual(['Procesador', 'Tarjeta grafica']);
    for (const panel of panels()) {
      const legend = panel.querySelector(`.${styles.left} > p`)!;
      expect(legend.firstElementChild!.className).toBe(styles.square);
      expect(legend.textContent).toBe(' Carga mínima');
      expect(panel.querySelector(`.${styles.indicator} svg`)).not.toBeNull();
    }
    expect(cells('thead tr')).toEqual([['Procesos principales', 'CPU', 'GPU', 'RAM', 'Descarga', 'Carga']]);
    expect(cells('tbody tr')).toEqual([]);
    const first = page.root.querySelector('th') as HTMLElement;
    expect(first.style.textAlign).toBe('left');
    expect(first.style.padding).toMatch(/^0(px)? 1rem$/);
  });

  it('starts at load 0 and follows the whole processor', async () => {
    const [cpu] = panels();
    expect(gaugeText(cpu)).toBe('0%');
    await cpuAnswer(processorReport({ cpu_usage: 12.5 }, { cpu_usage: 99 }));
    expect(gaugeText(cpu)).toBe('56%');
    await cpuAnswer(processorReport({ cpu_usage: 140 }));
    expect([gaugeText(cpu), arcOffset(cpu)]).toEqual(['140%', '0px']);
    await cpuAnswer({ cpus: [], cpu_count: 0 });
    expect(gaugeText(cpu)).toBe('0%');
  });

  it('shows the processor readings it has and N/A for the rest', async () => {
    const [cpu] = panels();
    expect(readings(cpu)).toEqual([
      ['Temperatura', 'N/A', '0%'],
      ['Reloj', 'N/A', '0%'],
      ['Ventilador', 'N/A', '0%'],
    ]);
    await cpuAnswer(processorReport({ frequency: 2494 }));
    await act(async () => publishCpuTemperature(61.6));
    expect(readings(cpu)).toEqual([
      ['Temperatura', '62°C', '62%'],
      ['Reloj', '2494MHz', '50%'],
      ['Ventilador', 'N/A', '0%'],
    ]);
  });

  it('shows N/A for everything about the graphics card, whatever the processor does', async () => {
    const gpu = panels()[1];
    await cpuAnswer(processorReport({ cpu_usage: 80 }));
    await act(async () => publishCpuTemperature(50));
    expect(gaugeText(gpu)).toBe('N/A');
    expect(arcOffset(gpu)).toBe(`${2 * Math.PI * 46}px`);
    expect(readings(gpu).map((r) => r.slice(1))).toEqual([
      ['N/A', '0%'],
      ['N/A', '0%'],
      ['N/A', '0%'],
    ]);
  });

  it("lists the top three from the first beat, their byte counts as a second's rates", async () => {
    await snapshotAnswer(
      systemReport({
        processes: [
          process({ name: 'idle', memory: 1 * MB }),
          process({ name: 'svchost.exe', memory: 300 * MB, cpu_usage: 0.5, written: 20480, read: 1024 }),
          process({ name: 'ßsync', memory: 300 * MB, cpu_usage: 2 }),
          process({ name: '', memory: 5 * MB }),
        ],
      }),
    );
    // Only the three rows the table shows are asked for.
    expect(page.host.posted.filter((m) => m.cmd === TOP_PROCESSES_COMMAND).map((m) => m.count)).toEqual([3, 3]);
    expect(cells('tbody tr')).toEqual([
      ['SSsync', '2%', 'N/A', '300MB', '0KB/s', '0KB/s'],
      ['Svchost.exe', '1%', 'N/A', '300MB', '20KB/s', '1KB/s'],
      ['', '0%', 'N/A', '5MB', '0KB/s', '0KB/s'],
    ]);
    await snapshotAnswer(systemReport({ processes: [process({ name: 'new' })] }));
    expect(cells('tbody tr').map((row) => row[0])).toEqual(['New']);
  });

  it("shows each row's GPU share in the host's order", async () => {
    await beat({
      [TOP_PROCESSES_COMMAND]: [
        summary({ name: 'game', memory: 900 * MB, gpu_usage: 23.4, gpu_memory: 512 * MB }),
        summary({ name: 'shell', memory: 1200 * MB }),
        summary({ name: 'compositor', memory: 100 * MB, gpu_usage: 0 }),
      ],
    });
    expect(cells('tbody tr').map(([name, cpu, gpu]) => [name, cpu, gpu])).toEqual([
      ['Game', '0%', '23%'],
      ['Shell', '0%', 'N/A'],
      ['Compositor', '0%', '0%'],
    ]);
  });
});

describe('MonitorView panel readings', () => {
  const count = (command: string) => page.host.commands().filter((c) => c === command).length;
  const asked = () => [count(CPU_READINGS_COMMAND), count(GPU_READINGS_COMMAND)];

  it('asks for the panel readings at once and then once a second each, only while the view is shown', async () => {
    expect(asked()).toEqual([1, 1]);
    await page.host.answerPending();
    advance(999);
    expect(asked()).toEqual([1, 1]);
    advance(1);
    expect(asked()).toEqual([2, 2]);
    for (let second = 0; second < 9; second++) {
      await page.host.answerPending();
      advance(1000);
    }
    expect(asked()).toEqual([11, 11]);
    page.unmount();
    advance(5000);
    expect(asked()).toEqual([11, 11]);
  });

  it('shows the display adapter and the processor fan', async () => {
    await beat({
      [CPU_COMMAND]: processorReport({ frequency: 2350 }),
      [GPU_READINGS_COMMAND]: GPU_MACHINES.amdDesktop,
      [CPU_READINGS_COMMAND]: cpuReadings({ max_clock: 4700, fan_speed: 1150 }),
    });
    const [cpu, gpu] = panels();
    expect(readings(cpu).slice(1)).toEqual([
      ['Reloj', '2350MHz', '50%'],
      ['Ventilador', '1150RPM', '0%'],
    ]);
    expect(gaugeText(gpu)).toBe('37%');
    expect(readings(gpu)).toEqual([
      ['Temperatura', '52°C', '52%'],
      ['Reloj', '2400MHz', '92%'],
      ['Ventilador', '1200RPM', '36%'],
    ]);
  });
});

describe('MonitorView beat', () => {
  const since = (start: number) => page.host.commands().slice(start);

  it("asks each second's figures together once a second, and nothing else", async () => {
    const figures = [CPU_COMMAND, TOP_PROCESSES_COMMAND, GPU_READINGS_COMMAND, CPU_READINGS_COMMAND];
    for (let second = 0; second < 3; second++) {
      const start = page.host.commands().length - figures.length;
      expect(since(start).sort()).toEqual([...figures].sort());
      await page.host.answerPending();
      advance(999);
      expect(page.host.commands()).toHaveLength(start + figures.length);
      advance(1);
    }
    expect(page.host.commands()).toHaveLength(4 * figures.length);
  });

  it('shows the new load the moment the last answer of its second arrives', async () => {
    await page.host.answer(TOP_PROCESSES_COMMAND, []);
    await page.host.answer(GPU_READINGS_COMMAND, []);
    await page.host.answer(CPU_READINGS_COMMAND, cpuReadings());
    await page.host.answer(CPU_COMMAND, processorReport({ cpu_usage: 64 }));
    expect(gaugeText(panels()[0])).toBe('64%');
  });

  // One second's changes in one go: none shows until every answer of the beat is in.
  it("holds a beat's answers until the last has arrived, then shows them together", async () => {
    await beat();
    const sys = systemReport({ processes: [process({ name: 'together' })] });
    await page.host.answer(CPU_COMMAND, processorReport({ cpu_usage: 71 }));
    await page.host.answer(TOP_PROCESSES_COMMAND, topProcessesAnswer(sys));
    await page.host.answer(GPU_READINGS_COMMAND, GPU_MACHINES.amdDesktop);
    const [cpu, gpu] = panels();
    expect([gaugeText(cpu), gaugeText(gpu), cells('tbody tr')]).toEqual(['0%', 'N/A', []]);
    await page.host.answer(CPU_READINGS_COMMAND, cpuReadings());
    expect([gaugeText(cpu), gaugeText(gpu), cells('tbody tr').map((row) => row[0])]).toEqual(['71%', '37%', ['Together']]);
  });
});

describe('MonitorView rendering cost', () => {
  // Every change to the view's DOM, delivered or still queued.
  const observe = () => {
    const seen: MutationRecord[] = [];
    const observer = new MutationObserver((records) => seen.push(...records));
    observer.observe(page.root, { subtree: true, childList: true, attributes: true, characterData: true });
    return () => {
      seen.push(...observer.takeRecords());
      observer.disconnect();
      return seen;
    };
  };
  const sys = systemReport({ processes: [process({ name: 'a', memory: 9 * MB, written: 2048 }), process({ name: 'b', memory: MB })] });

  async function settled() {
    await cpuAnswer(processorReport({ cpu_usage: 37.2 }));
    await act(async () => publishCpuTemperature(47.2));
    await snapshotAnswer(sys);
  }

  // Processor answers that round to the same load, a temperature in the same whole degree,
  // and equal snapshots: nothing to show, nothing to paint.
  it('leaves the DOM untouched across unchanged answers', async () => {
    await settled();
    const mutations = observe();
    const rendered: string[] = [];
    const previous = options.diffed;
    options.diffed = (vnode: VNode) => {
      if (typeof vnode.type === 'function') rendered.push(vnode.type.name);
      previous?.(vnode);
    };
    for (let i = 0; i < 10; i++) await cpuAnswer(processorReport({ cpu_usage: 36.6 + i * 0.09 }));
    await act(async () => publishCpuTemperature(46.9));
    await snapshotAnswer(structuredClone(sys));
    await snapshotAnswer(structuredClone(sys));
    options.diffed = previous;
    expect(rendered).toEqual([]);
    expect(mutations().map((m) => `${m.type} ${m.target.nodeName} ${m.attributeName ?? ''}`)).toEqual([]);
  });

  it.each([
    ['a new load', () => cpuAnswer(processorReport({ cpu_usage: 40 }))],
    ['a new temperature', () => act(async () => publishCpuTemperature(52))],
    ['a new process list', () => snapshotAnswer(systemReport({ processes: [process({ name: 'c' })] }))],
  ])('changes the DOM for %s', async (_, change) => {
    await settled();
    const mutations = observe();
    await change();
    expect(mutations().length).toBeGreaterThan(0);
  });
});
