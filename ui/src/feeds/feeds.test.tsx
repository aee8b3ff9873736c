import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { advance, installCommandHost, type CommandHost } from '../test/host';
import { disk, processorReport } from '../test/records';
import { CPU_COMMAND, CPU_LOG, useCpuFeed } from './CpuFeed';
import { GPU_LOG, RENDERER_COMMAND, useGpuModelFeed } from './GpuModelFeed';
import { TOTAL_MEMORY_COMMAND, TOTALS_LOG, useMemoryTotalFeed } from './MemoryTotalFeed';
import { DELIVERY_DEADLINE_MS } from './beat';
import { useBeatFeed } from './BeatFeed';
import { DISKS_COMMAND, useStorageTotalFeed } from './StorageTotalFeed';
import { NO_DISKS } from './totals';
import { restoreVisibility, setVisibility } from '../test/visibility';
import { handlerNames } from '../test/fakeHost';
import { useMountedRoot } from '../test/mount';

const identify = vi.hoisted(() => vi.fn());
vi.mock('../gpu/identify', () => ({ identifyGpu: identify }));

const TOTAL_COMMANDS = { memory: TOTAL_MEMORY_COMMAND, storage: DISKS_COMMAND } as const;
const NAME = 'plugin:system-info|name';
const NAME_LOG = 'Error fetching the name:';

// Each feed rendered alone; the probe shows the value as JSON ("none" for undefined).
const feeds = {
  name: () => useBeatFeed({ command: NAME, log: NAME_LOG }, (name: string | undefined) => name),
  cpu: () => useCpuFeed((cpu) => cpu?.cpus[0]?.cpu_usage),
  memory: useMemoryTotalFeed,
  storage: useStorageTotalFeed,
  gpu: useGpuModelFeed,
};
type FeedName = keyof typeof feeds;

function Probe({ use }: { use: () => unknown }) {
  return <pre>{JSON.stringify(use()) ?? 'none'}</pre>;
}

const page = useMountedRoot({ host: installCommandHost });
let consoleError: ReturnType<typeof vi.spyOn>;
let consoleLog: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  consoleLog = vi.spyOn(console, 'log').mockImplementation(() => {});
  identify.mockReset();
});
afterEach(restoreVisibility);

const mount = (name: FeedName) => page.mount(<Probe use={feeds[name]} />);
const { unmount } = page;
const shown = () => {
  const text = page.root.querySelector('pre')!.textContent!;
  return text === 'none' ? undefined : JSON.parse(text);
};

describe('feeds on the beat', () => {
  // A plain call, and the processor feed: each one ask a beat, nothing sent before it.
  const cases = [
    ['name', NAME, [NAME]],
    ['cpu', CPU_COMMAND, [CPU_COMMAND]],
  ] as const;
  const record = { name: (v: number) => `n${v}`, cpu: (v: number) => processorReport({ cpu_usage: v }) };
  const value = { name: (v: number) => `n${v}`, cpu: (v: number) => v };

  it.each(cases)('%s asks at once and then once a second, and not again while its answer is outstanding', async (name, command, beat) => {
    mount(name);
    expect(page.host.commands()).toEqual([]);
    advance(0);
    expect(page.host.commands()).toEqual(beat);
    await page.host.answer(command, record[name](1));
    advance(999);
    expect(page.host.commands()).toEqual(beat);
    advance(1);
    expect(page.host.commands()).toEqual([...beat, ...beat]);
    // Unanswered: the next beats send nothing for it.
    advance(1000);
    advance(1000);
    expect(page.host.commands()).toEqual([...beat, ...beat]);
    expect(page.host.pending(command)).toHaveLength(1);
  });

  it.each(cases)('%s: an answer after its round went out goes out with the next beat\'s round', async (name, command) => {
    mount(name);
    advance(0);
    advance(1000);
    await page.host.answer(command, record[name](2));
    expect(shown()).toBeUndefined();
    advance(999);
    expect(shown()).toBeUndefined();
    // The next beat asks again; the answer waiting goes out with that round, at its
    // deadline here, since the host does not answer it.
    advance(1);
    expect(shown()).toBeUndefined();
    advance(DELIVERY_DEADLINE_MS);
    expect(shown()).toEqual(value[name](2));
  });

  it.each(cases)('%s: a failure is logged and keeps the last good value', async (name, command) => {
    const log = { name: NAME_LOG, cpu: CPU_LOG }[name];
    mount(name);
    advance(0);
    await page.host.refuse(command, 'boom');
    expect(consoleError).toHaveBeenCalledWith(log, 'boom');
    expect(shown()).toBeUndefined();
    advance(1000);
    await page.host.answer(command, record[name](7));
    advance(1000);
    await page.host.refuse(command, 'again');
    expect(consoleError).toHaveBeenLastCalledWith(log, 'again');
    expect(shown()).toEqual(value[name](7));
  });

  it.each(cases)('%s stops at unmount and frees the handlers of its outstanding call', async (name, command) => {
    mount(name);
    advance(0);
    const [late] = page.host.pending(command);
    expect(handlerNames(late)).toHaveLength(2);
    const before = page.host.commands().length;
    unmount();
    expect(handlerNames(late)).toEqual([]);
    advance(5000);
    expect(page.host.commands()).toHaveLength(before);
    expect(consoleError).not.toHaveBeenCalled();
    expect(page.root.innerHTML).toBe('');
  });

  it('asks a call that joins a running beat at once, then with the others on the beat', async () => {
    page.mount(<Probe use={feeds.name} />);
    const second = document.createElement('div');
    document.body.append(second);
    advance(0);
    expect(page.host.commands()).toEqual([NAME]);
    await page.host.answer(NAME, 'a');
    act(() => render(<Probe use={feeds.cpu} />, second));
    advance(0);
    expect(page.host.commands()).toEqual([NAME, CPU_COMMAND]);
    await page.host.answer(CPU_COMMAND, processorReport({ cpu_usage: 1 }));
    advance(1000);
    expect(page.host.commands().slice(2)).toEqual([NAME, CPU_COMMAND]);
    await page.host.answer(NAME, 'b');
    act(() => render(null, second));
    second.remove();
    advance(1000);
    expect(page.host.commands().slice(4)).toEqual([NAME]);
  });
});

describe('feeds on the beat while the page is hidden', () => {
  const cases = [
    ['name', [NAME]],
    ['cpu', [CPU_COMMAND]],
  ] as const;
  const since = (start: number) => page.host.commands().slice(start);

  // The host answers every call at once.
  const step = async (ms: number) => {
    advance(ms);
    await page.host.answerPending();
  };
  const show = async (state: 'hidden' | 'visible') => {
    setVisibility(state);
    await page.host.answerPending();
  };

  it.each(cases)('%s pauses while hidden and asks at once when shown, then every second', async (name, tick) => {
    mount(name);
    await step(1000);
    const before = page.host.commands().length;
    await show('hidden');
    await step(50_000);
    expect(since(before)).toEqual([]);

    await step(500); // shown in the middle of what was a second
    await show('visible');
    expect(since(before)).toEqual(tick);
    await step(999);
    expect(since(before)).toEqual(tick);
    await step(1);
    expect(since(before)).toEqual([...tick, ...tick]);
  });

  it.each(cases)('%s: a quick hide and show does not double the timer', async (name, tick) => {
    mount(name);
    await step(0);
    const before = page.host.commands().length;
    for (const state of ['hidden', 'visible', 'visible', 'hidden', 'visible'] as const) await show(state);
    expect(since(before)).toEqual([...tick, ...tick]);
    await step(1000);
    await step(1000);
    await step(1000);
    expect(since(before)).toEqual(Array(5).fill(tick).flat());
  });

  it.each(cases)('%s mounted while hidden asks nothing until shown', async (name, tick) => {
    setVisibility('hidden');
    mount(name);
    advance(10_000);
    expect(page.host.commands()).toEqual([]);
    await show('visible');
    expect(page.host.commands()).toEqual(tick);
  });

  it.each(cases)('%s stopped while hidden stays stopped when shown', (name) => {
    mount(name);
    advance(0);
    setVisibility('hidden');
    const before = page.host.commands().length;
    unmount();
    setVisibility('visible');
    advance(5000);
    expect(since(before)).toEqual([]);
  });

  it('answers still land while hidden', async () => {
    mount('name');
    advance(0);
    setVisibility('hidden');
    await page.host.answer(NAME, 'late');
    expect(shown()).toBe('late');
  });
});

describe('one-shot totals', () => {
  it.each([
    ['memory', ''],
    ['storage', '20'],
  ] as const)('%s asks once at start and shows %j until the answer', (name, initial) => {
    mount(name);
    expect(page.host.commands()).toEqual([TOTAL_COMMANDS[name]]);
    expect(shown()).toBe(initial);
    advance(10_000);
    expect(page.host.commands()).toEqual([TOTAL_COMMANDS[name]]);
  });

  it.each([
    [17179869184, '16'],
    [17036615680, '16'], // 15.87 GiB
    [8589934592, '8'],
    [1610612736, '2'], // exactly 1.5 GiB: a half rounds up
    [536870911, '0'],
  ])('memory: %d bytes → %s', async (total_memory, text) => {
    mount('memory');
    await page.host.answer(TOTAL_MEMORY_COMMAND, total_memory);
    expect(shown()).toBe(text);
  });

  it.each([
    [[256060514304, 512110190592], '530'],
    [[240054796288], '248'],
    [[1000204886016], '1035'],
    [[512110190592, 512110190592], '530'],
    [[966383548 * 2.5], '3'], // a half rounds up
  ])('storage: disks %j → %s, the disk list logged', async (sizes, text) => {
    mount('storage');
    const disks = sizes.map(disk);
    await page.host.answer(DISKS_COMMAND, disks);
    expect(shown()).toBe(text);
    expect(consoleLog).toHaveBeenCalledWith(disks);
  });

  it.each([
    ['memory', ''],
    ['storage', '20'],
  ] as const)('%s: a failure is logged and leaves %j', async (name, initial) => {
    mount(name);
    await page.host.refuse(TOTAL_COMMANDS[name], 'nope');
    expect(consoleError).toHaveBeenCalledWith(TOTALS_LOG, 'nope');
    expect(shown()).toBe(initial);
  });

  it('storage: an empty disk list is an error and leaves "20"', async () => {
    mount('storage');
    await page.host.answer(DISKS_COMMAND, []);
    expect(consoleLog).toHaveBeenCalledWith([]);
    expect(consoleError).toHaveBeenCalledWith(TOTALS_LOG, NO_DISKS);
    expect(shown()).toBe('20');
  });

  it.each(['memory', 'storage'] as const)('%s ignores an answer after unmount', async (name) => {
    mount(name);
    const [message] = page.host.pending(TOTAL_COMMANDS[name]);
    unmount();
    await page.host.fail(message, 'late');
    expect(consoleError).not.toHaveBeenCalled();
  });
});

describe('GPU model feed', () => {
  it.each([
    ['a renderer string', (h: CommandHost) => h.answer(RENDERER_COMMAND, 'NVIDIA GeForce GTX 1060/PCIe/SSE2'), 'NVIDIA GeForce GTX 1060/PCIe/SSE2'],
    ['null', (h: CommandHost) => h.answer(RENDERER_COMMAND, null), null],
    ['a number', (h: CommandHost) => h.answer(RENDERER_COMMAND, 3), null],
    ['an error', (h: CommandHost) => h.refuse(RENDERER_COMMAND, 'command get_gpu_renderer not found'), null],
  ])('asks the host first; %s is passed as renderer %s', async (_, reply, renderer) => {
    identify.mockResolvedValue({ tier: 3, type: 'BENCHMARK', gpu: 'nvidia geforce gtx 1060' });
    mount('gpu');
    expect(page.host.commands()).toEqual([RENDERER_COMMAND]);
    expect(identify).not.toHaveBeenCalled();
    await reply(page.host);
    expect(identify).toHaveBeenCalledExactlyOnceWith({ renderer });
    expect(shown()).toBe('nvidia geforce gtx 1060');
    expect(consoleError).not.toHaveBeenCalled();
  });

  it('exposes none when the result has no name', async () => {
    identify.mockResolvedValue({ tier: 1, type: 'FALLBACK' });
    mount('gpu');
    await page.host.answer(RENDERER_COMMAND, null);
    expect(shown()).toBeUndefined();
  });

  it('logs a failed identification and keeps none', async () => {
    identify.mockRejectedValue('GPU benchmark data is out of date. Please update to version 4x');
    mount('gpu');
    await page.host.answer(RENDERER_COMMAND, null);
    expect(consoleError).toHaveBeenCalledWith(GPU_LOG, 'GPU benchmark data is out of date. Please update to version 4x');
    expect(shown()).toBeUndefined();
  });

  it('ignores a result that arrives after unmount', async () => {
    let finish!: (value: unknown) => void;
    identify.mockReturnValue(new Promise((resolve) => (finish = resolve)));
    mount('gpu');
    await page.host.answer(RENDERER_COMMAND, null);
    unmount();
    await act(async () => {
      finish({ tier: 1, type: 'FALLBACK', gpu: 'late' });
      await Promise.resolve();
    });
    expect(consoleError).not.toHaveBeenCalled();
    expect(page.root.innerHTML).toBe('');
  });
});
