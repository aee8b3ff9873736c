import type { DiskEntry, ProcessEntry, ProcessSummary, ProcessorEntry, ProcessorReport, SystemReport } from '../feeds/records';

// Small canned records: every key present, figures chosen by the test.

export function processor(overrides: Partial<ProcessorEntry> = {}): ProcessorEntry {
  return {
    name: 'CPU 1',
    frequency: 2494,
    cpu_usage: 0,
    vendor_id: 'GenuineIntel',
    brand: 'Intel(R) Core(TM) i7-8565U CPU @ 1.80GHz',
    ...overrides,
  };
}

export function processorReport(...cpus: Partial<ProcessorEntry>[]): ProcessorReport {
  const entries = cpus.map((overrides, i) => processor({ name: `CPU ${i + 1}`, ...overrides }));
  return { cpus: entries, cpu_count: entries.length };
}

export function disk(total_space: number): DiskEntry {
  return {
    kind: 'SSD',
    name: '',
    file_system: 'ext4',
    mount_point: '/',
    total_space,
    available_space: 0,
    is_removable: false,
  };
}

export interface ProcessFigures {
  name?: string;
  memory?: number;
  cpu_usage?: number;
  written?: number;
  read?: number;
  pid?: number;
}

export function process({ name = 'proc', memory = 0, cpu_usage = 0, written = 0, read = 0, pid = 1 }: ProcessFigures): ProcessEntry {
  return {
    name,
    cmd: [],
    exe: null,
    pid,
    environ: [],
    cwd: null,
    root: null,
    memory,
    virtual_memory: memory * 4,
    parent: null,
    status: 'Run',
    start_time: 0,
    run_time: 0,
    cpu_usage,
    disk_usage: { total_written_bytes: written * 100, written_bytes: written, total_read_bytes: read * 100, read_bytes: read },
    user_id: null,
    effective_user_id: null,
    group_id: null,
    effective_group_id: null,
    session_id: null,
  };
}

export function systemReport(overrides: Partial<SystemReport> = {}): SystemReport {
  const cpus = overrides.cpus ?? [processor()];
  return {
    hostname: 'box',
    kernel_version: '6.1.0',
    os_version: '12',
    name: 'Debian GNU/Linux',
    total_memory: 17179869184,
    used_memory: 0,
    total_swap: 0,
    used_swap: 0,
    cpu_count: cpus.length,
    disks: [disk(512110190592)],
    networks: [],
    components: [],
    processes: [],
    ...overrides,
    cpus,
  };
}

/**
 * What the host answers to "top_processes" for this snapshot: its ranking (most memory,
 * then most processor use, then table order), cut to `count`, with the table's keys only.
 */
export function topProcessesAnswer(sys: SystemReport, count = 3): ProcessSummary[] {
  const usage = (p: ProcessEntry) => p.cpu_usage ?? 0;
  return [...sys.processes]
    .sort((a, b) => b.memory - a.memory || usage(b) - usage(a))
    .slice(0, count)
    .map(({ name, pid, memory, cpu_usage, disk_usage }) => ({ name, pid, memory, cpu_usage, disk_usage }));
}
