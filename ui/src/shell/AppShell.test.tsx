import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../test/fakeHost';
import { advance, settle } from '../test/host';
import { useMountedRoot } from '../test/mount';
import { AppShell } from './AppShell';
import sidebarStyles from './Sidebar.module.css';

// Views stand in as markers that count their mounts, so switching is observable
// without their data feeds.
const { lifecycle, marker } = vi.hoisted(() => {
  const lifecycle: string[] = [];
  const marker = async (view: string) => {
    const { h } = await import('preact');
    const { useEffect } = await import('preact/hooks');
    return () => {
      useEffect(() => {
        lifecycle.push(`${view}+`);
        return () => lifecycle.push(`${view}-`);
      }, []);
      return h('section', { 'data-view': view });
    };
  };
  return { lifecycle, marker };
});
vi.mock('../views/MonitorView', async () => ({ MonitorView: await marker('monitor') }));
vi.mock('../views/SpecsView', async () => ({ SpecsView: await marker('info') }));
vi.mock('../views/PerformanceView', async () => ({ PerformanceView: await marker('performance') }));
vi.mock('../views/ProcessesView', async () => ({ ProcessesView: await marker('processes') }));
vi.mock('../views/ServicesView', async () => ({ ServicesView: await marker('services') }));

describe('AppShell', () => {
  const page = useMountedRoot({ host: installFakeHost });

  beforeEach(() => {
    lifecycle.length = 0;
    page.mount(<AppShell />);
    // The page's beat (the temperature line's) starts a moment after mount.
    advance(0);
  });

  const items = () => [...page.root.querySelectorAll('li')];
  const item = (label: string) => items().find((li) => li.textContent!.includes(label))!;
  const shownViews = () => [...page.root.querySelectorAll('[data-view]')].map((el) => el.getAttribute('data-view'));
  const activeItems = () => items().filter((li) => li.classList.contains(sidebarStyles.active)).map((li) => li.textContent!.trim());
  const content = () => page.root.firstElementChild!.children[1];

  it('starts on the monitoring view with the loading line after it', () => {
    expect(shownViews()).toEqual(['monitor']);
    expect(activeItems()).toEqual(['Monitoreo']);
    const [line, status] = [...content().lastElementChild!.children];
    expect(line.outerHTML).toBe('<p>Cargando temperatura de la CPU...</p>');
    expect([status.getAttribute('role'), status.textContent]).toEqual(['status', '']);
    expect(page.root.querySelector('img')!.getAttribute('src')).toBe('/logos/logo.png');
  });

  it('lays out the items as icon then label', () => {
    const [monitor, info, , performance, services] = items();
    expect(items().map((li) => li.textContent!.trim())).toEqual(['Monitoreo', 'Especificaciones', 'Procesos', 'Rendimiento', 'Servicios']);
    expect(services.querySelectorAll('svg rect')).toHaveLength(2);
    expect(performance.querySelector('svg polyline')!.getAttribute('points')).toBe('7 15 11 10 14 13 20 6');
    expect(monitor.querySelector('svg polyline')!.getAttribute('points')).toBe('22 12 18 12 15 21 9 3 6 12 2 12');
    expect(info.querySelector('svg circle')!.getAttribute('r')).toBe('3');
    expect(info.querySelector('p')!.textContent).toBe('Especificaciones');
    for (const svg of page.root.querySelectorAll('li svg')) {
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
    const before = page.root.innerHTML;
    act(() => item('Monitoreo').click());
    expect(lifecycle).toEqual(['monitor+']);
    expect(page.root.innerHTML).toBe(before);
  });

  it('ignores other keys', () => {
    act(() => {
      item('Especificaciones').dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true }));
    });
    expect(shownViews()).toEqual(['monitor']);
  });

  const panel = () => page.root.querySelector('[role=tabpanel]') as HTMLElement;
  const press = (key: string, target: Element = document.activeElement!, init: KeyboardEventInit = {}) =>
    act(() => {
      target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }));
    });
  const focused = () => document.activeElement?.textContent?.trim() ?? null;

  it('is a column of tabs whose selected one labels the panel and alone takes Tab', () => {
    const tabs = () =>
      items().map((li) => [li.getAttribute('role'), li.getAttribute('aria-selected'), li.tabIndex, li.getAttribute('aria-controls')]);
    const list = page.root.querySelector('ul')!;
    expect([list.getAttribute('role'), list.getAttribute('aria-orientation'), list.getAttribute('aria-label')]).toEqual([
      'tablist',
      'vertical',
      'Vistas',
    ]);
    expect(tabs()).toEqual([
      ['tab', 'true', 0, panel().id],
      ['tab', 'false', -1, null],
      ['tab', 'false', -1, null],
      ['tab', 'false', -1, null],
      ['tab', 'false', -1, null],
    ]);
    expect(document.getElementById(panel().getAttribute('aria-labelledby')!)).toBe(item('Monitoreo'));
    expect(panel().tabIndex).toBe(0);
    expect(panel().querySelector('[data-view]')).not.toBeNull();
    act(() => item('Especificaciones').click());
    expect(tabs()).toEqual([
      ['tab', 'false', -1, null],
      ['tab', 'true', 0, panel().id],
      ['tab', 'false', -1, null],
      ['tab', 'false', -1, null],
      ['tab', 'false', -1, null],
    ]);
    expect(document.getElementById(panel().getAttribute('aria-labelledby')!)).toBe(item('Especificaciones'));
    for (const li of items()) expect(li.hasAttribute('aria-current')).toBe(false);
  });

  it.each([
    ['ArrowDown', 'Especificaciones'],
    ['ArrowRight', 'Especificaciones'],
    ['ArrowUp', 'Servicios'], // wraps round from the first
    ['ArrowLeft', 'Servicios'],
    ['End', 'Servicios'],
    ['Home', 'Monitoreo'],
  ])('%s moves the focus to %s without showing it', (key, target) => {
    item('Monitoreo').focus();
    press(key);
    expect(focused()).toBe(target);
    expect(shownViews()).toEqual(['monitor']);
  });

  it('walks the column with the arrows, shows the focused view with Enter, then Tab enters at it', () => {
    item('Monitoreo').focus();
    press('ArrowDown');
    press('ArrowDown');
    press('ArrowDown');
    press('ArrowDown');
    press('ArrowDown');
    expect(focused()).toBe('Monitoreo');
    press('End');
    press('ArrowUp');
    press('Enter');
    expect(shownViews()).toEqual(['performance']);
    expect(focused()).toBe('Rendimiento');
    press('ArrowDown');
    press(' ');
    expect(shownViews()).toEqual(['services']);
    expect(focused()).toBe('Servicios');
    press('Home');
    press('ArrowUp', document.activeElement!, { ctrlKey: true }); // a shortcut is not a move
    expect(focused()).toBe('Monitoreo');
    // Tab stops: the selected tab and the panel, round and round.
    panel().focus();
    press('Tab');
    expect(focused()).toBe('Servicios');
    press('Tab', document.activeElement!, { shiftKey: true });
    expect(document.activeElement).toBe(panel());
  });

  it('keeps the temperature line and its poll across view switches', async () => {
    await act(async () => (page.host.succeed(page.host.last(), 47), settle()));
    act(() => item('Especificaciones').click());
    expect(content().lastElementChild!.querySelector('p')!.textContent).toBe('Temperatura de la CPU: 47.0°C');
    expect(page.host.posted).toHaveLength(1);
    act(() => {
      vi.advanceTimersByTime(5000);
    });
    expect(page.host.posted).toHaveLength(2);
  });
});
