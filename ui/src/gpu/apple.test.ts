import { describe, expect, it } from 'vitest';
import { appleCandidates, roundingCode } from './apple';

const names = (...chips: string[]) => chips.map((c) => `apple ${c} gpu`);

describe('appleCandidates', () => {
  it.each([
    ['80162181161', false, names('a7')],
    ['8016218135', false, names('a8', 'a9', 'a10')],
    ['801621810', false, names('a11', 'a12', 'a13', 'a14', 'a15', 'a16', 'a17')],
    ['8016218135', true, names('a8', 'a8x', 'a9', 'a9x', 'a10', 'a10x')],
    ['801621810', true, names('a12', 'a12x', 'a12z', 'a14', 'm1')],
    // This code means "version 14 or later".
    ['80162181255', false, names('a9', 'a10', 'a11', 'a12', 'a13', 'a14', 'a15', 'a16', 'a17')],
    ['80162181255', true, names('a8', 'a8x', 'a9', 'a9x', 'a10', 'a10x', 'a12', 'a12x', 'a12z', 'a14', 'm1')],
  ])('code %s ipad=%s', (code, ipad, expected) => expect(appleCandidates(code, ipad)).toEqual(expected));

  it.each([undefined, '1234'])('keeps every chip for code %j', (code) => {
    expect(appleCandidates(code, false)).toHaveLength(11);
    expect(appleCandidates(code, true)).toHaveLength(12);
  });
});

// Just enough of a WebGL context to run the drawing: every call succeeds, readPixels fills in
// the given bytes.
const fakeGl = (pixel: number[], linked = true) =>
  new Proxy({} as Record<string, unknown>, {
    get: (_, key) =>
      key === 'getProgramParameter'
        ? () => linked
        : key === 'readPixels'
          ? (...args: unknown[]) => (args[6] as Uint8Array).set(pixel)
          : () => ({}),
  }) as unknown as WebGLRenderingContext;

describe('roundingCode', () => {
  it('joins the pixel bytes as decimals', () => {
    expect(roundingCode(fakeGl([80, 162, 181, 0]))).toBe('801621810');
    expect(roundingCode(fakeGl([80, 162, 181, 35]))).toBe('8016218135');
  });
  it('reads no code when it cannot draw', () => {
    expect(roundingCode(fakeGl([80, 162, 181, 0], false))).toBeUndefined();
    expect(roundingCode(undefined)).toBeUndefined();
  });
});
