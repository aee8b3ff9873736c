import { describe, expect, it } from 'vitest';
import { gridPath, recordingContext, seriesPaths } from '../../test/canvas';
import { samples } from '../../test/historySamples';
import { deviceGraphs, type Device } from './devices';
import { GraphModel } from './graphModel';
import { GRAPHS, PROCESSOR } from './graphs';
import type { HistorySample } from './history';
import { PLOT_HEIGHT, PLOT_WIDTH } from './path';
import { SeriesRing } from './rings';

const list = (ring: SeriesRing) => Array.from({ length: ring.length }, (_, i) => [ring.seqAt(i), ring.valueAt(i)]);

describe('SeriesRing', () => {
  it('takes one figure a second and keeps the newest it has room for, oldest first', () => {
    const ring = new SeriesRing(3);
    ring.push(1, 10);
    ring.push(2, null);
    expect(list(ring)).toEqual([
      [1, 10],
      [2, NaN],
    ]);
    ring.push(3, 30);
    ring.push(4, 40);
    expect(list(ring)).toEqual([
      [2, NaN],
      [3, 30],
      [4, 40],
    ]);
    expect([ring.newestSeq(), ring.newest()]).toEqual([4, 40]);
  });

  it.each([
    // span, seconds held → the window: the newest and those up to `span` seconds older
    [60, 650, 61],
    [600, 650, 600],
    [60, 30, 30],
  ])('shows %i s of %i seconds held as the last %i', (span, held, shown) => {
    const ring = new SeriesRing();
    for (let seq = 1; seq <= held; seq++) ring.push(seq, seq);
    const figures = ring.figures(span, false);
    expect(figures.length).toBe(shown);
    expect([figures.age(0), figures.value(0), figures.age(shown - 1), figures.value(shown - 1)]).toEqual([
      shown - 1,
      held - shown + 1,
      0,
      held,
    ]);
  });

  it('starts a new line where the device comes back under a new series, not where it stays', () => {
    const ring = new SeriesRing();
    // Series 5, gone for two seconds, back as series 9.
    [5, 5, null, null, 9, 9].forEach((id, i) => ring.push(i + 1, id === null ? null : 1, id));
    const figures = ring.figures(60, true);
    expect(Array.from({ length: figures.length }, (_, i) => figures.breaks!(i))).toEqual([false, false, true, false, true, false]);
    expect(Array.from({ length: figures.length }, (_, i) => ring.figures(60, false).breaks!(i))).toEqual(Array(6).fill(false));
  });
});

// 700 seconds of a machine whose load and per-processor shares wander, with a disk that
// leaves for a while and comes back as a new series.
const wandering = (seq: number): Partial<HistorySample> => ({
  cpu: { total: (seq * 37) % 100, per_cpu: [(seq * 13) % 100, seq % 2 ? null : 50] },
  memory: { used: (4 + (seq % 5)) * 1024 ** 3, total: 16 * 1024 ** 3 },
  disks: seq > 640 && seq < 660 ? {} : { sda: { read: (seq % 7) * 1024 ** 2, written: 0, busy: seq % 100, id: seq < 650 ? 1 : 2 } },
});
const history = samples(1, 700, wandering);
const disk: Device = { key: 'disk:sda', kind: 'disk', name: 'sda', label: 'Disco sda' };

function drawn(model: GraphModel) {
  const ctx = recordingContext();
  model.draw(ctx, PLOT_WIDTH, PLOT_HEIGHT, 1, true);
  return { paths: seriesPaths(ctx), grid: gridPath(ctx), summary: model.summary, values: [...model.values], left: model.left.labels };
}

describe('GraphModel', () => {
  it.each([
    ['Procesador, every logical processor', PROCESSOR, true],
    ['Memoria', GRAPHS[1], false],
    ['Disco sda', deviceGraphs(disk).main, false],
  ])('%s: taking the seconds one by one draws and reads what taking them at once does', (_, def, everyCpu) => {
    for (const span of [60, 600]) {
      const whole = new GraphModel(def, span, everyCpu);
      whole.sync(history);
      const stepped = new GraphModel(def, span, everyCpu);
      const held: HistorySample[] = [];
      for (const sample of history) {
        held.push(sample);
        if (held.length > 600) held.shift();
        stepped.sync(held);
      }
      expect(drawn(stepped)).toEqual(drawn(whole));
    }
  });

  it('ends the line where a device left and starts another where it came back', () => {
    const model = new GraphModel(deviceGraphs(disk).main, 60, false);
    model.sync(history);
    const [read] = drawn(model).paths;
    // Before it left, and after it came back under its new series: two closed areas.
    expect(read.match(/M/g)).toHaveLength(2);
    expect(read.match(/Z/g)).toHaveLength(2);
  });

  it('starts again when the host restarted its count', () => {
    const model = new GraphModel(PROCESSOR, 60, false);
    model.sync(history);
    const restarted = samples(1, 5, () => ({ cpu: { total: 50, per_cpu: [] } }));
    model.sync(restarted);
    const fresh = new GraphModel(PROCESSOR, 60, false);
    fresh.sync(restarted);
    expect(drawn(model)).toEqual(drawn(fresh));
  });

  it('changes its shape (what the graph renders from) only when an axis or whether anything is known does', () => {
    const model = new GraphModel(deviceGraphs(disk).main, 60, false);
    const shapes: number[] = [];
    const held: HistorySample[] = [];
    for (const sample of samples(1, 10, (seq) => ({ disks: { sda: { read: seq < 8 ? 1024 : 50 * 1024 ** 2, written: 0, busy: 1, id: 1 } } }))) {
      held.push(sample);
      model.sync(held);
      shapes.push(model.shape);
    }
    // The first figure makes it known; the burst at 8 moves the axis to MB/s.
    expect(shapes).toEqual([1, 1, 1, 1, 1, 1, 1, 2, 2, 2]);
  });
});

describe('what a graph draws', () => {
  it('fills each area in its colour, strokes it and the processors crisply at the pixel ratio, and the grid on whole pixels', () => {
    const model = new GraphModel(PROCESSOR, 60, true);
    model.sync(samples(1, 120, () => ({ cpu: { total: 30, per_cpu: [20, 40] } })));
    const ctx = recordingContext();
    // A plot 300 × 76 CSS pixels on a screen of two device pixels to each.
    model.draw(ctx, 300, 76, 2, true);
    const [grid, area, cpus] = ctx.shapes;
    expect(grid).toMatchObject({ stroke: 'rgba(255, 255, 255, 0.1)', lineWidth: 2 });
    // The inner ticks at 25, 50 and 75 %, each covering whole device pixels.
    expect(grid.d).toBe('M0 114L600 114M0 76L600 76M0 38L600 38');
    expect(area).toMatchObject({ fill: '#1971ea', alpha: 0.22, stroke: '#1971ea', lineWidth: 3 });
    // From past the left edge to past the right, at 30 % of 152 px from the bottom.
    const seconds = Array.from({ length: 61 }, (_, i) => `L${i * 10} 106.4`).join('');
    expect(area.d).toBe(`M-6 156.6L-6 106.4${seconds}L606 106.4L606 156.6Z`);
    expect(cpus).toMatchObject({ stroke: '#8ab6f5', lineWidth: 2 });
    expect(cpus.d.match(/M/g)).toHaveLength(2);
  });

  it('draws nothing but clears, where nothing is known', () => {
    const model = new GraphModel(GRAPHS[5], 60, false);
    model.sync(samples(1, 10));
    const ctx = recordingContext();
    model.draw(ctx, 300, 76, 1, true);
    expect([ctx.frames, seriesPaths(ctx), gridPath(ctx)]).toEqual([1, [''], '']);
  });
});

describe('a line that stands still', () => {
  const steadyDisk = (seq: number, busy: number) => ({ disks: { sda: { read: 0, written: 0, busy, id: seq < 500 ? 1 : 2 } } });
  const spark = () => new GraphModel(deviceGraphs(disk).spark, 60, false);

  it.each([
    ['idle all minute', samples(1, 120, (seq) => steadyDisk(seq, 0)), true],
    ['busy at one figure all minute', samples(1, 120, (seq) => steadyDisk(seq, 40)), true],
    ['moving', samples(1, 120, (seq) => steadyDisk(seq, seq % 2)), false],
    ['not yet a whole minute held', samples(1, 30, (seq) => steadyDisk(seq, 0)), false],
    ['back as a new series within the minute', samples(450, 520, (seq) => steadyDisk(seq, 0)), false],
  ])('%s: drawn again a second later, the same drawing? %s', (_, held, repeats) => {
    const model = spark();
    model.sync(held.slice(0, -1));
    expect(model.repeats(300, 40, 1)).toBe(false); // the first drawing
    model.sync(held);
    expect(model.repeats(300, 40, 1)).toBe(repeats);
  });

  it('is drawn again at another size', () => {
    const model = spark();
    model.sync(samples(1, 120, (seq) => steadyDisk(seq, 0)));
    model.repeats(300, 40, 1);
    expect(model.repeats(300, 40, 2)).toBe(false);
  });
});
