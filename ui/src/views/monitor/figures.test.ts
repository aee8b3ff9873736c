import { describe, expect, it } from 'vitest';
import { GPU_MACHINES, cpuReadings, gpuAdapter, processorReport, summary } from '../../test/records';
import type { CpuReadings, GpuAdapter, ProcessorReport } from '../../feeds/records';
import {
  clockReading,
  displayAdapter,
  fanReading,
  graphicsFigures,
  processRow,
  processorFigures,
  processorReadings,
  summaryRows,
  temperatureReading,
} from './figures';

const MB = 1024 * 1024;

describe('processorFigures', () => {
  it.each([
    ['no record yet', undefined, [0, null]],
    ['12.5 rounds up', processorReport({ cpu_usage: 12.5 }), [13, 2494]],
    ['0.4 rounds down', processorReport({ cpu_usage: 0.4 }), [0, 2494]],
    ['above 100 kept', processorReport({ cpu_usage: 140 }), [140, 2494]],
    ['a single processor is the whole', processorReport({ cpu_usage: 37.4, frequency: 3100 }), [37, 3100]],
    ['the mean of every processor', processorReport({ cpu_usage: 10 }, { cpu_usage: 90 }, { cpu_usage: 35 }), [45, 2494]],
    // Fourteen of fifteen busy: the gauge shows the processor, not its first entry.
    ['one idle entry of fifteen', processorReport({ cpu_usage: 0 }, ...Array(14).fill({ cpu_usage: 100 })), [93, 2494]],
    ['the clock stays the first entry\'s', processorReport({ frequency: 800 }, { frequency: 4000 }), [0, 800]],
    ['an entry without a figure left out', processorReport({ cpu_usage: 80 }, { cpu_usage: null as never }, { cpu_usage: 40 }), [60, 2494]],
    ['an empty list', { cpus: [], cpu_count: 0 }, [0, null]],
    ['no figure known', processorReport({ cpu_usage: null as never }, { cpu_usage: NaN }), [0, 2494]],
    ['no list at all', { cpu_count: 4 }, [0, null]],
    ['unknown clock', processorReport({ cpu_usage: 3, frequency: 0 }), [3, null]],
  ])('%s', (_, cpu, figures) => {
    expect(processorFigures(cpu as ProcessorReport | undefined)).toEqual(figures);
  });
});

describe('readings', () => {
  it.each([
    [null, ['N/A', 0]],
    [47.4, ['47°C', 47]],
    [47.5, ['48°C', 48]],
    [104, ['104°C', 100]],
    [-5, ['-5°C', 0]],
    [NaN, ['N/A', 0]],
  ])('temperature %s → %j', (celsius, reading) => {
    expect(temperatureReading(celsius)).toEqual(reading);
  });

  it.each([
    [null, ['N/A', 0]],
    [2494, ['2494MHz', 50]],
    [5000, ['5000MHz', 100]],
    [6200, ['6200MHz', 100]],
  ])('clock %s → %j', (clock, reading) => {
    expect(clockReading(clock)).toEqual(reading);
  });

  it.each([
    [2400, 2622, ['2400MHz', 92]],
    [3000, 4700, ['3000MHz', 64]],
    [1410.5, 2100, ['1411MHz', 67]],
    [4900, 4700, ['4900MHz', 100]],
    [2400, null, ['2400MHz', 0]],
    [2400, 0, ['2400MHz', 0]],
    [null, 2622, ['N/A', 0]],
  ])('clock %s against a maximum of %s → %j', (clock, max, reading) => {
    expect(clockReading(clock, max)).toEqual(reading);
  });

  it.each([
    [1200, 3300, null, ['1200RPM', 36]],
    [1150.4, null, null, ['1150RPM', 0]],
    [0, 3300, null, ['0RPM', 0]],
    [4000, 3300, null, ['4000RPM', 100]],
    [1200, 3300, 45, ['1200RPM', 36]],
    [null, null, 45, ['45%', 45]],
    [null, 3300, 0, ['0%', 0]],
    [null, null, null, ['N/A', 0]],
    [NaN, null, null, ['N/A', 0]],
  ])('fan %s RPM of %s, %s %% → %j', (rpm, max, percent, reading) => {
    expect(fanReading(rpm, max, percent)).toEqual(reading);
  });
});

describe('processorReadings', () => {
  it.each([
    ['no answer yet', undefined, [null, ['N/A', 0]]],
    ['nothing reported', cpuReadings(), [null, ['N/A', 0]]],
    ['clock and fan without a maximum', cpuReadings({ max_clock: 4700, fan_speed: 1150 }), [4700, ['1150RPM', 0]]],
    ['fan against its maximum', cpuReadings({ fan_speed: 1150, fan_max_speed: 2300 }), [null, ['1150RPM', 50]]],
    ['a zero maximum clock is none', cpuReadings({ max_clock: 0 }), [null, ['N/A', 0]]],
    ['figures of the wrong kind are none', { max_clock: '4700', fan_speed: {}, fan_max_speed: null }, [null, ['N/A', 0]]],
  ])('%s', (_, readings, figures) => {
    expect(processorReadings(readings as CpuReadings | undefined)).toEqual(figures);
  });
});

describe('displayAdapter', () => {
  const named = (...adapters: [string, number | null, boolean?, boolean?][]) =>
    adapters.map(([name, load, primary = false, boot_display = false]) => gpuAdapter({ name, load, primary, boot_display }));

  it.each([
    ['the one the host marks, even when idle', named(['a', 90], ['shown', 0, true]), 'shown'],
    ['not the boot display the host did not mark', named(['boot', 10, false, true], ['shown', 20, true]), 'shown'],
    ['not the busiest', named(['a', 10], ['b', 60], ['shown', 30, true]), 'shown'],
    ['none marked: none', named(['a', 20, false, true], ['b', 20]), undefined],
    ['an empty list: none', [], undefined],
  ] as [string, GpuAdapter[], string | undefined][])('%s', (_, adapters, name) => {
    expect(displayAdapter(adapters)?.name).toBe(name);
  });

  it('stays with the marked adapter whatever the loads do from one answer to the next', () => {
    const shown = [0, 100, 3, 77].map((load) =>
      displayAdapter(named(['other', 100 - load], ['shown', load, true]))?.name);
    expect(shown).toEqual(['shown', 'shown', 'shown', 'shown']);
  });
});

describe('graphicsFigures', () => {
  const EMPTY = ['N/A', 0];
  it.each([
    ['all figures', GPU_MACHINES.amdDesktop, [['37%', 37], ['52°C', 52], ['2400MHz', 92], ['1200RPM', 36]]],
    ['load and clocks only', GPU_MACHINES.intelLaptop, [['4%', 4], EMPTY, ['300MHz', 23], EMPTY]],
    ['a fan known only as a percentage', GPU_MACHINES.nvidiaPercent, [['12%', 12], ['48°C', 48], ['1411MHz', 67], ['45%', 45]]],
    ['two adapters, neither the boot display', GPU_MACHINES.twoNonBoot, [['81%', 81], ['70°C', 70], ['1800MHz', 100], EMPTY]],
    ['adapters the host marked none of', [gpuAdapter({ boot_display: true, load: 50 })], [EMPTY, EMPTY, EMPTY, EMPTY]],
    ['a clock without a maximum, a fan without one', [gpuAdapter({ primary: true, clock: 900, fan_speed: 800 })],
      [EMPTY, EMPTY, ['900MHz', 0], ['800RPM', 0]]],
    ['no adapter', GPU_MACHINES.none, [EMPTY, EMPTY, EMPTY, EMPTY]],
    ['no answer yet', undefined, [EMPTY, EMPTY, EMPTY, EMPTY]],
    ['an answer that is not a list', { load: 50 }, [EMPTY, EMPTY, EMPTY, EMPTY]],
    ['entries and figures of the wrong kind', [null, { ...gpuAdapter({ primary: true }), load: '50', temperature: true }],
      [EMPTY, EMPTY, EMPTY, EMPTY]],
  ])('%s', (_, adapters, figures) => {
    expect(graphicsFigures(adapters as GpuAdapter[] | undefined)).toEqual(figures);
  });
});

describe('process rows', () => {
  it.each([
    ['units and rounding', { name: 'svchost.exe', memory: 300 * MB + MB / 2, cpu_usage: 0.5, written: 10 * 1024, read: 1536, gpu_usage: 23.4 }, 1000,
      ['Svchost.exe', '1%', '23%', '301MB', '10KB/s', '2KB/s']],
    ['rates are per second over the span', { name: 'x', memory: MB, written: 4096, read: 1024, gpu_usage: 99.5 }, 2000,
      ['X', '0%', '100%', '1MB', '2KB/s', '1KB/s']],
    ['an idle GPU is 0 %, not N/A', { name: '', memory: 0, gpu_usage: 0 }, 1000, ['', '0%', '0%', '0MB', '0KB/s', '0KB/s']],
    ['ß grows; no driver tells the GPU share', { name: 'ßd' }, 1000, ['SSd', '0%', 'N/A', '0MB', '0KB/s', '0KB/s']],
    ['no span: rates unknown', { name: 'y', gpu_usage: 0.4 }, undefined, ['Y', '0%', '0%', '0MB', 'N/A', 'N/A']],
  ] as const)('%s', (_, figures, span, row) => {
    expect(processRow(summary(figures), span)).toEqual(row);
  });

  it("show another user's transfers, which the host cannot read (null), as N/A, not 0KB/s", () => {
    const unreadable = { ...summary({ name: 'z' }), disk_usage: { read_bytes: null, written_bytes: null, total_read_bytes: null, total_written_bytes: null } };
    expect(processRow(unreadable, 1000).slice(4)).toEqual(['N/A', 'N/A']);
  });

  it('show a GPU share of the wrong kind as N/A', () => {
    for (const gpu_usage of ['12', Number.NaN, Infinity, undefined]) {
      expect(processRow({ ...summary({ name: 'z' }), gpu_usage } as never, 1000)[2]).toBe('N/A');
    }
  });

  it("keep the host's order and show at most three, none before an answer", () => {
    // The host ranks: the page shows its answer as it came, even one no ranking would give.
    const host = [1, 5, 3, 4].map((m, pid) => summary({ name: `p${pid}`, memory: m * MB, pid }));
    expect(summaryRows(host, 1000).map((row) => row[0])).toEqual(['P0', 'P1', 'P2']);
    expect(summaryRows(undefined, undefined)).toEqual([]);
  });
});
