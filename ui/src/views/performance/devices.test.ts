import { describe, expect, it } from 'vitest';
import { samples } from '../../test/historySamples';
import type { HistorySample } from './history';
import { deviceList, memoryBar, sizeText, spaced, uptimeText, type DevicesAnswer } from './devices';
import { GIB, MIB } from './scale';

describe('deviceList', () => {
  it('lists the processor, memory, disks, interfaces, adapters and temperature, each kind by name', () => {
    const held = samples(1, 3, (seq): Partial<HistorySample> => ({
      disks: { sda: { read: 0, written: 0, busy: 0, id: 1 }, nvme10n1: { read: 0, written: 0, busy: 0, id: 2 }, other: { read: 0, written: 0, busy: 0, id: 3 }, nvme2n1: { read: 0, written: 0, busy: 0, id: 4 } },
      networks: seq === 1 ? { wlp2s0: { received: 0, sent: 0, id: 1 } } : { eth0: { received: 0, sent: 0, id: 2 } },
      gpus: { card1: { usage: 1, id: 1 } },
    }));
    const devices: DevicesAnswer = {
      disks: [{ name: 'sdb' }],
      gpus: [{ key: 'card0', name: 'AMD Radeon RX 6600' }, { key: 'card1', name: '  ' }],
    };
    expect(deviceList(held, devices).map((d) => d.label)).toEqual([
      'Procesador',
      'Memoria',
      'Disco nvme2n1',
      'Disco nvme10n1',
      'Disco sda',
      'Disco sdb',
      'Otros discos',
      // One that left (wlp2s0) stays while its seconds are held.
      'Red eth0',
      'Red wlp2s0',
      'Tarjeta gráfica AMD Radeon RX 6600',
      'Tarjeta gráfica card1',
      'Temperatura',
    ]);
  });

  it('lists only what every machine has when nothing names a device, whatever the answer holds', () => {
    const odd = { disks: 'sda', networks: [null, { name: 4 }], gpus: [{}] } as unknown as DevicesAnswer;
    expect(deviceList(samples(1, 2), odd).map((d) => d.key)).toEqual(['cpu', 'memory', 'temperature']);
  });
});

describe('memoryBar', () => {
  const shares = (memory: DevicesAnswer['memory']) => memoryBar(memory).map((p) => [p.name, Number(p.share.toFixed(3)), p.bytes]);
  it.each([
    [
      'each part its share, the rest free',
      { total: 16 * GIB, used: 4 * GIB, buffers: 1 * GIB, cached: 3 * GIB },
      [['En uso', 0.25, 4 * GIB], ['Búferes', 0.063, GIB], ['En caché', 0.188, 3 * GIB], ['Libre', 0.5, 8 * GIB]],
    ],
    [
      'never past the whole when "used" already counts the cache',
      { total: 8 * GIB, used: 6 * GIB, buffers: 1 * GIB, cached: 4 * GIB },
      [['En uso', 0.75, 6 * GIB], ['Búferes', 0.125, GIB], ['En caché', 0.125, 4 * GIB], ['Libre', 0, 0]],
    ],
    [
      'an unknown part takes no room',
      { total: 8 * GIB, used: 2 * GIB, buffers: null, cached: null },
      [['En uso', 0.25, 2 * GIB], ['Búferes', 0, null], ['En caché', 0, null], ['Libre', 0, null]],
    ],
    [
      'no total: an empty bar, the figures still known',
      { total: null, used: 2 * GIB },
      [['En uso', 0, 2 * GIB], ['Búferes', 0, null], ['En caché', 0, null], ['Libre', 0, null]],
    ],
  ])('%s', (_, memory, expected) => {
    expect(shares(memory)).toEqual(expected);
  });
});

describe('figures', () => {
  it.each([
    [null, 'N/A'],
    [59, '0 min'],
    [14 * 60 + 5, '14 min'],
    [2 * 3600 + 14 * 60, '2 h 14 min'],
    [3 * 86400 + 2 * 3600 + 59 * 60, '3 d 2 h'],
    [-1, 'N/A'],
  ])('uptime %s s reads "%s"', (seconds, text) => {
    expect(uptimeText(seconds)).toBe(text);
  });

  it('writes a space before the unit, and N/A for none (never 0)', () => {
    expect([spaced('percent', 87.4), spaced('bytes', 4 * GIB), spaced('rate', 12 * 1024), spaced('celsius', -3), spaced('rate', null)]).toEqual([
      '87 %',
      '4.0 GB',
      '12 KB/s',
      '-3 °C',
      'N/A',
    ]);
    expect([sizeText(512 * MIB), sizeText(1.5 * GIB), sizeText(2048 * GIB), sizeText(undefined), sizeText(0)]).toEqual([
      '512 MB',
      '1.5 GB',
      '2.0 TB',
      'N/A',
      '0 MB',
    ]);
  });
});
