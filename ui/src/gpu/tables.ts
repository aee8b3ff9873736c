// Benchmark tables: which file a name lives in, and fetching it.

/** Width and height in device pixels, frame rate, device name. */
export type ScreenEntry = [number, number, number, string?];
/** Model name, model number, token text, (unused), screen entries. */
export type ModelEntry = [string, string, string, unknown, ScreenEntry[]];
export type LoadBenchmarks = (file: string) => Promise<ModelEntry[]>;

export const OUTDATED = 'GPU benchmark data is out of date. Please update to version 4x';

/** Thrown only for tables too old to read; every other table failure just drops a candidate. */
export class OutdatedTables extends Error {
  constructor() {
    super(OUTDATED);
  }
}

const DESKTOP_VENDORS = ['intel', 'apple', 'amd', 'radeon', 'nvidia', 'geforce', 'adreno'];
const MOBILE_VENDORS = ['adreno', 'apple', 'mali-t', 'mali', 'nvidia', 'powervr', 'samsung'];

/** The table file for a name, or undefined when no vendor word occurs in it. */
export const benchmarkFile = (name: string, isMobile: boolean, isIpad: boolean): string | undefined => {
  const vendor = (isMobile ? MOBILE_VENDORS : DESKTOP_VENDORS).find((v) => name.includes(v));
  return vendor && `${isMobile ? 'm' : 'd'}-${vendor}${isIpad ? '-ipad' : ''}.json`;
};

/** Splits off and checks the version text that heads every table file. */
const readTable = (data: unknown): ModelEntry[] => {
  if (!Array.isArray(data)) throw new TypeError('not a benchmark table');
  const [version, ...models] = data;
  const major = parseInt(String(version).split('.')[0], 10);
  if (Number.isNaN(major)) throw new TypeError('not a benchmark table');
  if (major < 4) throw new OutdatedTables();
  return models as ModelEntry[];
};

/** Fetches tables from `base`; with no base no request is ever made. */
export const fetchLoader =
  (base: string | undefined, get: typeof fetch = (...a) => fetch(...a)): LoadBenchmarks =>
  async (file) => {
    if (!base) throw new Error('no benchmark address');
    const res = await get(`${base}/${file}`);
    if (!res.ok) throw new Error(`HTTP ${res.status}`);
    return readTable(await res.json());
  };

/** One request per file for the life of the returned loader. */
export const sharedLoader = (load: LoadBenchmarks): LoadBenchmarks => {
  const pending = new Map<string, Promise<ModelEntry[]>>();
  return (file) => {
    let p = pending.get(file);
    if (!p) pending.set(file, (p = load(file)));
    return p;
  };
};
