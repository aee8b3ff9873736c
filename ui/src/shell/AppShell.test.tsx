import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../test/fakeHost';
import { settle } from '../test/host';
import { AppShell } from './AppShell';
import sidebarStyles from './Sidebar.module.css';

// Views stand in as markers that count their mounts, so switching is observable
// without their data feeds.
const lifecycle: string[] = [];
vi.mock('../views/MonitorView', async () => {
  const { h } = await import('preact');
  const { useEffect } = await import('preact/hooks');
  return {
    MonitorView: () => {
      useEffect(() => {
        lifecycle.push('monitor+');
        return () => lifecycle.push('monitor-');
      }, []);
      return h('section', { 'data-view': 'monitor' });
    },
  };
});
vi.mock('../views/SpecsView', async () => {
  const { h } = await import('preact');
  const { useEffect } = await import('preact/hooks');
  return {
    SpecsView: () => {
      useEffect(() => {
        lifecycle.push('info+');
        return () => lifecycle.push('info-');
      }, []);
      return h('section', { 'data-view': 'info' });
    },
  };
});

describe('AppShell', () => {
  let host: ReturnType<typeof installFakeHost>;
  let root: HTMLElement;

  beforeEach(() => {
    vi.useFakeTimers();
    lifecycle.length = 0;
    host = installFakeHost();
    root = document.createElement('div');
    document.body.append(root);
    act(() => render(<AppShell />, root));
    // The page's beat (the temperature line's) starts a moment after mount.
    act(() => {
      vi.advanceTimersByTime(0);
    });
  });
  afterEach(() => {
    act(() => render(null, root));
    root.remove();
    host.uninstall();
    vi.useRealTimers();
  });

  const items = () => [...root.querySelectorAll('li')];
  const item = (label: string) => items().find((li) => li.textContent!.includes(label))!;
  const shownViews = () => [...root.querySelectorAll('[data-view]')].map((el) => el.getAttribute('data-view'));
  const activeItems = () => items().filter((li) => li.classList.contains(sidebarStyles.active)).map((li) => li.textContent!.trim());
  const content = () => root.firstElementChild!.children[1];

  it('starts on the monitoring view with the loading line after it', () => {
    expect(shownViews()).toEqual(['monitor']);
    expect(activeItems()).toEqual(['Monitoreo']);
    expect(content().lastElementChild!.outerHTML).toBe('<div><p>Cargando temperatura de la CPU...</p></div>');
    expect(root.querySelector('img')!.getAttribute('src')).toBe('/logos/logo.png');
  });

  it('lays out the items as icon then label', () => {
    const [monitor, info] = items();
    expect(monitor.querySelector('svg polyline')!.getAttribute('points')).toBe('22 12 18 12 15 21 9 3 6 12 2 12');
    expect(info.querySelector('svg circle')!.getAttribute('r')).toBe('3');
    expect(info.querySelector('p')!.textContent).toBe('Especificaciones');
    for (const svg of root.querySelectorAll('li svg')) {
      expect([svg.getAttribute('width'), svg.getAttribute('height'), svg.getAttribute('stroke')]).toEqual([
        '18',
        '18',
        'currentColor',
      ]);
    }
  });

  it.each([
    ['click', (li: HTMLElement) => li.click()],
    ['Enter', (li: HTMLElement) => li.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))],
    ['Space', (li: HTMLElement) => li.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', bubbles: true }))],
  ])('switches views by %s, mounting only the selected one', (_, activate) => {
    act(() => activate(item('Especificaciones')));
    expect(shownViews()).toEqual(['info']);
    expect(activeItems()).toEqual(['Especificaciones']);
    act(() => activate(item('Monitoreo')));
    expect(shownViews()).toEqual(['monitor']);
    expect(lifecycle).toEqual(['monitor+', 'monitor-', 'info+', 'info-', 'monitor+']);
  });

  it('does nothing when the shown view is selected again', () => {
    const before = root.innerHTML;
    act(() => item('Monitoreo').click());
    expect(lifecycle).toEqual(['monitor+']);
    expect(root.innerHTML).toBe(before);
  });

  it('ignores other keys and keeps the items focusable', () => {
    act(() => {
      item('Especificaciones').dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true }));
    });
    expect(shownViews()).toEqual(['monitor']);
    expect(items().map((li) => li.tabIndex)).toEqual([0, 0]);
  });

  it('keeps the temperature line and its poll across view switches', async () => {
    await act(async () => (host.succeed(host.last(), 47), settle()));
    act(() => item('Especificaciones').click());
    expect(content().lastElementChild!.textContent).toBe('Temperatura de la CPU: 47.0°C');
    expect(host.posted).toHaveLength(1);
    act(() => {
      vi.advanceTimersByTime(5000);
    });
    expect(host.posted).toHaveLength(2);
  });
});
