// The six graphs of the view: what each draws from a sample, in which colour and on which
// axis.
import { known, type HistorySample } from './history';
import type { FigureKind } from './scale';

/** The page's accent and the accents beside it, each at least 3:1 against the panels. */
export const COLOURS = { blue: '#1971ea', teal: '#20c997', violet: '#9775fa', amber: '#f59f00', lightBlue: '#8ab6f5' };

export interface SeriesDef {
  name: string;
  colour: string;
  /** The right axis where the graph has two units. */
  right?: boolean;
  value: (sample: HistorySample) => number | null;
}

export interface GraphDef {
  id: string;
  title: string;
  left: FigureKind;
  right?: FigureKind;
  series: SeriesDef[];
  /**
   * The highest figure the left axis must reach over these samples, where it is not
   * the highest figure drawn (memory: the machine's RAM or swap, whichever is larger).
   */
  leftTop?: (window: readonly HistorySample[]) => number;
  /** Which series of its device a sample belongs to: a change ends one line and starts the next. */
  lineId?: (sample: HistorySample) => number | null;
}

const newest = (window: readonly HistorySample[]) => window[window.length - 1];

export const PROCESSOR: GraphDef = {
  id: 'cpu',
  title: 'Procesador',
  left: 'percent',
  series: [{ name: 'Total', colour: COLOURS.blue, value: (s) => known(s.cpu?.total) }],
};

/** Each logical processor's share in a sample, in the host's order. */
export function perCpu(sample: HistorySample): (number | null)[] {
  const shares = sample.cpu?.per_cpu;
  return Array.isArray(shares) ? shares.map(known) : [];
}

// A machine without swap has no swap figure: N/A, not a line at zero.
function swapUsed(sample: HistorySample): number | null {
  return (known(sample.swap?.total) ?? 0) > 0 ? known(sample.swap?.used) : null;
}

export const GRAPHS: GraphDef[] = [
  PROCESSOR,
  {
    id: 'memory',
    title: 'Memoria',
    left: 'bytes',
    series: [
      { name: 'RAM', colour: COLOURS.blue, value: (s) => known(s.memory?.used) },
      { name: 'Intercambio', colour: COLOURS.violet, value: swapUsed },
    ],
    leftTop: (window) => {
      const last = newest(window);
      return Math.max(known(last?.memory?.total) ?? 0, known(last?.swap?.total) ?? 0);
    },
  },
  {
    id: 'network',
    title: 'Red',
    left: 'rate',
    series: [
      { name: 'Recibido', colour: COLOURS.blue, value: (s) => known(s.network?.received) },
      { name: 'Enviado', colour: COLOURS.teal, value: (s) => known(s.network?.sent) },
    ],
  },
  {
    id: 'disk',
    title: 'Disco',
    left: 'rate',
    series: [
      { name: 'Lectura', colour: COLOURS.blue, value: (s) => known(s.disk?.read) },
      { name: 'Escritura', colour: COLOURS.amber, value: (s) => known(s.disk?.written) },
    ],
  },
  {
    id: 'gpu',
    title: 'Tarjeta gráfica',
    left: 'percent',
    right: 'bytes',
    series: [
      { name: 'Carga', colour: COLOURS.blue, value: (s) => known(s.gpu?.usage) },
      { name: 'Memoria', colour: COLOURS.violet, right: true, value: (s) => known(s.gpu?.memory_used) },
    ],
  },
  {
    id: 'temperature',
    title: 'Temperatura',
    left: 'celsius',
    series: [{ name: 'CPU', colour: COLOURS.amber, value: (s) => known(s.temperature) }],
  },
];
