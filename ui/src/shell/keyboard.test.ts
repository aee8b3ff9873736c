import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { keepTabInPage, tabStep, tabStops, wrapTarget } from './keyboard';

describe('tabStep', () => {
  it.each([
    ['ArrowDown', 0, 3, 1],
    ['ArrowDown', 2, 3, 0],
    ['ArrowRight', 1, 3, 2],
    ['ArrowUp', 0, 3, 2],
    ['ArrowLeft', 2, 3, 1],
    ['Home', 2, 3, 0],
    ['End', 0, 3, 2],
    ['ArrowDown', 0, 1, 0],
    ['Tab', 0, 3, null],
    ['a', 0, 3, null],
    ['ArrowDown', 0, 0, null],
  ])('%s from %d of %d → %s', (key, index, count, to) => {
    expect(tabStep(key, index, count)).toBe(to);
  });
});

describe('Tab kept in the page', () => {
  let root: HTMLElement;
  let stop: () => void;
  // Two stops around elements Tab skips: one reached by script only, one hidden, one disabled.
  beforeEach(() => {
    root = document.createElement('div');
    root.innerHTML = `
      <ul role="tablist"><li id="tab-b" tabindex="-1">B</li><li id="tab-a" tabindex="0">A</li></ul>
      <button id="off" disabled>off</button>
      <span id="loose" tabindex="-1">script only</span>
      <div hidden><span id="gone" tabindex="0">gone</span></div>
      <div id="panel" tabindex="0"><p id="text">text</p></div>`;
    document.body.append(root);
    stop = keepTabInPage(document);
  });
  afterEach(() => {
    stop();
    root.remove();
  });

  const el = (id: string) => document.getElementById(id)!;
  const press = (shiftKey = false, init: KeyboardEventInit = {}) => {
    const event = new KeyboardEvent('keydown', { key: 'Tab', shiftKey, bubbles: true, cancelable: true, ...init });
    (document.activeElement ?? document.body).dispatchEvent(event);
    return event.defaultPrevented;
  };

  it('stops at the focusable elements Tab reaches, in order', () => {
    expect(tabStops(root).map((e) => e.id)).toEqual(['tab-a', 'panel']);
  });

  it.each([
    ['the last stop, forwards', 'panel', false, 'tab-a'],
    ['the first stop, backwards', 'tab-a', true, 'panel'],
    ['the first stop, forwards', 'tab-a', false, null],
    ['the last stop, backwards', 'panel', true, null],
    ['nothing, forwards', null, false, 'tab-a'],
    ['nothing, backwards', null, true, 'panel'],
    ['a tab before the selected one, forwards', 'tab-b', false, 'panel'],
    ['a tab before the selected one, backwards', 'tab-b', true, 'panel'],
    ['an element out of the order, forwards', 'loose', false, 'panel'],
    ['an element out of the order, backwards', 'loose', true, 'tab-a'],
    ['text after the last stop, forwards', 'text', false, 'tab-a'],
  ])('from %s goes to %s', (_, from, backwards, to) => {
    const stops = tabStops(root);
    const active = from === null ? document.body : el(from);
    expect(wrapTarget(stops, active, backwards)?.id ?? null).toBe(to);
  });

  it('has nowhere to go without stops', () => {
    expect(wrapTarget([], document.body, false)).toBeNull();
  });

  it('moves the focus itself only where the engine would leave the page', () => {
    el('panel').focus();
    expect(press()).toBe(true);
    expect(document.activeElement).toBe(el('tab-a'));
    expect(press(true)).toBe(true);
    expect(document.activeElement).toBe(el('panel'));
    el('tab-a').focus();
    expect(press()).toBe(false); // the engine's own move
    expect(document.activeElement).toBe(el('tab-a'));
  });

  it('leaves shortcuts, other keys and handled events alone, and stops when told', () => {
    el('panel').focus();
    expect(press(false, { ctrlKey: true })).toBe(false);
    expect(press(false, { altKey: true })).toBe(false);
    const handled = new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true });
    handled.preventDefault();
    el('panel').dispatchEvent(handled);
    expect(document.activeElement).toBe(el('panel'));
    const other = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
    el('panel').dispatchEvent(other);
    expect(other.defaultPrevented).toBe(false);
    stop();
    expect(press()).toBe(false);
    expect(document.activeElement).toBe(el('panel'));
  });
});
