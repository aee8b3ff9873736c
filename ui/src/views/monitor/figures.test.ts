import { describe, expect, it } from 'vitest';
import { process, processorReport, systemReport } from '../../test/records';
import type { ProcessorReport } from '../../feeds/records';
import { clockReading, processRow, processRows, processorFigures, temperatureReading, topProcesses } from './figures';

const MB = 1024 * 1024;

describe('processorFigures', () => {
  it.each([
    ['no record yet', undefined, [0, null]],
    ['12.5 rounds up', processorReport({ cpu_usage: 12.5 }), [13, 2494]],
    ['0.4 rounds down', processorReport({ cpu_usage: 0.4 }), [0, 2494]],
    ['above 100 kept', processorReport({ cpu_usage: 140 }), [140, 2494]],
    ['first entry, not an average', processorReport({ cpu_usage: 10 }, { cpu_usage: 90 }), [10, 2494]],
    ['an empty list', { cpus: [], cpu_count: 0 }, [0, null]],
    ['usage null (not finite)', { cpus: [{ ...processorReport({}).cpus[0], cpu_usage: null }], cpu_count: 1 }, [0, 2494]],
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
});

describe('topProcesses', () => {
  const names = (list: ReturnType<typeof topProcesses>) => list.map((p) => p.name);

  it.each([
    ['by memory, highest first', [['a', 1, 0], ['b', 3, 0], ['c', 2, 0], ['d', 0, 50]], ['b', 'c', 'a']],
    ['equal memory: higher cpu first', [['a', 5, 1], ['b', 5, 9], ['c', 1, 0]], ['b', 'a', 'c']],
    ['both equal: list order', [['a', 5, 2], ['b', 5, 2], ['c', 5, 2], ['d', 5, 2]], ['a', 'b', 'c']],
    ['fewer than three', [['a', 1, 0], ['b', 2, 0]], ['b', 'a']],
    ['none', [], []],
  ] as [string, [string, number, number][], string[]][])('%s', (_, rows, expected) => {
    const processes = rows.map(([name, memory, cpu_usage]) => process({ name, memory, cpu_usage }));
    const before = names(processes);
    expect(names(topProcesses(processes))).toEqual(expected);
    expect(names(processes)).toEqual(before);
  });
});

describe('process rows', () => {
  it.each([
    ['units and rounding', { name: 'svchost.exe', memory: 300 * MB + MB / 2, cpu_usage: 0.5, written: 10 * 1024, read: 1536 }, 1000,
      ['Svchost.exe', '1%', '301MB', '10KB/s', '2KB/s']],
    ['rates are per second over the span', { name: 'x', memory: MB, written: 4096, read: 1024 }, 2000, ['X', '0%', '1MB', '2KB/s', '1KB/s']],
    ['an empty name', { name: '', memory: 0 }, 1000, ['', '0%', '0MB', '0KB/s', '0KB/s']],
    ['ß grows', { name: 'ßd' }, 1000, ['SSd', '0%', '0MB', '0KB/s', '0KB/s']],
    ['no span: rates unknown', { name: 'y' }, undefined, ['Y', '0%', '0MB', 'N/A', 'N/A']],
  ] as const)('%s', (_, figures, span, row) => {
    expect(processRow(process(figures), span)).toEqual(row);
  });

  it('are the top three of a snapshot, none before one', () => {
    const sys = systemReport({
      processes: [1, 5, 3, 4].map((m, pid) => process({ name: `p${pid}`, memory: m * MB, pid })),
    });
    expect(processRows(sys, 1000).map((row) => row[0])).toEqual(['P1', 'P3', 'P2']);
    expect(processRows(undefined, undefined)).toEqual([]);
  });
});
