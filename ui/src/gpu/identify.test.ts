import { afterEach, describe, expect, it, vi } from 'vitest';
import { type GpuOptions, identifyGpu, OUTDATED, platformTraits } from './identify';
import type { ModelEntry } from './tables';

const UNMASKED = 0x9246;
const RENDERER = 0x1f01;

/** A context that reports `renderer` (through the debug extension unless told otherwise). */
const context = (renderer: string, withExtension = true) => {
  const reads: number[] = [];
  const gl = {
    RENDERER,
    getExtension: (name: string) =>
      withExtension && name === 'WEBGL_debug_renderer_info' ? { UNMASKED_RENDERER_WEBGL: UNMASKED } : null,
    getParameter: (p: number) => (reads.push(p), p === (withExtension ? UNMASKED : RENDERER) ? renderer : 'wrong'),
  };
  return { gl: gl as unknown as WebGLRenderingContext, reads };
};

const TABLES: Record<string, ModelEntry[]> = {
  'd-nvidia.json': [
    ['nvidia geforce rtx 3060', '3060', ' 3060 geforce nvidia rtx', 0, [[1920, 1080, 140, 'desk'], [1024, 768, 90]]],
    ['nvidia geforce gtx 1060 mobile', '1060', '1060 geforce gtx mobile nvidia', 0, [[1024, 768, 50]]],
    ['nvidia geforce gtx 1060', '1060', '1060 geforce gtx nvidia', 0, [[1024, 768, 60]]],
    ['nvidia geforce 8800 gt', '8800', '8800 geforce gt nvidia', 0, [[1024, 768, -1, 'old']]],
    ['nvidia geforce gt 710', '710', '710 geforce gt nvidia', 0, []],
  ],
  'd-intel.json': [['intel uhd graphics 620', '620', '620 graphics intel uhd', 0, [[1024, 768, 14.9]]]],
  'd-radeon.json': [['amd radeon pro vega 20', '20', '20 amd pro radeon vega', 0, [[1024, 768, 35]]]],
};

/** A loader over TABLES that records every file asked for; unknown files fail like a 404. */
const tables = (data = TABLES) => {
  const calls: string[] = [];
  const load = async (file: string) => {
    calls.push(file);
    if (!data[file]) throw new Error('404');
    return data[file];
  };
  return { calls, load };
};

const identify = (options: GpuOptions, load = tables().load) =>
  identifyGpu({ ...options, override: { screenSize: { width: 1024, height: 768 }, loadBenchmarks: load, ...options.override } });

afterEach(() => vi.unstubAllGlobals());

describe('naming from a renderer string', () => {
  it.each([
    [
      'ANGLE (NVIDIA, NVIDIA GeForce RTX 3060 Direct3D11 vs_5_0 ps_5_0, D3D11)',
      { type: 'BENCHMARK', tier: 3, gpu: 'nvidia geforce rtx 3060', fps: 90 },
    ],
    // Same model number twice: the closer token text wins.
    ['NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2', { type: 'BENCHMARK', tier: 3, gpu: 'nvidia geforce gtx 1060', fps: 60 }],
    ['Mesa Intel(R) UHD Graphics 620 (KBL GT2)', { type: 'BENCHMARK', tier: 0, gpu: 'intel uhd graphics 620', fps: 14.9 }],
    // No model number match: the entry whose name contains the candidate.
    ['Radeon Pro Vega', { type: 'BENCHMARK', tier: 2, gpu: 'amd radeon pro vega 20', fps: 35 }],
    ['NVIDIA GeForce 8800 GT/PCIe/SSE2', { type: 'BLOCKLISTED', tier: 0, gpu: 'nvidia geforce 8800 gt', fps: -1, device: 'old' }],
    ['Intel Q45/Q43 Express Chipset', { type: 'BLOCKLISTED', tier: 0, gpu: 'intel q45' }],
    // No vendor word, a missing table, an entry without screens: the cleaned and raw names.
    ['llvmpipe (LLVM 15.0.6, 256 bits)', { type: 'FALLBACK', tier: 1, gpu: 'llvmpipe (llvmpipe (LLVM 15.0.6, 256 bits))' }],
    ['AMD Radeon RX 6600 (radeonsi, navy_flounder)', { type: 'FALLBACK', tier: 1, gpu: 'amd radeon rx 6600 (AMD Radeon RX 6600 (radeonsi, navy_flounder))' }],
    ['NVIDIA GeForce GT 710', { type: 'FALLBACK', tier: 1, gpu: 'nvidia geforce gt 710 (NVIDIA GeForce GT 710)' }],
  ])('%j', async (raw, expected) => {
    const expectedResult = { isMobile: false, ...expected };
    // From the context, and from the host standing in for it: the same answer.
    expect(await identify({ glContext: context(raw).gl })).toStrictEqual(expectedResult);
    const unused = context('Apple GPU');
    expect(await identify({ renderer: raw, glContext: unused.gl })).toStrictEqual(expectedResult);
    expect(unused.reads).toEqual([]);
  });

  it('reads the plain renderer when the debug extension is missing', async () => {
    const { gl, reads } = context('NVIDIA GeForce RTX 3060', false);
    expect((await identify({ glContext: gl })).gpu).toBe('nvidia geforce rtx 3060');
    expect(reads).toEqual([RENDERER]);
  });

  it.each([null, undefined, '', 42])('asks the context when the host has no renderer (%j)', async (renderer) => {
    const { gl } = context('Mesa Intel(R) UHD Graphics 620 (KBL GT2)');
    expect((await identify({ renderer: renderer as string, glContext: gl })).gpu).toBe('intel uhd graphics 620');
  });

  it('keeps the raw part empty for an override renderer', async () => {
    const result = await identify({ override: { renderer: 'Mesa Intel(R) UHD Graphics 999' } });
    expect(result.gpu).toBe('mesa intel uhd graphics 999 ()');
  });
});

describe('no usable renderer', () => {
  it.each([
    ['no WebGL at all', {}, { isMobile: false, tier: 0, type: 'WEBGL_UNSUPPORTED' }],
    ['an empty renderer', { glContext: context('').gl }, { isMobile: false, tier: 1, type: 'FALLBACK' }],
    // The engine masks every adapter as "Apple GPU" off Apple platforms: that is no name.
    ['a masked context', { glContext: context('Apple GPU').gl }, { isMobile: false, tier: 1, type: 'FALLBACK' }],
    ['a masked host string', { renderer: 'Apple GPU' }, { isMobile: false, tier: 1, type: 'FALLBACK' }],
    [
      'a masked context on a mobile device',
      { glContext: context('Apple GPU').gl, override: { isMobile: true } },
      { isMobile: true, tier: 1, type: 'FALLBACK' },
    ],
  ])('%s', async (_, options: GpuOptions, expected) => {
    const { calls, load } = tables();
    expect(await identify(options, load)).toStrictEqual(expected);
    expect(calls).toEqual([]);
  });

  it('answers SSR without a page', async () => {
    vi.stubGlobal('window', undefined);
    expect(await identifyGpu()).toStrictEqual({ tier: 0, type: 'SSR' });
  });
});

describe('tiers and screens', () => {
  const oneModel = (fps: number, screens: ModelEntry[4] = [[1024, 768, fps, 'dev']]) =>
    tables({ 'd-nvidia.json': [['nvidia x 1', '1', '1 nvidia x', 0, screens]], 'm-adreno.json': [['adreno 1', '1', '1 adreno', 0, screens]] }).load;

  it.each([
    [14.9, 'BENCHMARK', 0],
    [15, 'BENCHMARK', 1],
    [59, 'BENCHMARK', 2],
    [60, 'BENCHMARK', 3],
    [-1, 'BLOCKLISTED', 0],
  ])('fps %d -> %s tier %i', async (fps, type, tier) => {
    expect(await identify({ renderer: 'NVIDIA X 1' }, oneModel(fps))).toStrictEqual({
      device: 'dev', fps, gpu: 'nvidia x 1', isMobile: false, tier, type,
    });
  });

  it('uses the mobile thresholds on a mobile device', async () => {
    const options = { renderer: 'Adreno 1', desktopTiers: [0, 1, 2, 3], mobileTiers: [0, 50, 100, 200] };
    const result = await identify({ ...options, override: { isMobile: true } }, oneModel(60));
    expect(result).toMatchObject({ tier: 1, isMobile: true, gpu: 'adreno 1' });
  });

  it('takes the screen nearest the device-pixel size, the first on a tie', async () => {
    const screens: ModelEntry[4] = [[9, 10, 30, 'a'], [11, 10, 20, 'b'], [20, 20, 45, 'c']];
    const small = { renderer: 'NVIDIA X 1', override: { screenSize: { width: 10, height: 10 } } };
    expect((await identify(small, oneModel(0, screens))).device).toBe('a');
    vi.stubGlobal('devicePixelRatio', 2);
    expect((await identify(small, oneModel(0, screens))).device).toBe('c');
  });
});

describe('remote tables', () => {
  const nvidia = (version: string) => [version, ...TABLES['d-nvidia.json']];
  const stubFetch = (body: unknown) => {
    const get = vi.fn(async () => ({ ok: true, status: 200, json: async () => body }));
    vi.stubGlobal('fetch', get);
    return get;
  };
  const remote = (benchmarksURL?: string) =>
    identifyGpu({ renderer: 'NVIDIA GeForce RTX 3060', benchmarksURL, override: { screenSize: { width: 1024, height: 768 } } });

  it('fetches each file once from the address and reads the table', async () => {
    const get = stubFetch(nvidia('4.0.0'));
    expect(await remote('https://cdn.test/b')).toMatchObject({ type: 'BENCHMARK', gpu: 'nvidia geforce rtx 3060' });
    expect(get.mock.calls).toEqual([['https://cdn.test/b/d-nvidia.json']]);
  });

  it('fails the identification on an out-of-date table', async () => {
    stubFetch(nvidia('3.9.1'));
    await expect(remote('https://cdn.test/b')).rejects.toThrow(OUTDATED);
  });

  it.each([undefined, ''])('makes no request without an address (%j)', async (url) => {
    const get = stubFetch(nvidia('4.0.0'));
    expect(await remote(url)).toStrictEqual({
      isMobile: false, tier: 1, type: 'FALLBACK', gpu: 'nvidia geforce rtx 3060 (NVIDIA GeForce RTX 3060)',
    });
    expect(get).not.toHaveBeenCalled();
  });
});

describe('on Apple platforms', () => {
  // Platform traits are fixed when the module loads, so load it afresh under each platform.
  const load = async (platform: string, userAgent: string, maxTouchPoints = 0) => {
    vi.resetModules();
    vi.stubGlobal('navigator', { platform, userAgent, maxTouchPoints });
    return (await import('./identify')).identifyGpu;
  };
  const appleContext = (pixel: number[]) =>
    new Proxy({} as Record<string, unknown>, {
      get: (_, key) =>
        ({
          getExtension: () => ({ UNMASKED_RENDERER_WEBGL: UNMASKED }),
          getParameter: (p: unknown) => (p === UNMASKED ? 'Apple GPU' : true),
          readPixels: (...a: unknown[]) => (a[6] as Uint8Array).set(pixel),
        })[key as string] ?? (() => ({})),
    }) as unknown as WebGLRenderingContext;

  it('names the chip by the rounding code; one request serves every candidate', async () => {
    const identifyGpu = await load('iPhone', 'Mozilla/5.0 (iPhone; CPU iPhone OS 16_0 like Mac OS X)', 5);
    const phone: [number, number, number, string] = [1170, 2532, 0, 'iPhone'];
    const { calls, load: loadBenchmarks } = tables({
      'm-apple.json': [
        ['apple a9 gpu', '9', 'a9 apple gpu', 0, [[1170, 2532, 10, 'old']]],
        ['apple a12 gpu', '12', 'a12 apple gpu', 0, [[phone[0], phone[1], 60, 'iPhone XS']]],
        ['apple a15 gpu', '15', 'a15 apple gpu', 0, [[phone[0], phone[1], 55, 'iPhone 13']]],
        ['apple a17 gpu', '17', 'a17 apple gpu', 0, [[1290, 2796, 50, 'iPhone 15']]],
      ],
    });
    const options = { glContext: appleContext([80, 162, 181, 0]), override: { loadBenchmarks, screenSize: { width: 390, height: 844 } } };
    // a9 is not among the chips of this code; a12 and a15 fit the screen equally, a15 is slower.
    const expected = { device: 'iPhone 13', fps: 55, gpu: 'apple a15 gpu', isMobile: true, tier: 2, type: 'BENCHMARK' };
    expect(await identifyGpu(options)).toStrictEqual(expected);
    expect(calls).toEqual(['m-apple.json']);
    // Nothing is kept between identifications.
    expect(await identifyGpu(options)).toStrictEqual(expected);
    expect(calls).toEqual(['m-apple.json', 'm-apple.json']);
  });

  it('takes "apple gpu" as the name on a Mac', async () => {
    const identifyGpu = await load('MacIntel', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)');
    const { calls, load: loadBenchmarks } = tables({ 'd-apple.json': [['apple gpu', 'gpu', 'apple gpu', 0, [[2560, 1600, 60]]]] });
    const result = await identifyGpu({ glContext: context('Apple GPU').gl, override: { loadBenchmarks } });
    expect(result).toMatchObject({ type: 'BENCHMARK', gpu: 'apple gpu', isMobile: false });
    expect(calls).toEqual(['d-apple.json']);
  });
});

describe('platformTraits', () => {
  const off = { isIpad: false, isMobile: false, isSafari12: false, isFirefox: false, isApple: false };
  it.each([
    ['iPad', 'Mozilla/5.0 (iPad; CPU OS 12_0 like Mac OS X)', 5, false, { isIpad: true, isMobile: true, isApple: true }],
    // iPadOS presents itself as a Mac with touch points.
    ['MacIntel', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 5, false, { isIpad: true, isMobile: true, isApple: true }],
    ['MacIntel', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 5, true, { isApple: true }],
    ['MacIntel', 'Mozilla/5.0 (Macintosh) Version/12.1 Safari/605.1.15', 0, false, { isApple: true, isSafari12: true }],
    ['Linux armv8l', 'Mozilla/5.0 (Linux; Android 13; Pixel 7)', 5, false, { isMobile: true }],
    ['Linux x86_64', 'Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0', 0, false, { isFirefox: true }],
    // WebKitGTK: a Safari-like engine that is not on an Apple platform.
    ['Linux x86_64', 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15', 0, false, {}],
  ])('%s %j touch=%i MSStream=%s', (platform, userAgent, maxTouchPoints, msStream, on) =>
    expect(platformTraits({ platform, userAgent, maxTouchPoints }, msStream)).toEqual({ ...off, ...on }),
  );
  it('holds nothing without a navigator', () => expect(platformTraits(undefined, false)).toEqual(off));
});
