import { render } from 'preact';
import { describe, expect, it } from 'vitest';
import { CircularGauge, type CircularGaugeProps } from './CircularGauge';
import { gaugeStyles } from './gaugeStyles';
import { useMountedRoot } from '../../test/mount';

const L46 = 289.02652413026095;

describe('CircularGauge', () => {
  const page = useMountedRoot({ fakeTimers: false });

  const draw = (props: CircularGaugeProps) => {
    render(<CircularGauge {...props} />, page.root);
    const svg = page.root.querySelector('svg')!;
    const [trail, path] = [...svg.querySelectorAll('path')];
    return { svg, trail, path, text: svg.querySelector('text') };
  };

  it.each([
    [0, `${L46}px`],
    [50, '144.51326206513048px'],
    [100, '0px'],
    [-5, `${L46}px`],
    [140, '0px'],
  ])('value %d → path dash offset %s, trail full', (value, offset) => {
    const { path, trail } = draw({ value, text: `${value}%` });
    expect(path.style.strokeDashoffset).toBe(offset);
    expect(path.style.strokeDasharray).toBe(`${L46}px ${L46}px`);
    expect(trail.style.strokeDashoffset).toBe('0px');
  });

  it('draws the default structure', () => {
    const { svg, trail, path, text } = draw({ value: 37, text: '37%' });
    expect(svg.getAttribute('viewBox')).toBe('0 0 100 100');
    expect(svg.getAttribute('class')).toBe('circular-gauge ');
    expect(svg.querySelector('circle')).toBeNull();
    for (const [el, cls] of [[trail, 'circular-gauge__trail'], [path, 'circular-gauge__path']] as const) {
      expect(el.getAttribute('class')).toBe(cls);
      expect(el.getAttribute('d')).toBe('M 50,50 m 0,-46 a 46,46 0 1 1 0,92 a 46,46 0 1 1 0,-92');
      expect(el.getAttribute('stroke-width')).toBe('8');
      expect(el.getAttribute('fill-opacity')).toBe('0');
    }
    expect([text!.getAttribute('class'), text!.getAttribute('x'), text!.getAttribute('y'), text!.textContent]).toEqual([
      'circular-gauge__text',
      '50',
      '50',
      '37%',
    ]);
  });

  it('is a drawing without a label and a meter with one', () => {
    const meter = (svg: SVGSVGElement) =>
      ['role', 'aria-label', 'aria-valuenow', 'aria-valuemin', 'aria-valuemax', 'aria-valuetext'].map((a) => svg.getAttribute(a));
    expect(meter(draw({ value: 37, text: '37%' }).svg)).toEqual([null, null, null, null, null, null]);
    expect(meter(draw({ value: 37, text: '37%', label: 'Carga' }).svg)).toEqual(['meter', 'Carga', '37', '0', '100', '37%']);
    expect(meter(draw({ value: 0, hasValue: false, text: 'N/A', label: 'Carga' }).svg)).toEqual(['meter', 'Carga', null, '0', '100', 'N/A']);
    expect(meter(draw({ value: -5, minValue: 10, maxValue: 20, text: '-5', label: 'Carga' }).svg)).toEqual(['meter', 'Carga', '10', '10', '20', '-5']);
  });

  it('still shows the text of a value beyond the range', () => {
    expect(draw({ value: 140, text: '140%' }).text!.textContent).toBe('140%');
  });

  it('draws no text element for an empty text', () => {
    expect(draw({ value: 50 }).text).toBeNull();
    expect(draw({ value: 50, text: '' }).text).toBeNull();
  });

  it('lays the dash over the path style and keeps its colour', () => {
    const { path, text } = draw({ value: 50, text: '50%', styles: gaugeStyles({ pathColor: '#1971EA', textColor: '#1971EA' }) });
    expect(path.style.stroke.toLowerCase()).toBe('#1971ea');
    expect(path.style.strokeDashoffset).toBe('144.51326206513048px');
    expect(text!.style.fill.toLowerCase()).toBe('#1971ea');
  });

  it('draws a background disc and insets the ring by the padding', () => {
    const { svg, path } = draw({ value: 50, background: true, backgroundPadding: 6, className: 'circular-gauge--inverted' });
    const disc = svg.querySelector('circle')!;
    expect([disc.getAttribute('class'), disc.getAttribute('r')]).toEqual(['circular-gauge__background', '50']);
    expect(svg.getAttribute('class')).toBe('circular-gauge circular-gauge--inverted');
    expect(path.getAttribute('d')).toBe('M 50,50 m 0,-40 a 40,40 0 1 1 0,80 a 40,40 0 1 1 0,-80');
  });

  it('spans only circleRatio of the ring and grows backwards counter-clockwise', () => {
    const { trail, path } = draw({ value: 50, circleRatio: 0.75, counterClockwise: true });
    expect(trail.style.strokeDashoffset).toBe(`-${0.25 * L46}px`);
    expect(path.style.strokeDashoffset).toBe(`-${(1 - 0.375) * L46}px`);
  });
});
