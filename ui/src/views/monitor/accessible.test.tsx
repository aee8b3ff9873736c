import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it } from 'vitest';
import { publishCpuTemperature } from '../../feeds/cpuTemperature';
import { GPU_READINGS_COMMAND } from '../../feeds/GpuReadingsFeed';
import { advance, installCommandHost } from '../../test/host';
import { useMountedRoot } from '../../test/mount';
import { GPU_MACHINES } from '../../test/records';
import { GraphicsPanel } from './GraphicsPanel';
import { ProcessorPanel } from './ProcessorPanel';
import { ProcessTable } from './ProcessTable';

// What a screen reader is told about each figure: role, name, value, range and value text.

const page = useMountedRoot({ host: installCommandHost });
const { mount } = page;

beforeEach(() => {
  publishCpuTemperature(null);
});

// The name as the page gives it: its own label, else the text of the elements it points at.
function nameOf(el: Element): string | null {
  const label = el.getAttribute('aria-label');
  if (label) return label;
  const ids = el.getAttribute('aria-labelledby');
  if (!ids) return null;
  return ids
    .split(/\s+/)
    .map((id) => document.getElementById(id)?.textContent ?? `<missing ${id}>`)
    .join(' ');
}

const meters = () =>
  [...page.root.querySelectorAll('[role]')].map((el) => [
    el.getAttribute('role'),
    nameOf(el),
    el.getAttribute('aria-valuenow'),
    el.getAttribute('aria-valuemin'),
    el.getAttribute('aria-valuemax'),
    el.getAttribute('aria-valuetext'),
  ]);

describe('panel figures as meters', () => {
  it('names the processor load and its readings, each with its value, N/A without one', async () => {
    mount(<ProcessorPanel load={24} clockMhz={2350} />);
    await act(async () => publishCpuTemperature(61.6));
    expect(meters()).toEqual([
      ['meter', 'Carga del procesador', '24', '0', '100', '24%'],
      ['meter', 'Temperatura', '62', '0', '100', '62°C'],
      ['meter', 'Reloj', '47', '0', '100', '2350MHz'],
      ['meter', 'Ventilador', null, '0', '100', 'N/A'],
    ]);
  });

  it('keeps a load past the top inside the range and says it as it is', () => {
    mount(<ProcessorPanel load={140} clockMhz={null} />);
    expect(meters()[0]).toEqual(['meter', 'Carga del procesador', '100', '0', '100', '140%']);
  });

  it('gives the graphics card no value until it has figures, then each one', async () => {
    mount(<GraphicsPanel />);
    expect(meters()).toEqual([
      ['meter', 'Carga de la tarjeta gráfica', null, '0', '100', 'N/A'],
      ['meter', 'Temperatura', null, '0', '100', 'N/A'],
      ['meter', 'Reloj', null, '0', '100', 'N/A'],
      ['meter', 'Ventilador', null, '0', '100', 'N/A'],
    ]);
    advance(0); // the first beat
    await page.host.answer(GPU_READINGS_COMMAND, GPU_MACHINES.amdDesktop);
    expect(meters()).toEqual([
      ['meter', 'Carga de la tarjeta gráfica', '37', '0', '100', '37%'],
      ['meter', 'Temperatura', '52', '0', '100', '52°C'],
      ['meter', 'Reloj', '92', '0', '100', '2400MHz'],
      ['meter', 'Ventilador', '36', '0', '100', '1200RPM'],
    ]);
  });

  it('gives each panel its own label ids', () => {
    mount(
      <div>
        <ProcessorPanel load={1} clockMhz={null} />
        <GraphicsPanel />
      </div>,
    );
    const ids = [...page.root.querySelectorAll('[aria-labelledby]')].map((el) => el.getAttribute('aria-labelledby'));
    expect(ids).toHaveLength(6);
    expect(new Set(ids).size).toBe(6);
  });
});

describe('process table', () => {
  it('is named and keeps its column headers', () => {
    mount(<ProcessTable rows={[['Firefox', '3%', 'N/A', '512MB', '0KB/s', '1KB/s']]} />);
    const table = page.root.querySelector('table')!;
    expect(nameOf(table)).toBe('Procesos principales');
    const headers = [...table.querySelectorAll('thead tr > *')];
    expect(headers.map((cell) => [cell.tagName, cell.getAttribute('role'), cell.textContent])).toEqual(
      ['Procesos principales', 'CPU', 'GPU', 'RAM', 'Descarga', 'Carga'].map((text) => ['TH', 'columnheader', text]),
    );
    expect(table.querySelectorAll('tbody td')).toHaveLength(6);
  });
});
