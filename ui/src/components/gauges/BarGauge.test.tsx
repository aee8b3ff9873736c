import { act } from 'preact/test-utils';
import { describe, expect, it, vi } from 'vitest';
import { BarGauge, type BarGaugeProps } from './BarGauge';
import { fillWidth } from './barLayout';
import { useMountedRoot } from '../../test/mount';

describe('fillWidth', () => {
  it.each([
    [65, 100, 0, '65%'],
    [0, 100, 0, '0%'],
    [150, 100, 0, '100%'],
    [100, 100, 0, '100%'],
    [5, 20, 0, '25%'],
    ['40', 100, 0, '40%'],
    [80, 0, 0, '0%'], // no range: the starting fill
    [80, 0, 30, '30%'],
    [80, 0, '12px', '12px'],
  ])('completed %s of %d (start %s) → %s', (completed, max, start, width) => {
    expect(fillWidth(completed, max, start)).toBe(width);
  });
});

describe('BarGauge', () => {
  const page = useMountedRoot({ fakeTimers: false });

  const draw = (props: BarGaugeProps) => {
    page.mount(<BarGauge {...props} />);
    const outer = page.root.firstElementChild as HTMLElement;
    const track = outer.firstElementChild as HTMLElement;
    const fill = track.firstElementChild as HTMLElement;
    const label = page.root.querySelector('span') as HTMLElement;
    return { outer, track, fill, label };
  };
  const aria = (el: HTMLElement) =>
    ['role', 'aria-valuenow', 'aria-valuemin', 'aria-valuemax', 'aria-valuetext', 'dir'].map((a) => el.getAttribute(a));

  it.each([
    [{ completed: 65 }, '65%', ['progressbar', '65', '0', '100', '65%', 'ltr']],
    [{ completed: 150 }, '150%', ['progressbar', '150', '0', '100', '150%', 'ltr']],
    [{ completed: 0 }, '0%', ['progressbar', '0', '0', '100', '0%', 'ltr']],
    [{ completed: '7 GB' }, '7 GB', ['progressbar', '7', '0', '100', '7 GB', 'ltr']],
    [{ completed: 40, customLabel: '12 of 30' }, '12 of 30', ['progressbar', '12', '0', '100', '12 of 30', 'ltr']],
    [{ completed: 40, customLabel: 'busy' }, 'busy', ['progressbar', 'NaN', '0', '100', 'busy', 'ltr']],
    [{ completed: 40, customLabel: '' }, '40%', ['progressbar', '40', '0', '100', '40%', 'ltr']],
    [
      { completed: 40, ariaValuemin: 10, ariaValuemax: 50, ariaValuetext: 'forty', dir: 'rtl' as const },
      '40%',
      ['progressbar', '40', '10', '50', 'forty', 'rtl'],
    ],
    [{ completed: 52, role: 'meter' as const, ariaValuenow: 52, ariaValuetext: '52°C' }, '52%', ['meter', '52', '0', '100', '52°C', 'ltr']],
    [{ completed: 0, role: 'meter' as const, ariaValuenow: null, ariaValuetext: 'N/A' }, '0%', ['meter', null, '0', '100', 'N/A', 'ltr']],
  ])('%o shows %s with its accessible value', (props, text, attributes) => {
    const { outer, label } = draw(props);
    expect(label.textContent).toBe(text);
    expect(aria(outer)).toEqual(attributes);
  });

  it('draws the monitoring view bar', () => {
    const { outer, track, fill, label } = draw({
      completed: 95,
      borderRadius: '0',
      bgColor: '#1971EA',
      height: '15px',
      isLabelVisible: false,
    });
    expect(outer.style.display).toBe('initial');
    expect([track.style.height, track.style.width, track.style.borderRadius, track.style.overflow]).toEqual([
      '15px',
      '100%',
      '0px',
      'hidden',
    ]);
    expect(track.style.background.toLowerCase()).toMatch(/#e0e0de|rgb\(224, 224, 222\)/);
    expect(fill.style.background.toLowerCase()).toMatch(/#1971ea|rgb\(25, 113, 234\)/);
    expect([fill.style.width, fill.style.height, fill.style.borderRadius, fill.style.justifyContent]).toEqual([
      '95%',
      '15px',
      'inherit',
      'flex-end',
    ]);
    // The 1 s width transition, unless reduced motion sets the variable.
    expect(fill.style.transition).toBe('var(--bar-gauge-transition, width 1s ease-in-out)');
    expect(label.style.display).toBe('none');
    expect(fill.contains(label)).toBe(true);
  });

  it.each([
    ['left', 'flex-start'],
    ['center', 'center'],
    ['right', 'flex-end'],
  ] as const)('places a %s label at %s inside the fill', (labelAlignment, justify) => {
    const { fill, label } = draw({ completed: 30, labelAlignment });
    expect(fill.style.justifyContent).toBe(justify);
    expect(label.style.padding).toBe('5px');
    expect(fill.contains(label)).toBe(true);
  });

  it('puts an outside label after the track in a centred row', () => {
    const { outer, track, label } = draw({ completed: 30, labelAlignment: 'outside', customLabelStyles: { color: 'red' } });
    expect([outer.style.display, outer.style.alignItems]).toEqual(['flex', 'center']);
    expect(track.nextElementSibling).toBe(label);
    expect(label.style.padding).toBe('0px 0px 0px 5px');
    expect(label.style.color).toBe('red');
  });

  it('gives a classed element no inline style', () => {
    const { outer, track, fill, label } = draw({
      completed: 30,
      className: 'o',
      barContainerClassName: 't',
      completedClassName: 'f',
      labelClassName: 'l',
    });
    for (const el of [outer, track, fill, label]) expect(el.getAttribute('style')).toBeNull();
    expect([outer, track, fill, label].map((el) => el.className)).toEqual(['o', 't', 'f', 'l']);
  });

  it('grows from the starting fill on the next frame when animated', () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] });
    try {
      const { fill } = draw({ completed: 60, animateOnRender: true, initCompletedOnAnimation: 10 });
      expect(fill.style.width).toBe('10%');
      act(() => {
        vi.advanceTimersToNextFrame();
      });
      expect(fill.style.width).toBe('60%');
      draw({ completed: 80, animateOnRender: true, initCompletedOnAnimation: 10 });
      expect(fill.style.width).toBe('60%');
      act(() => {
        vi.advanceTimersToNextFrame();
      });
      expect(fill.style.width).toBe('80%');
    } finally {
      vi.useRealTimers();
    }
  });
});
