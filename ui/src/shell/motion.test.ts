import { afterEach, describe, expect, it, vi } from 'vitest';
import { followReducedMotion, REDUCED_MOTION_ATTRIBUTE, REDUCED_MOTION_QUERY } from './motion';

// A media query list whose answer the test changes, as the desktop's animation setting would.
function fakeMotionQuery(initial: boolean) {
  const listeners = new Set<() => void>();
  const list = {
    matches: initial,
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  };
  const matchMedia = vi.fn(() => list);
  vi.stubGlobal('matchMedia', matchMedia);
  return {
    matchMedia,
    listeners,
    set(matches: boolean) {
      list.matches = matches;
      for (const listener of [...listeners]) listener();
    },
  };
}

describe('reduced motion on the root element', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    [true, true],
    [false, false],
  ])('starts from the query (reduce: %s) and follows its changes both ways', (initial, marked) => {
    const query = fakeMotionQuery(initial);
    const root = document.createElement('html');
    const stop = followReducedMotion(root);
    expect(query.matchMedia).toHaveBeenCalledWith(REDUCED_MOTION_QUERY);
    expect(root.hasAttribute(REDUCED_MOTION_ATTRIBUTE)).toBe(marked);
    query.set(!initial);
    expect(root.hasAttribute(REDUCED_MOTION_ATTRIBUTE)).toBe(!marked);
    query.set(initial);
    expect(root.hasAttribute(REDUCED_MOTION_ATTRIBUTE)).toBe(marked);
    stop();
    expect(query.listeners.size).toBe(0);
    query.set(!initial);
    expect(root.hasAttribute(REDUCED_MOTION_ATTRIBUTE)).toBe(marked);
  });

  it('leaves the page as it is where media queries cannot be asked', () => {
    vi.stubGlobal('matchMedia', undefined);
    const root = document.createElement('html');
    expect(() => followReducedMotion(root)()).not.toThrow();
    expect(root.hasAttribute(REDUCED_MOTION_ATTRIBUTE)).toBe(false);
  });
});
