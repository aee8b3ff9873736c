import { describe, expect, it } from 'vitest';
import { recordingContext, seriesPaths } from '../../test/canvas';
import { GraphModel } from './graphModel';
import { GRAPHS, PROCESSOR, type GraphDef } from './graphs';
import type { HistorySample } from './history';
import { PLOT_HEIGHT, PLOT_WIDTH } from './path';
import { GIB, KIB, MIB } from './scale';
import { graphSummary, range, spanText } from './summary';
import { samples } from '../../test/historySamples';

const graph = (id: string) => GRAPHS.find((g) => g.id === id)!;

/** What a graph of `def` shows over `list`: its model's figures and the series it draws. */
function graphFrame(def: GraphDef, list: readonly HistorySample[], span: number, everyCpu = false) {
  const model = new GraphModel(def, span, everyCpu);
  model.sync(list);
  const ctx = recordingContext();
  model.draw(ctx, PLOT_WIDTH, PLOT_HEIGHT, 1, false);
  const { known, left, right, values, summary } = model;
  return { known, left, right, values, summary, paths: seriesPaths(ctx) };
}

describe('graphSummary', () => {
  it('reads the figure now, the lowest and the highest, over the window shown', () => {
    const values = [3, 48, null, 20, 12];
    expect(graphSummary('Procesador', [{ kind: 'percent', values }], 60)).toBe(
      'Procesador: 12%, entre 3% y 48% en el último minuto',
    );
    expect(graphSummary('Procesador', [{ kind: 'percent', values }], 600)).toBe(
      'Procesador: 12%, entre 3% y 48% en los últimos 10 minutos',
    );
  });

  it('names each series of a graph that has several', () => {
    const text = graphSummary(
      'Red',
      [
        { name: 'Recibido', kind: 'rate', values: [0, 40 * KIB, 12 * KIB] },
        { name: 'Enviado', kind: 'rate', values: [2 * MIB, 1 * KIB, 3 * KIB] },
      ],
      60,
    );
    expect(text).toBe('Red: Recibido 12KB/s, entre 0KB/s y 40KB/s; Enviado 3KB/s, entre 1KB/s y 2.0MB/s en el último minuto');
  });

  it('says N/A for a figure the machine does not have, not a range of zeros', () => {
    expect(graphSummary('Temperatura', [{ kind: 'celsius', values: [null, null] }], 60)).toBe('Temperatura: N/A');
    expect(graphSummary('Temperatura', [{ kind: 'celsius', values: [] }], 60)).toBe('Temperatura: N/A');
    // Known a moment ago, missing now (an adapter gone to sleep).
    expect(
      graphSummary(
        'Tarjeta gráfica',
        [
          { name: 'Carga', kind: 'percent', values: [30, null] },
          { name: 'Memoria', kind: 'bytes', values: [null, null] },
        ],
        60,
      ),
    ).toBe('Tarjeta gráfica: Carga N/A, entre 30% y 30%; Memoria N/A en el último minuto');
  });

  it('range and span texts', () => {
    expect(range([null, 5, -1, NaN, 3])).toEqual([-1, 5]);
    expect(range([null])).toBeNull();
    expect([spanText(60), spanText(600)]).toEqual(['en el último minuto', 'en los últimos 10 minutos']);
  });
});

describe('a graph over the samples held', () => {
  // 100 seconds of a machine whose load climbs 1 % a second and whose network is idle.
  const history = samples(1, 100, (seq) => ({
    cpu: { total: seq, per_cpu: [seq / 2, seq * 0.9] },
    memory: { used: 4 * GIB, total: 15.6 * GIB },
    swap: { used: 0.5 * GIB, total: 2 * GIB },
  }));

  it('shows the window switched to, read from the newest sample back', () => {
    const minute = graphFrame(PROCESSOR, history, 60);
    expect(minute.values).toEqual(['100%']);
    expect(minute.summary).toBe('Procesador: 100%, entre 40% y 100% en el último minuto');
    expect(minute.left.labels).toEqual(['0%', '25%', '50%', '75%', '100%']);
    expect(minute.paths).toHaveLength(1);
    expect(graphFrame(PROCESSOR, history, 600).summary).toBe('Procesador: 100%, entre 1% y 100% en los últimos 10 minutos');
  });

  it('adds one line path for every logical processor, and their figures to the text', () => {
    const frame = graphFrame(PROCESSOR, history, 60, true);
    expect(frame.paths).toHaveLength(2);
    expect(frame.paths[1].match(/M/g)).toHaveLength(2);
    expect(frame.summary).toMatch(/; cada procesador lógico ahora: 50%, 90%$/);
  });

  it('scales memory to the larger of RAM and swap, in GB', () => {
    const frame = graphFrame(graph('memory'), history, 60);
    expect(frame.left.labels).toEqual(['0GB', '5GB', '10GB', '15GB', '20GB']);
    expect(frame.values).toEqual(['4.0GB', '0.5GB']);
  });

  it('reads swap as N/A on a machine without any', () => {
    const noSwap = samples(1, 5, () => ({ swap: { used: 0, total: 0 } }));
    expect(graphFrame(graph('memory'), noSwap, 60).values).toEqual(['0.0GB', 'N/A']);
    expect(graphFrame(graph('memory'), noSwap, 60).paths[1]).toBe('');
  });

  it('picks the rate unit from the window shown', () => {
    const burst = samples(1, 100, (seq) => ({ network: { received: seq === 10 ? 30 * MIB : 2 * KIB, sent: 1 * KIB } }));
    expect(graphFrame(graph('network'), burst, 60).left.labels.at(-1)).toBe('10KB/s');
    expect(graphFrame(graph('network'), burst, 600).left.labels.at(-1)).toBe('30MB/s');
  });

  it('is not known, draws nothing and has no second axis where the machine has no adapter', () => {
    const frame = graphFrame(graph('gpu'), history, 60);
    expect(frame).toMatchObject({ known: false, right: null, paths: ['', ''], values: ['N/A', 'N/A'] });
    expect(frame.summary).toBe('Tarjeta gráfica: Carga N/A; Memoria N/A');
  });

  it('gives an adapter its load in % on the left and its memory in GB on the right', () => {
    const busy = samples(1, 10, (seq) => ({ gpu: { usage: 37, memory_used: seq * 0.3 * GIB } }));
    const frame = graphFrame(graph('gpu'), busy, 60);
    expect([frame.known, frame.left.labels.at(-1), frame.right?.labels.at(-1), frame.values]).toEqual([
      true,
      '100%',
      '3GB',
      ['37%', '3.0GB'],
    ]);
  });

  it('holds nothing before the first answer', () => {
    const frame = graphFrame(graph('temperature'), [], 60);
    expect(frame).toMatchObject({ known: false, paths: [''], values: ['N/A'], summary: 'Temperatura: N/A' });
  });
});
