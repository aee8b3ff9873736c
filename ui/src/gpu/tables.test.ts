import { describe, expect, it, vi } from 'vitest';
import { benchmarkFile, fetchLoader, OUTDATED, OutdatedTables, sharedLoader } from './tables';

describe('benchmarkFile', () => {
  it.each([
    ['nvidia, nvidia geforce rtx 3060', false, false, 'd-nvidia.json'],
    // "amd" is tried before "radeon".
    ['amd, amd radeon rx 6600', false, false, 'd-amd.json'],
    ['geforce gtx 980', false, false, 'd-geforce.json'],
    ['mesa intel uhd graphics 620', false, false, 'd-intel.json'],
    ['apple a12 gpu', true, true, 'm-apple-ipad.json'],
    ['mali-t880', true, false, 'm-mali-t.json'],
    ['mali-g78', true, false, 'm-mali.json'],
    ['llvmpipe', false, false, undefined],
    ['intel hd graphics', true, false, undefined],
  ])('%j mobile=%s ipad=%s -> %s', (name, mobile, ipad, file) =>
    expect(benchmarkFile(name, mobile, ipad)).toBe(file),
  );
});

const answer = (body: unknown, status = 200) =>
  Promise.resolve({ ok: status < 300, status, json: async () => body } as Response);

describe('fetchLoader', () => {
  const model = ['nvidia geforce rtx 3060', '3060', ' 3060 geforce nvidia rtx', 0, [[1920, 1080, 120]]];

  it.each(['4.0.0', '12.1'])('accepts version %s and drops it from the table', async (version) => {
    const get = vi.fn(() => answer([version, model]));
    await expect(fetchLoader('https://cdn.test/b', get)('d-nvidia.json')).resolves.toEqual([model]);
    expect(get).toHaveBeenCalledWith('https://cdn.test/b/d-nvidia.json');
  });

  it.each(['3.9.1', '0'])('rejects version %s as out of date', async (version) => {
    const load = fetchLoader('https://cdn.test/b', () => answer([version, model]));
    const err = await load('d-nvidia.json').catch((e) => e);
    expect(err).toBeInstanceOf(OutdatedTables);
    expect(err.message).toBe(OUTDATED);
    expect(OUTDATED).toBe('GPU benchmark data is out of date. Please update to version 4x');
  });

  it.each([
    ['not an array', () => answer({ version: '4' })],
    ['no version text', () => answer([model])],
    ['refused', () => answer('gone', 404)],
    ['network down', () => Promise.reject(new TypeError('Failed to fetch'))],
  ])('fails softly when %s', async (_, get) => {
    const err = await fetchLoader('https://cdn.test/b', get)('d-nvidia.json').catch((e) => e);
    expect(err).toBeInstanceOf(Error);
    expect(err).not.toBeInstanceOf(OutdatedTables);
  });

  it.each([undefined, ''])('makes no request without an address (%j)', async (base) => {
    const get = vi.fn(() => answer(['4.0.0']));
    await expect(fetchLoader(base, get)('d-nvidia.json')).rejects.toThrow();
    expect(get).not.toHaveBeenCalled();
  });
});

describe('sharedLoader', () => {
  it('asks once per file and hands every caller the same answer', async () => {
    const load = vi.fn(async (file: string) => [[file, '', '', 0, []]] as never);
    const shared = sharedLoader(load);
    const [a, b, c] = await Promise.all([shared('d-amd.json'), shared('d-amd.json'), shared('d-intel.json')]);
    expect(a).toBe(b);
    expect(c).not.toBe(a);
    expect(load.mock.calls).toEqual([['d-amd.json'], ['d-intel.json']]);
  });
});
