import { render } from 'preact';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { BarGauge, CircularGauge } from '../gauges';
import { LiveText } from './LiveText';
import { changeAlone } from './settle';
import { useMountedRoot } from '../../test/mount';

// What the page does to the document, in order: a layout (a rectangle read) or a
// change of a shown figure (text data or a bar's width).
let events: string[];
const page = useMountedRoot({ fakeTimers: false });

beforeEach(() => {
  events = [];
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    events.push('layout');
    // A line is as wide as 7 px a character.
    return { width: (this.textContent ?? '').length * 7 } as DOMRect;
  });
  const data = Object.getOwnPropertyDescriptor(CharacterData.prototype, 'data')!;
  vi.spyOn(CharacterData.prototype, 'data', 'set').mockImplementation(function (this: CharacterData, value: string) {
    // A hidden element's text has no box to lay out (the bar's hidden label).
    if ((this.parentElement as HTMLElement | null)?.style.display !== 'none') events.push(`text ${value}`);
    data.set!.call(this, value);
  });
});

// Two figures changed with no layout between them would leave two boxes waiting for
// layout at once, which WebKit turns into a layout (and repaint) of the whole page.
function expectNoTwoChangesPending() {
  let pending = false;
  for (const event of events) {
    if (event === 'layout') pending = false;
    else {
      expect(pending, `a change made while another waits: ${events.join(', ')}`).toBe(false);
      pending = true;
    }
  }
}

describe('LiveText', () => {
  it('shows its text in a box as wide as the text, and keeps its text node', () => {
    render(<LiveText text="180MB" />, page.root);
    const box = page.root.querySelector('.live-text') as HTMLElement;
    const line = box.firstElementChild!;
    expect([box.textContent, box.style.width]).toEqual(['180MB', '35px']);
    const node = line.firstChild;

    render(<LiveText text="1024MB" />, page.root);
    expect([box.textContent, box.style.width, line.firstChild === node]).toEqual(['1024MB', '42px', true]);
  });

  it('does nothing when the text is the same', () => {
    render(<LiveText text="2%" />, page.root);
    events = [];
    render(<LiveText text="2%" />, page.root);
    expect(events).toEqual([]);
  });
});

describe('changeAlone', () => {
  it('lays out what waits before it changes anything', () => {
    const box = document.createElement('p');
    changeAlone(box, () => events.push('change'));
    expect(events).toEqual(['layout', 'change']);
  });

  it('keeps every figure of a panel apart when they all change in one render', () => {
    const panel = (load: number, clock: string, rows: string[]) => (
      <div>
        <CircularGauge value={load} text={`${load}%`} label="Carga" />
        <p>
          <LiveText text={clock} />
        </p>
        <BarGauge completed={load} isLabelVisible={false} />
        <table>
          <tbody>
            {rows.map((ram) => (
              <tr>
                <td>
                  <LiveText text={ram} />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    );
    render(panel(30, '2096MHz', ['180MB', '164MB', '72MB']), page.root);
    events = [];
    render(panel(50, '3400MHz', ['181MB', '165MB', '73MB']), page.root);

    expect(events.filter((e) => e !== 'layout')).toEqual([
      'text 50%',
      'text 3400MHz',
      'text 181MB',
      'text 165MB',
      'text 73MB',
    ]);
    expectNoTwoChangesPending();
    expect((page.root.querySelector('[role=progressbar] div div') as HTMLElement).style.width).toBe('50%');
  });
});
