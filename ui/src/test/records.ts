import type { CpuReadings, DiskEntry, GpuAdapter, ProcessEntry, ProcessSummary, ProcessorEntry, ProcessorReport, SystemReport } from '../feeds/records';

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
    .map(({ name, pid, memory, cpu_usage, disk_usage }) => ({ name, pid, memory, cpu_usage, disk_usage, gpu_usage: null, gpu_memory: null }));
}

/** One row of a "top_processes" answer, with its GPU figures (none by default). */
export function summary({
  gpu_usage = null,
  gpu_memory = null,
  ...figures
}: ProcessFigures & { gpu_usage?: number | null; gpu_memory?: number | null }): ProcessSummary {
  const { name, pid, memory, cpu_usage, disk_usage } = process(figures);
  return { name, pid, memory, cpu_usage, disk_usage, gpu_usage, gpu_memory };
}

export function gpuAdapter(overrides: Partial<GpuAdapter> = {}): GpuAdapter {
  return {
    name: 'Adapter',
    vendor: null,
    driver: null,
    pci_slot: '0000:00:02.0',
    boot_display: false,
    primary: false,
    load: null,
    clock: null,
    max_clock: null,
    memory_used: null,
    memory_total: null,
    temperature: null,
    fan_speed: null,
    fan_max_speed: null,
    fan_percent: null,
    power: null,
    ...overrides,
  };
}

/** Canned "gpu_info" answers of a few kinds of machine. */
export const GPU_MACHINES = {
  // Every figure reported.
  amdDesktop: [
    gpuAdapter({
      name: 'Radeon RX 6700 XT',
      vendor: 'Advanced Micro Devices, Inc. [AMD/ATI]',
      driver: 'amdgpu',
      pci_slot: '0000:03:00.0',
      boot_display: true,
      primary: true,
      load: 37,
      clock: 2400,
      max_clock: 2622,
      memory_used: 1234567168,
      memory_total: 12868124672,
      temperature: 52,
      fan_speed: 1200,
      fan_max_speed: 3300,
      power: 45.5,
    }),
  ],
  // Load and clocks only: no fan, no temperature sensor.
  intelLaptop: [
    gpuAdapter({
      name: 'Iris Xe Graphics',
      vendor: 'Intel Corporation',
      driver: 'i915',
      boot_display: true,
      primary: true,
      load: 4.4,
      clock: 300,
      max_clock: 1300,
    }),
  ],
  // The management library gives the fan as a share of full speed, not RPM.
  nvidiaPercent: [
    gpuAdapter({
      name: 'GeForce RTX 3060',
      vendor: 'NVIDIA Corporation',
      driver: 'nvidia',
      pci_slot: '0000:01:00.0',
      boot_display: true,
      primary: true,
      load: 12,
      clock: 1410.5,
      max_clock: 2100,
      temperature: 47.6,
      fan_percent: 45,
    }),
  ],
  // Neither is the boot display: the host's choice is shown, however busy the other.
  twoNonBoot: [
    gpuAdapter({ name: 'Busy', pci_slot: '0000:01:00.0', load: 97, temperature: 90 }),
    gpuAdapter({ name: 'Shown', pci_slot: '0000:02:00.0', primary: true, load: 81, temperature: 70, clock: 1800, max_clock: 1800 }),
  ],
  none: [] as GpuAdapter[],
};

export function cpuReadings(overrides: Partial<CpuReadings> = {}): CpuReadings {
  return { max_clock: null, fan_speed: null, fan_max_speed: null, ...overrides };
}
