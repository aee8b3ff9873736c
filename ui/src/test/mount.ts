import { render, type ComponentChild } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, vi } from 'vitest';

export interface MountOptions<H> {
  /** Installs the stand-in for the desktop shell before each test (none when left out). */
  host?: () => H;
  /** Fake timers for each test, so the page's seconds pass only when a test says (default true). */
  fakeTimers?: boolean;
}

export interface MountedRoot<H> {
  /** This test's element, fresh and in the document. */
  readonly root: HTMLElement;
  /** This test's host. */
  readonly host: H;
  /** Renders `vnode` into the root inside `act`, so its effects have run on return. */
  mount(vnode: ComponentChild): ReturnType<typeof act>;
  /** Renders nothing into the root: the unmount effects run, the root stays. */
  unmount(): ReturnType<typeof act>;
}

/**
 * Gives each test of the calling file or `describe` a fresh root element and host, and
 * afterwards unmounts what it shows, removes the root, uninstalls the host, puts the real
 * timers back and restores every spy. Call it before the caller's own hooks: its
 * `beforeEach` then runs first and its `afterEach` last.
 */
export function useMountedRoot<H extends { uninstall(): void } | undefined = undefined>({
  host: install,
  fakeTimers = true,
}: MountOptions<H> = {}): MountedRoot<H> {
  let current: { root: HTMLElement; host: H } | undefined;
  const test = () => {
    if (!current) throw new Error('the mounted root exists only while a test runs');
    return current;
  };

  beforeEach(() => {
    if (fakeTimers) vi.useFakeTimers();
    const host = install?.() as H;
    const root = document.createElement('div');
    document.body.append(root);
    current = { root, host };
  });
  afterEach(() => {
    const ended = current;
    current = undefined;
    try {
      // A failing unmount must not leave this test's root, host or clock to the next.
      if (ended) act(() => render(null, ended.root));
    } finally {
      ended?.root.remove();
      ended?.host?.uninstall();
      if (fakeTimers) vi.useRealTimers();
      vi.restoreAllMocks();
    }
  });

  return {
    get root() {
      return test().root;
    },
    get host() {
      return test().host;
    },
    mount: (vnode) => act(() => render(vnode, test().root)),
    unmount: () => act(() => render(null, test().root)),
  };
}
