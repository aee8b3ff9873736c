import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { advance, installCommandHost } from '../test/host';
import { useMountedRoot } from '../test/mount';
import { answer, samples } from '../test/historySamples';
import { restoreVisibility, setVisibility } from '../test/visibility';
import { HISTORY_COMMAND } from './performance/history';
import { GIB } from './performance/scale';
import { PerformanceView } from './PerformanceView';

const page = useMountedRoot({ host: installCommandHost });

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(restoreVisibility);

// A machine without a graphics adapter or a temperature sensor, 30 % busy, 4 GB in use.
const quiet = (seq: number) => ({
  cpu: { total: 30 + (seq % 3), per_cpu: [20, 40] },
  memory: { used: 4 * GIB, total: 16 * GIB },
});

const asks = () => page.host.posted.filter((m) => m.cmd === HISTORY_COMMAND);
const graph = (title: string) =>
  [...page.root.querySelectorAll('section')].find((s) => s.querySelector('h3')!.textContent === title)!;
const legend = (title: string) => [...graph(title).querySelectorAll('li')].map((li) => li.textContent!.replace(/\s+/g, ' ').trim());
const summary = (title: string) => graph(title).querySelector('svg[role=img]')!.getAttribute('aria-label');
const drawn = (title: string) => [...graph(title).querySelectorAll('path')].map((p) => p.getAttribute('d') ?? '');
const button = (text: string) => [...page.root.querySelectorAll('button')].find((b) => b.textContent!.trim() === text)!;

async function open(history = samples(1, 120, quiet)) {
  page.mount(<PerformanceView />);
  advance(0);
  await page.host.answer(HISTORY_COMMAND, answer(history));
}

describe('PerformanceView', () => {
  it('opens full: asks for everything the host keeps, then each second for what is new', async () => {
    await open();
    expect(asks().map(({ cmd, callback, error, ...args }) => args)).toEqual([{}]);
    expect([...page.root.querySelectorAll('h3')].map((h) => h.textContent)).toEqual([
      'Procesador',
      'Memoria',
      'Red',
      'Disco',
      'Tarjeta gráfica',
      'Temperatura',
    ]);
    expect(legend('Procesador')).toEqual(['Total 30%']);
    expect(legend('Memoria')).toEqual(['RAM 4.0GB', 'Intercambio 0.0GB']);
    expect(summary('Procesador')).toBe('Procesador: 30%, entre 30% y 32% en el último minuto');
    expect(drawn('Procesador')[0]).toMatch(/^M-6 103L-6 /);

    advance(1000);
    expect(asks().at(-1)).toMatchObject({ after: 120 });
    await page.host.answer(HISTORY_COMMAND, answer(samples(121, 121, () => ({ cpu: { total: 90, per_cpu: [90, 90] } }))));
    expect(legend('Procesador')).toEqual(['Total 90%']);
    expect(summary('Procesador')).toBe('Procesador: 90%, entre 30% y 90% en el último minuto');
    advance(1000);
    expect(asks().at(-1)).toMatchObject({ after: 121 });
  });

  it('reads N/A, with no line and no axis, for what the machine does not have', async () => {
    await open();
    for (const title of ['Tarjeta gráfica', 'Temperatura']) {
      expect(graph(title).textContent).not.toMatch(/\d/);
      expect(drawn(title).every((d) => d === '')).toBe(true);
      expect(graph(title).querySelector('p')!.textContent).toBe('N/A');
    }
    expect(legend('Tarjeta gráfica')).toEqual(['Carga N/A', 'Memoria N/A']);
    expect(summary('Temperatura')).toBe('Temperatura: N/A');
    // The machine's own figures are plotted against their axis.
    expect(graph('Procesador').querySelector('p')).toBeNull();
    expect(graph('Procesador').textContent).toContain('100%');
  });

  it('switches between the last minute and the last ten minutes with real pressed buttons', async () => {
    await open(samples(1, 300, (seq) => ({ cpu: { total: seq < 100 ? 5 : 50, per_cpu: [] } })));
    const [minute, tenMinutes] = [button('1 min'), button('10 min')];
    expect([minute.type, minute.getAttribute('aria-pressed'), tenMinutes.getAttribute('aria-pressed')]).toEqual([
      'button',
      'true',
      'false',
    ]);
    act(() => tenMinutes.click());
    expect([minute.getAttribute('aria-pressed'), tenMinutes.getAttribute('aria-pressed')]).toEqual(['false', 'true']);
    expect(summary('Procesador')).toBe('Procesador: 50%, entre 5% y 50% en los últimos 10 minutos');
    expect(summary('Red')).toMatch(/en los últimos 10 minutos$/);
    act(() => minute.click());
    expect(summary('Procesador')).toBe('Procesador: 50%, entre 50% y 50% en el último minuto');
  });

  it('shows a line for each logical processor at its switch', async () => {
    await open();
    const every = button('Cada CPU');
    expect(every.getAttribute('aria-pressed')).toBe('false');
    expect(drawn('Procesador')).toHaveLength(1);
    act(() => every.click());
    expect(every.getAttribute('aria-pressed')).toBe('true');
    const [total, lines] = drawn('Procesador');
    expect([total !== '', lines.match(/M/g)?.length]).toEqual([true, 2]);
    expect(summary('Procesador')).toMatch(/; cada procesador lógico ahora: 20%, 40%$/);
    act(() => every.click());
    expect(drawn('Procesador')).toHaveLength(1);
  });

  it('takes a new second by changing the paths, the figures and the texts read, nothing else', async () => {
    await open();
    const changes: string[] = [];
    const observer = new MutationObserver((records) =>
      records.forEach((r) =>
        changes.push(
          r.type === 'attributes'
            ? `${(r.target as Element).tagName.toLowerCase()}@${r.attributeName} ${(r.target as Element).closest('section')?.querySelector('h3')?.textContent}`
            : r.type === 'characterData'
              ? `text ${(r.target.parentElement as Element).closest('section')?.querySelector('h3')?.textContent}`
              : `${r.type} ${(r.target as Element).tagName}`,
        ),
      ),
    );
    observer.observe(page.root, { subtree: true, attributes: true, characterData: true, childList: true });
    advance(1000);
    await page.host.answer(HISTORY_COMMAND, answer(samples(121, 121, () => ({ ...quiet(121), cpu: { total: 77, per_cpu: [1, 2] } }))));
    observer.disconnect();
    // The processor's line moved and its figure changed; memory, network and disk stood
    // still (a level line shifted is the same line) and change nothing.
    expect(changes.filter((c) => !c.startsWith('span@style')).sort()).toEqual([
      'path@d Procesador',
      'svg@aria-label Procesador',
      'text Procesador',
    ]);
  });

  it('asks nothing while hidden and catches up when shown, and nothing once left', async () => {
    await open();
    advance(1000);
    await page.host.answer(HISTORY_COMMAND, answer([]));
    const before = asks().length;
    setVisibility('hidden');
    advance(30_000);
    expect(asks()).toHaveLength(before);
    setVisibility('visible');
    expect(asks()).toHaveLength(before + 1);
    page.unmount();
    advance(5000);
    expect(asks()).toHaveLength(before + 1);
  });

  it('starts again when the host did', async () => {
    await open();
    advance(1000);
    const later = samples(1, 5, () => ({ cpu: { total: 64, per_cpu: [] } })).map((s) => ({ ...s, time: s.time + 3_600_000 }));
    await page.host.answer(HISTORY_COMMAND, answer(later));
    expect(summary('Procesador')).toBe('Procesador: 64%, entre 64% y 64% en el último minuto');
    advance(1000);
    expect(asks().at(-1)).toMatchObject({ after: 5 });
  });
});
