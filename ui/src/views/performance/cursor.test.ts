import { describe, expect, it } from 'vitest';
import { samples } from '../../test/historySamples';
import { clockText, cursorReadout, leadersAt, secondAt, stepCursor } from './cursor';
import { deviceGraphs, deviceList } from './devices';
import { PROCESSOR } from './graphs';
import type { Leader } from './history';

const lead = (name: string, value: number, pid = 100): Leader => ({ pid, start_ticks: 5000 + pid, name, value });

describe('secondAt: the pointer over a plot of 600 px showing 60 s up to second 200', () => {
  it.each([
    [600, 200], // the right edge is the newest
    [0, 140], // the left edge is `span` seconds before it
    [300, 170],
    [304, 170], // nearest second
    [306, 171],
    [-50, 140], // outside the plot: its edge
    [900, 200],
  ])('x = %d → second %d', (x, second) => {
    expect(secondAt(x, 600, 60, 200)).toBe(second);
  });

  it('takes the newest second from a box with no width', () => {
    expect(secondAt(10, 0, 60, 200)).toBe(200);
  });
});

describe('stepCursor over seconds 141–200', () => {
  const window = samples(141, 200);
  it.each([
    ['ArrowLeft', null, 200], // the keys start at the newest
    ['ArrowRight', null, 200],
    ['ArrowLeft', 170, 169],
    ['ArrowRight', 170, 171],
    ['ArrowLeft', 141, 141], // held at the ends
    ['ArrowRight', 200, 200],
    ['Home', 170, 141],
    ['End', null, 200],
    ['ArrowLeft', 100, 141], // a second that left the window comes back in
    ['PageUp', 170, null],
  ] as const)('%s from %s → %s', (key, at, to) => {
    expect(stepCursor(key, at, window)).toBe(to);
  });

  it('goes nowhere with nothing held', () => {
    expect(stepCursor('Home', null, [])).toBeNull();
  });
});

describe('what a second reads', () => {
  it('reads the time, the figure and the leading processes, as the screen reader hears it', () => {
    const [second] = samples(7, 7, () => ({
      cpu: { total: 87.2, per_cpu: [] },
      leaders: { cpu: [lead('cc1plus', 45, 1), lead('firefox', 20, 2)], memory: [lead('firefox', 2.5 * 1024 ** 3, 2)] },
    }));
    const time = clockText(second.time);
    expect(time).toMatch(/^\d\d:\d\d:\d\d$/);
    expect(cursorReadout(PROCESSOR, second, 'cpu')).toBe(`${time}, Procesador 87 %: cc1plus 45 %, firefox 20 %`);
    const memory = deviceGraphs(deviceList([], null)[1]).main;
    expect(cursorReadout(memory, second, 'memory')).toBe(
      `${time}, Memoria en uso 0.0 GB, en caché N/A y intercambio 0.0 GB: firefox 2.5 GB`,
    );
  });

  it('names each series of a disk, N/A where the second has no figure, and no leaders for an empty list', () => {
    const [second] = samples(7, 7, () => ({
      disks: { sda: { read: 3 * 1024 ** 2, written: null, busy: 4, id: 1 } },
      leaders: { disk: [] },
    }));
    const disk = deviceGraphs({ key: 'disk:sda', kind: 'disk', name: 'sda', label: 'Disco sda' }).main;
    expect(cursorReadout(disk, second, 'disk')).toBe(`${clockText(second.time)}, Disco sda lectura 3.0 MB/s y escritura N/A`);
  });

  it('keeps at most five well-formed leaders', () => {
    const list = [lead('a', 9), { pid: 'x', name: 'bad', value: 1 } as unknown as Leader, ...'bcdefg'.split('').map((n) => lead(n, 1))];
    const [second] = samples(1, 1, () => ({ leaders: { gpu: list } }));
    expect(leadersAt(second, 'gpu').map((l) => l.name)).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect(leadersAt(second, null)).toEqual([]);
    expect(leadersAt(samples(1, 1)[0], 'cpu')).toEqual([]);
  });
});
