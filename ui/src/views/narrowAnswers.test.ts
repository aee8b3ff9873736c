import { describe, expect, it } from 'vitest';
import type { DiskEntry, ProcessorReport, ProcessSummary, SystemReport } from '../feeds/records';
import { memoryTotalText, NO_DISKS, storageTotalText } from '../feeds/totals';
import hostAnswers from '../test/hostAnswers.json';
import { summaryRows } from './monitor/figures';
import { brandOf, nameOf } from './SpecsView';

/** The host's real answers on the fixture machines (ui/scripts/host-answers.sh writes them). */
interface MachineAnswers {
  all_sys_info: SystemReport;
  top_processes: ProcessSummary[];
  cpu_info: ProcessorReport;
  name: string | null;
  memory_info: { total_memory: number };
  disks: DiskEntry[];
}
const answers = hostAnswers as unknown as Record<string, MachineAnswers>;

/** What each view shows on each machine, read off the fixture files. */
const shown: Record<
  string,
  { rows: string[][]; rowsOverOneSecond: string[][]; brand: string; name: string; memory: string; storage: { text: string } | { error: string } }
> = {
  'intel-laptop': {
    rows: [
      ['WebKitWebProcess', '0%', 'N/A', '200MB', 'N/A', 'N/A'],
      ['(a) b)', '1%', 'N/A', '100MB', 'N/A', 'N/A'],
      ['Systemd', '0%', 'N/A', '13MB', 'N/A', 'N/A'],
    ],
    rowsOverOneSecond: [
      ['WebKitWebProcess', '0%', 'N/A', '200MB', '0KB/s', '0KB/s'],
      // A first frame: no second's transfers yet.
      ['(a) b)', '1%', 'N/A', '100MB', '0KB/s', '0KB/s'],
      ['Systemd', '0%', 'N/A', '13MB', '0KB/s', '0KB/s'],
    ],
    brand: '11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz',
    name: 'Debian GNU/Linux',
    memory: '16',
    storage: { text: '530' },
  },
  'amd-desktop': {
    rows: [],
    rowsOverOneSecond: [],
    brand: 'AMD Ryzen 5 5600X 6-Core Processor',
    name: 'Arch Linux',
    memory: '31',
    storage: { text: '4140' },
  },
  'bare-container': {
    rows: [
      ['Sh', '0%', 'N/A', '1MB', 'N/A', 'N/A'],
      ['Sleep', '0%', 'N/A', '0MB', 'N/A', 'N/A'],
    ],
    rowsOverOneSecond: [
      ['Sh', '0%', 'N/A', '1MB', '0KB/s', '0KB/s'],
      ['Sleep', '0%', 'N/A', '0MB', '0KB/s', '0KB/s'],
    ],
    brand: 'AArch64 Processor rev 4 (aarch64)',
    name: '',
    memory: '2',
    storage: { error: NO_DISKS },
  },
  'intel-xe': { rows: [], rowsOverOneSecond: [], brand: '', name: '', memory: '0', storage: { error: NO_DISKS } },
};

describe('the views from the host’s narrow answers', () => {
  it('has an expectation for every machine the host answered for', () => {
    expect(Object.keys(shown).sort()).toEqual(Object.keys(answers).sort());
  });

  it.each(Object.keys(answers))('%s', (machine) => {
    const host = answers[machine];
    const want = shown[machine];
    expect(summaryRows(host.top_processes, undefined)).toEqual(want.rows);
    expect(summaryRows(host.top_processes, 1000)).toEqual(want.rowsOverOneSecond);
    expect(brandOf(host.cpu_info)).toBe(want.brand);
    expect(nameOf(host.name)).toBe(want.name);
    expect(memoryTotalText(host.memory_info.total_memory)).toBe(want.memory);
    expect(storageTotalText(host.disks)).toEqual(want.storage);
  });

  it('shows nothing before the first answer or from an answer that is not a list', () => {
    expect(summaryRows(undefined, 1000)).toEqual([]);
    expect(summaryRows(null as never, 1000)).toEqual([]);
    expect([brandOf(undefined), nameOf(undefined), nameOf(null)]).toEqual(['', '', '']);
  });
});
