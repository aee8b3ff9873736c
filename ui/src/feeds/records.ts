// The host's records as the page receives them. Answers are taken as they come: nothing
// here is checked at run time.

export type DiskType = 'HDD' | 'SSD' | { Unknown: number };

export type ProcessState =
  | 'Idle'
  | 'Run'
  | 'Sleep'
  | 'Stop'
  | 'Zombie'
  | 'Tracing'
  | 'Dead'
  | 'Wakekill'
  | 'Waking'
  | 'Parked'
  | 'LockBlocked'
  | 'UninterruptibleDiskSleep'
  | { Unknown: number };

export interface ProcessorEntry {
  name: string;
  /** MHz; 0 when it could not be read. */
  frequency: number;
  /** Percent busy. */
  cpu_usage: number;
  vendor_id: string;
  brand: string;
}

export interface ProcessorReport {
  cpus: ProcessorEntry[];
  cpu_count: number;
}

export interface DiskEntry {
  kind: DiskType;
  name: string;
  file_system: string;
  mount_point: string;
  total_space: number;
  available_space: number;
  is_removable: boolean;
}

export interface NetworkEntry {
  interface_name: string;
  received: number;
  total_received: number;
  transmitted: number;
  total_transmitted: number;
  packets_received: number;
  total_packets_received: number;
  packets_transmitted: number;
  total_packets_transmitted: number;
  errors_on_received: number;
  total_errors_on_received: number;
  errors_on_transmitted: number;
  total_errors_on_transmitted: number;
  mac_address: number[];
  mac_address_str: string;
}

export interface SensorEntry {
  temperature: number;
  max: number;
  critical: number | null;
  label: string;
}

/** Every count is null where the host cannot read them (another user's process). */
export interface ProcessIo {
  total_written_bytes: number | null;
  /** Bytes written since the host's previous reading of the processes. */
  written_bytes: number | null;
  total_read_bytes: number | null;
  /** Bytes read since the host's previous reading of the processes. */
  read_bytes: number | null;
}

export interface ProcessEntry {
  name: string;
  cmd: string[];
  exe: string | null;
  pid: number;
  environ: string[];
  cwd: string | null;
  root: string | null;
  /** Resident memory, bytes. */
  memory: number;
  virtual_memory: number;
  parent: number | null;
  status: ProcessState;
  start_time: number;
  run_time: number;
  /** Percent of one logical processor. */
  cpu_usage: number;
  disk_usage: ProcessIo;
  user_id: string | null;
  effective_user_id: string | null;
  group_id: string | null;
  effective_group_id: string | null;
  session_id: number | null;
}

/** One row of "top_processes": the keys of a process record a table shows, and its GPU use. */
export type ProcessSummary = Pick<ProcessEntry, 'name' | 'pid' | 'memory' | 'cpu_usage' | 'disk_usage'> & {
  /** Percent of one adapter's busiest engine over the last second; null where no driver tells. */
  gpu_usage: number | null;
  /** Bytes of video memory held; null where unknown. */
  gpu_memory: number | null;
};

export interface SystemReport {
  hostname: string | null;
  kernel_version: string | null;
  os_version: string | null;
  name: string | null;
  total_memory: number;
  used_memory: number;
  total_swap: number;
  used_swap: number;
  cpus: ProcessorEntry[];
  cpu_count: number;
  disks: DiskEntry[];
  networks: NetworkEntry[];
  components: SensorEntry[];
  processes: ProcessEntry[];
}

/** One display adapter as "gpu_info" answers it; null where the hardware reports nothing. */
export interface GpuAdapter {
  name: string;
  vendor: string | null;
  driver: string | null;
  pci_slot: string;
  boot_display: boolean;
  /** The adapter the graphics panel shows; exactly one of a non-empty list. */
  primary: boolean;
  /** Percent busy, 0..100. */
  load: number | null;
  /** Core clock and its maximum, MHz. */
  clock: number | null;
  max_clock: number | null;
  /** Bytes. */
  memory_used: number | null;
  memory_total: number | null;
  /** °C. */
  temperature: number | null;
  /** RPM. */
  fan_speed: number | null;
  fan_max_speed: number | null;
  /** Percent of full speed, given only where the RPM is not. */
  fan_percent: number | null;
  /** Watts. */
  power: number | null;
}

/** The processor's figures beyond the snapshot, as "cpu_readings" answers them. */
export interface CpuReadings {
  /** MHz. */
  max_clock: number | null;
  /** RPM. */
  fan_speed: number | null;
  fan_max_speed: number | null;
}
