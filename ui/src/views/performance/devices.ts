// The devices of "Rendimiento": which ones the machine has (the history's keys and the
// host's "devices" answer), in the list's order, each with its graphs and the leading
// processes of its figure.
import { COLOURS, PROCESSOR, perCpu, type GraphDef } from './graphs';
import { known, type EngineName, type HistorySample, type LeaderKind } from './history';
import { GIB, MIB, figureText, type FigureKind } from './scale';

export const DEVICES_COMMAND = 'plugin:system-info|devices';
export const DEVICES_LOG = 'Error fetching the devices:';

/** The host's "devices" answer; every figure the machine does not report is null. */
export interface DevicesAnswer {
  cpu?: {
    name?: string | null;
    frequency_mhz?: number | null;
    processes?: number | null;
    threads?: number | null;
    uptime?: number | null;
    logical?: number | null;
  };
  memory?: Partial<Record<'total' | 'used' | 'available' | 'cached' | 'buffers' | 'shared' | 'swap_total' | 'swap_used', number | null>>;
  disks?: DiskInfo[];
  networks?: NetworkInfo[];
  gpus?: GpuInfo[];
}

export interface DiskInfo {
  name: string;
  model?: string | null;
  size?: number | null;
  kind?: 'NVMe' | 'SSD' | 'HDD' | 'removable' | null;
  volumes?: { mount: string; size?: number | null; used?: number | null }[];
}

export interface NetworkInfo {
  name: string;
  kind?: 'wired' | 'wireless' | 'virtual' | null;
  mac?: string | null;
  speed_mbps?: number | null;
  ipv4?: string[];
  ipv6?: string[];
}

export interface GpuInfo {
  key: string;
  name?: string | null;
  clock_mhz?: number | null;
  temperature?: number | null;
  power_w?: number | null;
  fan?: number | null;
  memory_total?: number | null;
}

export type DeviceKind = 'cpu' | 'memory' | 'disk' | 'network' | 'gpu' | 'temperature';

export interface Device {
  /** Unique in the list: the kind and the host's name ("disk:nvme0n1"). */
  key: string;
  kind: DeviceKind;
  /** The host's name of the device ("nvme0n1", "card0"); empty for the processor, memory and temperature. */
  name: string;
  label: string;
}

/** An adapter's label begins so; its name follows. */
export const GPU_LABEL = 'Tarjeta gráfica';

/** The key the host sums the devices past its first 16 under. */
export const OTHER = 'other';

const byName = (a: string, b: string) =>
  a === OTHER ? 1 : b === OTHER ? -1 : a.localeCompare(b, 'en', { numeric: true });

function namesOf(samples: readonly HistorySample[], part: 'disks' | 'networks' | 'gpus', listed: readonly string[]): string[] {
  const names = new Set(listed);
  for (const sample of samples) {
    const devices = sample[part];
    if (devices && typeof devices === 'object') for (const name of Object.keys(devices)) names.add(name);
  }
  return [...names].sort(byName);
}

const listedNames = <T>(list: T[] | undefined, name: (item: T) => unknown): string[] =>
  Array.isArray(list) ? list.map(name).filter((n): n is string => typeof n === 'string' && n !== '') : [];

/** The adapter's name as the host gives it, else its key. */
export function gpuName(key: string, devices: DevicesAnswer | null): string {
  const name = devices?.gpus?.find((gpu) => gpu?.key === key)?.name;
  return typeof name === 'string' && name.trim() !== '' ? name.trim() : key;
}

/**
 * Every device, in the list's order: the processor, memory, each disk, each interface,
 * each adapter, the temperature. A device is listed while the held samples or the
 * host's answer name it: one that left stays with its line ended until its last second
 * leaves the window.
 */
export function deviceList(samples: readonly HistorySample[], devices: DevicesAnswer | null): Device[] {
  return listOf(
    namesOf(samples, 'disks', listedNames(devices?.disks, (d) => d?.name)),
    namesOf(samples, 'networks', listedNames(devices?.networks, (n) => n?.name)),
    namesOf(samples, 'gpus', listedNames(devices?.gpus, (g) => g?.key)),
    devices,
  );
}

type Part = 'disks' | 'networks' | 'gpus';

/**
 * The devices the held samples name, kept as samples come: each new sample is read once,
 * and a name goes when the last sample naming it leaves. `list` is `deviceList` of the
 * same samples, the same list (by identity) while it does not change.
 */
export class DeviceIndex {
  private readonly last: Record<Part, Map<string, number>> = { disks: new Map(), networks: new Map(), gpus: new Map() };
  private newest = -1;
  private held: { key: string; list: Device[] } | undefined;

  list(samples: readonly HistorySample[], devices: DevicesAnswer | null): Device[] {
    this.take(samples);
    const names = (part: Part, listed: string[]) => {
      const set = new Set(listed);
      for (const name of this.last[part].keys()) set.add(name);
      return [...set].sort(byName);
    };
    const disks = names('disks', listedNames(devices?.disks, (d) => d?.name));
    const networks = names('networks', listedNames(devices?.networks, (n) => n?.name));
    const gpus = names('gpus', listedNames(devices?.gpus, (g) => g?.key));
    const key = `${disks.join()}|${networks.join()}|${gpus.map((g) => `${g}=${gpuName(g, devices)}`).join()}`;
    if (this.held?.key !== key) this.held = { key, list: listOf(disks, networks, gpus, devices) };
    return this.held.list;
  }

  private take(samples: readonly HistorySample[]): void {
    const newest = samples[samples.length - 1];
    if (!newest) return;
    if (newest.seq < this.newest) {
      (Object.keys(this.last) as Part[]).forEach((part) => this.last[part].clear());
      this.newest = -1;
    }
    let from = samples.length;
    while (from > 0 && samples[from - 1].seq > this.newest) from--;
    for (let i = from; i < samples.length; i++) {
      const sample = samples[i];
      for (const part of ['disks', 'networks', 'gpus'] as Part[]) {
        const named = sample[part];
        if (named && typeof named === 'object') for (const name of Object.keys(named)) this.last[part].set(name, sample.seq);
      }
    }
    this.newest = newest.seq;
    const oldest = samples[0].seq;
    for (const part of Object.values(this.last)) for (const [name, seq] of part) if (seq < oldest) part.delete(name);
  }
}

function listOf(disks: string[], networks: string[], gpus: string[], devices: DevicesAnswer | null): Device[] {
  return [
    { key: 'cpu', kind: 'cpu', name: '', label: 'Procesador' },
    { key: 'memory', kind: 'memory', name: '', label: 'Memoria' },
    ...disks.map((name): Device => ({ key: `disk:${name}`, kind: 'disk', name, label: name === OTHER ? 'Otros discos' : `Disco ${name}` })),
    ...networks.map(
      (name): Device => ({ key: `network:${name}`, kind: 'network', name, label: name === OTHER ? 'Otras interfaces' : `Red ${name}` }),
    ),
    ...gpus.map((name): Device => ({ key: `gpu:${name}`, kind: 'gpu', name, label: `${GPU_LABEL} ${gpuName(name, devices)}` })),
    { key: 'temperature', kind: 'temperature', name: '', label: 'Temperatura' },
  ];
}

/** Whose processes lead each kind's figure; none for the interfaces and the temperature. */
export const LEADERS_OF: Record<DeviceKind, LeaderKind | null> = {
  cpu: 'cpu',
  memory: 'memory',
  disk: 'disk',
  network: null,
  gpu: 'gpu',
  temperature: null,
};

/** The engines an adapter may report, in the order they are drawn, with their names. */
export const ENGINES: [EngineName, string][] = [
  ['render', 'Render'],
  ['compute', 'Cálculo'],
  ['copy', 'Copia'],
  ['video_decode', 'Decodificación'],
  ['video_encode', 'Codificación'],
];
const ENGINE_COLOURS = [COLOURS.blue, COLOURS.teal, COLOURS.violet, COLOURS.amber, COLOURS.lightBlue];

const disk = (s: HistorySample, name: string) => s.disks?.[name];
const network = (s: HistorySample, name: string) => s.networks?.[name];
const gpu = (s: HistorySample, name: string) => s.gpus?.[name];
const idOf = (entry: { id?: unknown } | undefined) => known(entry?.id);

export const MEMORY_GRAPH: GraphDef = {
  id: 'memory',
  title: 'Memoria',
  left: 'bytes',
  series: [
    { name: 'En uso', colour: COLOURS.blue, value: (s) => known(s.memory?.used) },
    { name: 'En caché', colour: COLOURS.teal, value: (s) => known(s.memory?.cached) },
    { name: 'Intercambio', colour: COLOURS.violet, value: (s) => ((known(s.swap?.total) ?? 0) > 0 ? known(s.swap?.used) : null) },
  ],
  leftTop: (window) => {
    const last = window[window.length - 1];
    return Math.max(known(last?.memory?.total) ?? 0, known(last?.swap?.total) ?? 0);
  },
};

export const TEMPERATURE_GRAPH: GraphDef = {
  id: 'temperature',
  title: 'Temperatura',
  left: 'celsius',
  series: [{ name: 'CPU', colour: COLOURS.amber, value: (s) => known(s.temperature) }],
};

const logicalGraphs: GraphDef[] = [];

/** One logical processor's share, for its small graph (the same definition each second). */
export function logicalGraph(cpu: number): GraphDef {
  return (logicalGraphs[cpu] ??= {
    id: `cpu${cpu}`,
    title: `CPU ${cpu}`,
    left: 'percent',
    series: [{ name: `CPU ${cpu}`, colour: COLOURS.blue, value: (s) => perCpu(s)[cpu] ?? null }],
  });
}

/** The graphs of a device's page, the first the large one with the cursor. */
export interface DeviceGraphs {
  main: GraphDef;
  /** The one series the list's small graph draws. */
  spark: GraphDef;
  /** More graphs on the page, each sharing the cursor. */
  more: GraphDef[];
}

function graphsOf(device: Device, engines: readonly EngineName[]): DeviceGraphs {
  const { name, label } = device;
  switch (device.kind) {
    case 'cpu':
      return { main: PROCESSOR, spark: PROCESSOR, more: [] };
    case 'memory':
      return { main: MEMORY_GRAPH, spark: { ...MEMORY_GRAPH, series: MEMORY_GRAPH.series.slice(0, 1) }, more: [] };
    case 'disk': {
      const lineId = (s: HistorySample) => idOf(disk(s, name));
      const busy: GraphDef = {
        id: `busy:${name}`,
        title: 'Actividad',
        left: 'percent',
        series: [{ name: 'Actividad', colour: COLOURS.teal, value: (s) => known(disk(s, name)?.busy) }],
        lineId,
      };
      return {
        main: {
          id: device.key,
          title: label,
          left: 'rate',
          series: [
            { name: 'Lectura', colour: COLOURS.blue, value: (s) => known(disk(s, name)?.read) },
            { name: 'Escritura', colour: COLOURS.amber, value: (s) => known(disk(s, name)?.written) },
          ],
          lineId,
        },
        spark: busy,
        more: [busy],
      };
    }
    case 'network': {
      const main: GraphDef = {
        id: device.key,
        title: label,
        left: 'rate',
        series: [
          { name: 'Recibido', colour: COLOURS.blue, value: (s) => known(network(s, name)?.received) },
          { name: 'Enviado', colour: COLOURS.teal, value: (s) => known(network(s, name)?.sent) },
        ],
        lineId: (s) => idOf(network(s, name)),
      };
      return { main, spark: main, more: [] };
    }
    case 'gpu': {
      const lineId = (s: HistorySample) => idOf(gpu(s, name));
      const main: GraphDef = {
        id: device.key,
        title: label,
        left: 'percent',
        right: 'bytes',
        series: [
          { name: 'Carga', colour: COLOURS.blue, value: (s) => known(gpu(s, name)?.usage) },
          { name: 'Memoria', colour: COLOURS.violet, right: true, value: (s) => known(gpu(s, name)?.memory_used) },
        ],
        lineId,
      };
      const more: GraphDef[] = engines.length
        ? [
            {
              id: `engines:${name}`,
              title: 'Motores',
              left: 'percent',
              series: ENGINES.filter(([engine]) => engines.includes(engine)).map(([engine, text]) => ({
                name: text,
                colour: ENGINE_COLOURS[ENGINES.findIndex(([e]) => e === engine)],
                value: (s: HistorySample) => known(gpu(s, name)?.engines?.[engine]),
              })),
              lineId,
            },
          ]
        : [];
      return { main, spark: { ...main, series: main.series.slice(0, 1), right: undefined }, more };
    }
    case 'temperature':
      return { main: TEMPERATURE_GRAPH, spark: TEMPERATURE_GRAPH, more: [] };
  }
}

/** The engines any held sample reports for adapter `name`, in drawing order. */
export function enginesOf(samples: readonly HistorySample[], name: string): EngineName[] {
  const seen = new Set<string>();
  for (const sample of samples) {
    const engines = sample.gpus?.[name]?.engines;
    if (engines && typeof engines === 'object') for (const engine of Object.keys(engines)) seen.add(engine);
  }
  return ENGINES.map(([engine]) => engine).filter((engine) => seen.has(engine));
}

/**
 * `enginesOf` kept as samples come: each new sample read once, an engine dropped when
 * the last sample reporting it leaves. The same list (by identity) while it holds.
 */
export class EngineIndex {
  private readonly last = new Map<string, number>();
  private newest = -1;
  private held: EngineName[] = [];

  constructor(private readonly name: string) {}

  engines(samples: readonly HistorySample[]): EngineName[] {
    const newest = samples[samples.length - 1];
    if (!newest) return this.held;
    if (newest.seq < this.newest) {
      this.last.clear();
      this.newest = -1;
    }
    let from = samples.length;
    while (from > 0 && samples[from - 1].seq > this.newest) from--;
    let changed = false;
    for (let i = from; i < samples.length; i++) {
      const engines = samples[i].gpus?.[this.name]?.engines;
      if (!engines || typeof engines !== 'object') continue;
      for (const engine of Object.keys(engines)) {
        if (!this.last.has(engine)) changed = true;
        this.last.set(engine, samples[i].seq);
      }
    }
    this.newest = newest.seq;
    for (const [engine, seq] of this.last) {
      if (seq < samples[0].seq) {
        this.last.delete(engine);
        changed = true;
      }
    }
    if (changed) this.held = ENGINES.map(([engine]) => engine).filter((engine) => this.last.has(engine));
    return this.held;
  }
}

// The same definitions for the same device, so that the graphs' frames are held between seconds.
const made = new Map<string, DeviceGraphs>();

export function deviceGraphs(device: Device, engines: readonly EngineName[] = []): DeviceGraphs {
  const key = `${device.key}\u0000${device.label}\u0000${engines.join()}`;
  let graphs = made.get(key);
  if (!graphs) {
    if (made.size > 256) made.clear();
    graphs = graphsOf(device, engines);
    made.set(key, graphs);
  }
  return graphs;
}

// Figures as the device pages write them: the number, a space, the unit; "N/A" for none.

/** "87 %", "4.0 GB", "12 KB/s", "62 °C"; "N/A" where the machine gave no figure. */
export function spaced(kind: FigureKind, value: number | null | undefined): string {
  return figureText(kind, value ?? null).replace(/^(-?[\d.]+)(?=\D)/, '$1 ');
}

/** A size: "512 MB" below a gigabyte, "1.2 GB" from there, "1.5 TB" from a terabyte. */
export function sizeText(bytes: number | null | undefined): string {
  const value = known(bytes);
  if (value === null) return 'N/A';
  if (value >= 1024 * GIB) return `${(value / (1024 * GIB)).toFixed(1)} TB`;
  if (value >= GIB) return `${(value / GIB).toFixed(1)} GB`;
  return `${Math.round(value / MIB)} MB`;
}

/** A whole number with its unit ("3200 MHz"), or "N/A". */
export function unitText(value: number | null | undefined, unit: string, decimals = 0): string {
  const figure = known(value);
  return figure === null ? 'N/A' : `${figure.toFixed(decimals)} ${unit}`;
}

/** A leading process's figure in its kind's units. */
export function leaderValueText(kind: LeaderKind, value: unknown): string {
  const figure = known(value);
  switch (kind) {
    case 'cpu':
    case 'gpu':
      return spaced('percent', figure);
    case 'memory':
      return sizeText(figure);
    case 'disk':
      return spaced('rate', figure);
  }
}

/** "2 h 14 min" since boot; "3 d 2 h" past a day; "N/A" when unknown. */
export function uptimeText(seconds: number | null | undefined): string {
  const value = known(seconds);
  if (value === null || value < 0) return 'N/A';
  const minutes = Math.floor(value / 60);
  const hours = Math.floor(minutes / 60);
  const days = Math.floor(hours / 24);
  if (days > 0) return `${days} d ${hours % 24} h`;
  if (hours > 0) return `${hours} h ${minutes % 60} min`;
  return `${minutes} min`;
}

export const DISK_KINDS: Record<string, string> = { NVMe: 'NVMe', SSD: 'SSD', HDD: 'Disco duro', removable: 'Extraíble' };
export const NETWORK_KINDS: Record<string, string> = { wired: 'Cableada', wireless: 'Inalámbrica', virtual: 'Virtual' };

/** One part of the memory bar: its share of the machine's RAM, 0–1. */
export interface BarPart {
  name: string;
  colour: string;
  bytes: number | null;
  share: number;
}

/**
 * The RAM as one bar: in use, then buffers, then cache, the rest free. The parts never
 * add up past the whole (the host's "used" may already count some of the cache): each
 * takes at most what the ones before it left. An unknown part takes no room and reads
 * N/A, and so does the free part then; with no total the bar is empty.
 */
export function memoryBar(memory: DevicesAnswer['memory'] | undefined): BarPart[] {
  const total = known(memory?.total);
  let left = total !== null && total > 0 ? total : 0;
  const part = (name: string, colour: string, value: unknown): BarPart => {
    const bytes = known(value);
    const taken = bytes === null || left <= 0 ? 0 : Math.min(Math.max(bytes, 0), left);
    left -= taken;
    return { name, colour, bytes, share: total ? taken / total : 0 };
  };
  const parts = [
    part('En uso', COLOURS.blue, memory?.used),
    part('Búferes', COLOURS.amber, memory?.buffers),
    part('En caché', COLOURS.teal, memory?.cached),
  ];
  // Free is what the parts leave, known only when each of them is.
  const free = total !== null && total > 0 && parts.every((p) => p.bytes !== null) ? left : null;
  return [...parts, { name: 'Libre', colour: '#3a3a3a', bytes: free, share: free !== null && total ? free / total : 0 }];
}
