import { options, type VNode } from 'preact';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { CPU_READINGS_COMMAND, CPU_READINGS_LOG } from '../../feeds/CpuReadingsFeed';
import { publishCpuTemperature } from '../../feeds/cpuTemperature';
import { GPU_READINGS_COMMAND, GPU_READINGS_LOG } from '../../feeds/GpuReadingsFeed';
import { advance, installCommandHost } from '../../test/host';
import { useMountedRoot } from '../../test/mount';
import { GPU_MACHINES, cpuReadings, gpuAdapter } from '../../test/records';
import styles from '../MonitorView.module.css';
import { GraphicsPanel } from './GraphicsPanel';
import { ProcessorPanel } from './ProcessorPanel';

const FULL_ARC = 2 * Math.PI * 46;
const N_A: [string, string] = ['N/A', '0%'];

const page = useMountedRoot({ host: installCommandHost });
const { mount } = page;
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  publishCpuTemperature(null);
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});

const gauge = () => {
  const arc = page.root.querySelectorAll('svg path')[1] as SVGElement;
  return [page.root.querySelector('svg text')?.textContent, parseFloat(arc.style.strokeDashoffset) / FULL_ARC];
};
const readings = () =>
  [...page.root.querySelectorAll(`.${styles.info}`)].map((row) => {
    const [name, text] = [...row.querySelectorAll('p')].map((p) => p.textContent);
    const fill = row.querySelector('[role=meter] > div > div') as HTMLElement;
    return [name, text, fill.style.width];
  });
const rowTexts = () => readings().map(([, text, width]) => [text, width]);

// Answers the beat's ask within its second: the first beat comes at once after mounting,
// each later one a second after the last.
async function answer(command: string, value: unknown) {
  advance(page.host.commands().includes(command) ? 1000 : 0);
  await page.host.answer(command, value);
}

// Every component render and DOM change while `during` runs.
async function changes(during: () => Promise<void>) {
  const rendered: string[] = [];
  const previous = options.diffed;
  options.diffed = (vnode: VNode) => {
    if (typeof vnode.type === 'function') rendered.push(vnode.type.name);
    previous?.(vnode);
  };
  const mutations: MutationRecord[] = [];
  const observer = new MutationObserver((records) => mutations.push(...records));
  observer.observe(page.root, { subtree: true, childList: true, attributes: true, characterData: true });
  try {
    await during();
  } finally {
    options.diffed = previous;
  }
  mutations.push(...observer.takeRecords());
  observer.disconnect();
  return { rendered, mutations: mutations.length };
}

describe('GraphicsPanel', () => {
  it('shows N/A with an empty arc and bars until the adapters are known', () => {
    mount(<GraphicsPanel />);
    expect(gauge()).toEqual(['N/A', 1]);
    expect(readings()).toEqual([
      ['Temperatura', ...N_A],
      ['Reloj', ...N_A],
      ['Ventilador', ...N_A],
    ]);
  });

  it.each([
    ['an AMD desktop (every figure)', GPU_MACHINES.amdDesktop, '37%', [['52°C', '52%'], ['2400MHz', '92%'], ['1200RPM', '36%']]],
    ['an Intel laptop (no fan, no temperature)', GPU_MACHINES.intelLaptop, '4%', [N_A, ['300MHz', '23%'], N_A]],
    ['an NVIDIA adapter with the fan as a percentage', GPU_MACHINES.nvidiaPercent, '12%', [['48°C', '48%'], ['1411MHz', '67%'], ['45%', '45%']]],
    ['two adapters, neither the boot display', GPU_MACHINES.twoNonBoot, '81%', [['70°C', '70%'], ['1800MHz', '100%'], N_A]],
    ['no adapter', GPU_MACHINES.none, 'N/A', [N_A, N_A, N_A]],
  ])('%s', async (_, adapters, gaugeText, rows) => {
    mount(<GraphicsPanel />);
    await answer(GPU_READINGS_COMMAND, adapters);
    const [text, emptyShare] = gauge();
    expect(text).toBe(gaugeText);
    expect(emptyShare).toBeCloseTo(gaugeText === 'N/A' ? 1 : 1 - parseInt(gaugeText) / 100, 5);
    expect(rowTexts()).toEqual(rows);
    expect(consoleError).not.toHaveBeenCalled();
  });

  it('follows the adapters as they change, back to N/A when the figures go', async () => {
    mount(<GraphicsPanel />);
    await answer(GPU_READINGS_COMMAND, GPU_MACHINES.amdDesktop);
    await answer(GPU_READINGS_COMMAND, [gpuAdapter({ ...GPU_MACHINES.amdDesktop[0], load: 90, temperature: 71.4 })]);
    expect(gauge()[0]).toBe('90%');
    expect(rowTexts()[0]).toEqual(['71°C', '71%']);
    await answer(GPU_READINGS_COMMAND, []);
    expect(gauge()).toEqual(['N/A', 1]);
    expect(rowTexts()).toEqual([N_A, N_A, N_A]);
  });

  it('logs a failure and keeps what it shows', async () => {
    mount(<GraphicsPanel />);
    await answer(GPU_READINGS_COMMAND, undefined);
    advance(1000);
    await page.host.refuse(GPU_READINGS_COMMAND, 'command gpu_info not found');
    expect(consoleError).toHaveBeenCalledExactlyOnceWith(GPU_READINGS_LOG, 'command gpu_info not found');
    expect(gauge()).toEqual(['N/A', 1]);
    expect(rowTexts()).toEqual([N_A, N_A, N_A]);
    await answer(GPU_READINGS_COMMAND, GPU_MACHINES.intelLaptop);
    advance(1000);
    await page.host.refuse(GPU_READINGS_COMMAND, 'again');
    expect(gauge()[0]).toBe('4%');
  });

  // Answers differ in what the panel does not show: the memory, the power, another
  // adapter's load, a load in the same whole percent.
  it('renders nothing for answers that change nothing it shows', async () => {
    mount(<GraphicsPanel />);
    const [amd] = GPU_MACHINES.amdDesktop;
    const other = gpuAdapter({ pci_slot: '0000:04:00.0', load: 5 });
    await answer(GPU_READINGS_COMMAND, [amd, other]);
    const seen = await changes(async () => {
      await answer(GPU_READINGS_COMMAND, structuredClone([amd, other]));
      await answer(GPU_READINGS_COMMAND, [{ ...amd, memory_used: 1, power: 80, load: 37.3 }, { ...other, load: 99 }]);
      await answer(GPU_READINGS_COMMAND, [{ ...amd, clock: 2400.2, temperature: 51.7 }, other]);
    });
    expect(seen).toEqual({ rendered: [], mutations: 0 });
    const changed = await changes(() => answer(GPU_READINGS_COMMAND, [{ ...amd, fan_speed: 1500 }]));
    expect(changed.mutations).toBeGreaterThan(0);
  });
});

describe('ProcessorPanel', () => {
  it('draws the clock against 5000 MHz and shows no fan until the processor readings come', () => {
    mount(<ProcessorPanel load={5} clockMhz={2350} />);
    expect(rowTexts().slice(1)).toEqual([['2350MHz', '47%'], N_A]);
  });

  it.each([
    ['the maximum clock and a fan without a maximum', cpuReadings({ max_clock: 4700, fan_speed: 1150 }), [['2350MHz', '50%'], ['1150RPM', '0%']]],
    ['a fan against its maximum, no maximum clock', cpuReadings({ fan_speed: 1150.4, fan_max_speed: 2300 }), [['2350MHz', '47%'], ['1150RPM', '50%']]],
    ['a stopped fan', cpuReadings({ max_clock: 2350, fan_speed: 0, fan_max_speed: 2300 }), [['2350MHz', '100%'], ['0RPM', '0%']]],
    ['nothing reported', cpuReadings(), [['2350MHz', '47%'], N_A]],
  ])('%s', async (_, record, rows) => {
    mount(<ProcessorPanel load={5} clockMhz={2350} />);
    await answer(CPU_READINGS_COMMAND, record);
    expect(rowTexts().slice(1)).toEqual(rows);
  });

  it('keeps N/A for the clock while the processor has none, whatever its maximum', async () => {
    mount(<ProcessorPanel load={5} clockMhz={null} />);
    await answer(CPU_READINGS_COMMAND, cpuReadings({ max_clock: 4700 }));
    expect(rowTexts()[1]).toEqual(N_A);
  });

  it('logs a failure and leaves the fan N/A and the clock on 5000 MHz', async () => {
    mount(<ProcessorPanel load={5} clockMhz={2350} />);
    await answer(CPU_READINGS_COMMAND, undefined);
    advance(1000);
    await page.host.refuse(CPU_READINGS_COMMAND, 'command cpu_readings not found');
    expect(consoleError).toHaveBeenCalledExactlyOnceWith(CPU_READINGS_LOG, 'command cpu_readings not found');
    expect(rowTexts().slice(1)).toEqual([['2350MHz', '47%'], N_A]);
  });

  it('renders nothing for an unchanged answer', async () => {
    mount(<ProcessorPanel load={5} clockMhz={2350} />);
    const record = cpuReadings({ max_clock: 4700, fan_speed: 1150 });
    await answer(CPU_READINGS_COMMAND, record);
    const seen = await changes(async () => {
      await answer(CPU_READINGS_COMMAND, structuredClone(record));
      await answer(CPU_READINGS_COMMAND, { ...record, fan_speed: 1150.3 });
    });
    expect(seen).toEqual({ rendered: [], mutations: 0 });
  });
});
