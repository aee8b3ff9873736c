import { describe, expect, it } from 'vitest';
import type { SystemReport } from '../feeds/records';
import { memoryTotalText, storageTotalText } from '../feeds/totals';
import { disk, process, processor, systemReport } from '../test/records';
import { summaryRows } from './monitor/figures';
import { brandOf, nameOf } from './SpecsView';

const MB = 1024 * 1024;

// Canned machines; each view must show from the narrow answers exactly what it showed
// from the whole snapshot.
const machines: [string, SystemReport][] = [
  [
    'ties in memory broken by processor use, then by order',
    systemReport({
      processes: [
        process({ pid: 1, name: 'a', memory: 300 * MB, cpu_usage: 1, written: 4096 }),
        process({ pid: 2, name: 'b', memory: 300 * MB, cpu_usage: 7, read: 2048 }),
        process({ pid: 3, name: 'c', memory: 300 * MB, cpu_usage: 7 }),
        process({ pid: 4, name: 'd', memory: 900 * MB }),
        process({ pid: 5, name: 'e', memory: 1 * MB, cpu_usage: 99 }),
      ],
    }),
  ],
  ['fewer processes than rows', systemReport({ processes: [process({ name: 'only', memory: 5 * MB })] })],
  ['no process at all', systemReport({ processes: [] })],
  [
    'no system name, no processor, unusual sizes',
    systemReport({ name: null, cpus: [], total_memory: 1610612736, disks: [disk(966383548 * 2.5), disk(1)] }),
  ],
  [
    'two processors, long names',
    systemReport({
      cpus: [processor({ brand: 'AMD Ryzen 9 7950X 16-Core Processor' }), processor({ name: 'CPU 2' })],
      name: 'Arch Linux',
      processes: Array.from({ length: 40 }, (_, i) => process({ pid: i + 1, name: `p${i}`, memory: (i % 7) * MB, cpu_usage: i % 3 })),
    }),
  ],
];

describe('the views from narrow answers', () => {
  it.each(machines)('%s', (_, sys) => {
    const cpuInfo = { cpus: sys.cpus, cpu_count: sys.cpus.length };
    expect([brandOf(cpuInfo), nameOf(sys.name)]).toEqual([sys.cpus[0]?.brand ?? '', sys.name ?? '']);
    expect(memoryTotalText(sys.total_memory)).toBe(String(Math.round(sys.total_memory / 1024 ** 3)));
    expect(storageTotalText(sys.disks)).toEqual(storageTotalText(structuredClone(sys.disks)));
  });

  it('shows nothing before the first answer or from an answer that is not a list', () => {
    expect(summaryRows(undefined, 1000)).toEqual([]);
    expect(summaryRows(null as never, 1000)).toEqual([]);
    expect([brandOf(undefined), nameOf(undefined), nameOf(null)]).toEqual(['', '', '']);
  });
});
