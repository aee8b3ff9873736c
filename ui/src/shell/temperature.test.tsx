import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { handlerNames, installFakeHost } from '../test/fakeHost';
import { BEAT_MS, DELIVERY_DEADLINE_MS, NO_ANSWER } from '../feeds/beat';
import { settle } from '../test/host';
import { useMountedRoot } from '../test/mount';
import { restoreVisibility, setVisibility } from '../test/visibility';
import { ANNOUNCEMENT_MS, TemperatureLine } from './TemperatureLine';
import { temperatureText, withFailure, withReading, INITIAL_TEMPERATURE } from './temperature';
import { useTemperatureLine } from './useTemperatureLine';

const LOADING = 'Cargando temperatura de la CPU...';
const ERROR = 'Error: No se pudo obtener la temperatura de la CPU';
const reading = (t: string) => `Temperatura de la CPU: ${t}°C`;

describe('temperature line text', () => {
  it.each([
    ['nothing yet', INITIAL_TEMPERATURE, LOADING],
    ['a reading', withReading(47), reading('47.0')],
    ['a half', withReading(45.25), reading('45.3')],
    ['a failure before any reading', withFailure(INITIAL_TEMPERATURE), ERROR],
    ['a failure after a reading', withFailure(withReading(51.5)), reading('51.5')],
    ['null after a failure', withReading(null), LOADING],
    ['a reading after a failure', withReading(40), reading('40.0')],
  ])('%s', (_, state, text) => {
    expect(temperatureText(state)).toBe(text);
  });
});

describe('temperature poll', () => {
  const page = useMountedRoot({ host: installFakeHost });
  let consoleError: ReturnType<typeof vi.spyOn>;

  beforeEach(() => {
    consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(restoreVisibility);

  // The page's beat starts a moment after its first caller mounts.
  const mount = () => {
    page.mount(<TemperatureLine />);
    tick(0);
  };
  const line = () => page.root.querySelector('p')!.textContent;
  const answer = (value: unknown) => act(async () => (page.host.succeed(page.host.last(), value), settle()));
  const failWith = (value: unknown) => act(async () => (page.host.fail(page.host.last(), value), settle()));
  function tick(ms: number) {
    act(() => {
      vi.advanceTimersByTime(ms);
    });
  }

  it('polls at mount and every 5000 ms', async () => {
    mount();
    expect(page.host.posted.map((m) => m.cmd)).toEqual(['get_cpu_temperature']);
    await answer(40);
    tick(4999);
    expect(page.host.posted).toHaveLength(1);
    tick(1);
    await answer(41);
    tick(5000);
    expect(page.host.posted).toHaveLength(3);
    expect(Object.keys(page.host.posted[0])).toEqual(['cmd', 'callback', 'error']);
  });

  it('walks through loading, reading, kept reading on failure and null', async () => {
    mount();
    expect(line()).toBe(LOADING);
    await answer(47);
    expect(line()).toBe(reading('47.0'));
    tick(5000);
    await failWith('sensor gone');
    expect(line()).toBe(reading('47.0'));
    tick(5000);
    await answer(45.25);
    expect(line()).toBe(reading('45.3'));
    tick(5000);
    await answer(null);
    expect(line()).toBe(LOADING);
  });

  it('shows the error text and logs each failure with the host error', async () => {
    mount();
    await failWith('No CPU temperature sensor found');
    tick(5000);
    await failWith('No CPU temperature sensor found');
    expect(line()).toBe(ERROR);
    expect(consoleError.mock.calls).toEqual([
      ['Error al obtener la temperatura de la CPU:', 'No CPU temperature sensor found'],
      ['Error al obtener la temperatura de la CPU:', 'No CPU temperature sensor found'],
    ]);
    tick(5000);
    await answer(50);
    expect(line()).toBe(reading('50.0'));
  });

  it('gives up a poll left unanswered until the next, frees its handlers and asks afresh', async () => {
    mount();
    await answer(30);
    tick(5000);
    const lost = page.host.last();
    tick(5000);
    expect(handlerNames(lost)).toEqual([]);
    // The failure goes out with the fresh ask's round, at its deadline here.
    tick(DELIVERY_DEADLINE_MS);
    expect(consoleError).toHaveBeenCalledExactlyOnceWith('Error al obtener la temperatura de la CPU:', NO_ANSWER);
    expect(line()).toBe(reading('30.0'));
    expect(page.host.posted).toHaveLength(3);
    // Answered after its round went out: it goes out with the next beat.
    await answer(60);
    tick(BEAT_MS);
    expect(line()).toBe(reading('60.0'));
  });

  it('polls nothing while the page is hidden, at once when it shows, then every 5000 ms', async () => {
    mount();
    await answer(30);
    tick(3000);
    setVisibility('hidden');
    tick(60000);
    expect(page.host.posted).toHaveLength(1);
    setVisibility('visible');
    expect(page.host.posted).toHaveLength(2);
    await answer(31);
    tick(4999);
    expect(page.host.posted).toHaveLength(2);
    tick(1);
    expect(page.host.posted).toHaveLength(3);
  });

  it('mounted while hidden, polls first when the page shows', () => {
    setVisibility('hidden');
    mount();
    tick(20000);
    expect(page.host.posted).toHaveLength(0);
    expect(line()).toBe(LOADING);
    setVisibility('visible');
    expect(page.host.posted.map((m) => m.cmd)).toEqual(['get_cpu_temperature']);
  });

  it('stops polling at unmount and frees the handlers of a poll still out', () => {
    mount();
    const pending = page.host.last();
    page.unmount();
    expect(handlerNames(pending)).toEqual([]);
    tick(20000);
    expect(page.host.posted).toHaveLength(1);
    expect(consoleError).not.toHaveBeenCalled();
  });

  it('announces each change between loading, a reading and the error once, not each reading', async () => {
    mount();
    const status = () => page.root.querySelector('[role=status]')!.textContent;
    const [visible] = page.root.querySelectorAll('p');
    expect([visible.getAttribute('role'), visible.getAttribute('aria-live')]).toEqual([null, null]);
    expect(status()).toBe(''); // the first line is the page's own, not news
    await answer(47);
    expect(status()).toBe(reading('47.0'));
    tick(5000); // past the announcement: the region empties
    expect(status()).toBe('');
    await answer(48);
    tick(5000);
    await failWith('flaky'); // the reading stays: nothing changed kind
    expect([line(), status()]).toEqual([reading('48.0'), '']);
    tick(5000);
    await answer(null);
    expect(status()).toBe(LOADING);
    // A change before the last one has been emptied replaces it, and is emptied in its turn.
    tick(5000); // a poll the host leaves unanswered
    tick(5000); // given up, and a fresh poll
    tick(DELIVERY_DEADLINE_MS); // the error goes out with the fresh poll's round
    expect(status()).toBe(ERROR);
    await answer(40);
    tick(BEAT_MS); // answered after its round went out: with the next beat
    expect(status()).toBe(reading('40.0'));
    tick(ANNOUNCEMENT_MS - 1);
    expect(status()).toBe(reading('40.0'));
    tick(1);
    expect(status()).toBe('');
  });

  it('leaves the DOM and the render alone when an answer changes nothing shown', async () => {
    let renders = 0;
    function Probe() {
      renders++;
      return <p>{useTemperatureLine()[0]}</p>;
    }
    page.mount(<Probe />);
    tick(0);
    await answer(47);
    const rendersAfterFirst = renders;
    const mutations: MutationRecord[] = [];
    const observer = new MutationObserver((list) => mutations.push(...list));
    observer.observe(page.root, { subtree: true, childList: true, characterData: true, attributes: true });
    tick(5000);
    await answer(47);
    tick(5000);
    await failWith('flaky'); // recorded, but the reading stays on screen
    tick(5000);
    await answer(47.0);
    observer.disconnect();
    expect(renders).toBe(rendersAfterFirst);
    expect(mutations).toEqual([]);
    expect(page.root.textContent).toBe(reading('47.0'));
  });
});
