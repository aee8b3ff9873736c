import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { advance, installCommandHost, type CommandHost } from '../test/host';
import { disk, processorReport, systemReport } from '../test/records';
import { CPU_COMMAND, CPU_LOG, useCpuFeed } from './CpuFeed';
import { GPU_LOG, RENDERER_COMMAND, useGpuFeed } from './GpuFeed';
import { TOTAL_MEMORY_COMMAND, TOTALS_LOG, useMemoryTotalFeed } from './MemoryTotalFeed';
import type { SystemReport } from './records';
import { REFRESH_COMMANDS, REFRESH_LOG, SNAPSHOT_COMMAND, SNAPSHOT_LOG, useSnapshotFeed, type RefreshSpan } from './SnapshotFeed';
import { DISKS_COMMAND, useStorageTotalFeed } from './StorageTotalFeed';
import { NO_DISKS } from './totals';
import { restoreVisibility, setVisibility } from '../test/visibility';

const identify = vi.hoisted(() => vi.fn());
vi.mock('../gpu/identify', () => ({ identifyGpu: identify }));

const [REFRESH_CPU, REFRESH_PROCESSES] = REFRESH_COMMANDS;
const TOTAL_COMMANDS = { memory: TOTAL_MEMORY_COMMAND, storage: DISKS_COMMAND } as const;

// Each feed rendered alone; the probe shows the value as JSON ("none" for undefined).
const feeds = {
  snapshot: () => useSnapshotFeed((sys) => sys?.hostname),
  live: () => useSnapshotFeed((sys: SystemReport | undefined, span: RefreshSpan) => [sys?.hostname, span], { refresh: true }),
  cpu: () => useCpuFeed((cpu) => cpu?.cpus[0]?.cpu_usage),
  memory: useMemoryTotalFeed,
  storage: useStorageTotalFeed,
  gpu: useGpuFeed,
};
type FeedName = keyof typeof feeds;

function Probe({ use }: { use: () => unknown }) {
  return <pre>{JSON.stringify(use()) ?? 'none'}</pre>;
}

let host: CommandHost;
let root: HTMLElement;
let consoleError: ReturnType<typeof vi.spyOn>;
let consoleLog: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.useFakeTimers();
  host = installCommandHost();
  root = document.createElement('div');
  document.body.append(root);
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  consoleLog = vi.spyOn(console, 'log').mockImplementation(() => {});
  identify.mockReset();
});
afterEach(() => {
  act(() => render(null, root));
  root.remove();
  host.uninstall();
  restoreVisibility();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const mount = (name: FeedName) => act(() => render(<Probe use={feeds[name]} />, root));
const unmount = () => act(() => render(null, root));
const shown = () => {
  const text = root.querySelector('pre')!.textContent!;
  return text === 'none' ? undefined : JSON.parse(text);
};

describe('repeating feeds', () => {
  it.each([
    ['snapshot', SNAPSHOT_COMMAND, 1000],
    ['cpu', CPU_COMMAND, 100],
  ] as const)('%s calls %s every %d ms, first after one period, without waiting', (name, command, period) => {
    mount(name);
    expect(host.commands()).toEqual([]);
    advance(period - 1);
    expect(host.commands()).toEqual([]);
    advance(1);
    expect(host.commands()).toEqual([command]);
    advance(period * 3);
    expect(host.commands()).toEqual([command, command, command, command]);
    expect(host.pending(command)).toHaveLength(4);
  });

  it.each([
    ['snapshot', SNAPSHOT_COMMAND, 1000, (v: number) => systemReport({ hostname: `h${v}` }), (v: number) => `h${v}`],
    ['cpu', CPU_COMMAND, 100, (v: number) => processorReport({ cpu_usage: v }), (v: number) => v],
  ] as const)('%s: the last answer to arrive wins, even for an earlier call', async (name, command, period, record, value) => {
    mount(name);
    expect(shown()).toBeUndefined();
    advance(period * 2);
    const [first, second] = host.pending(command);
    await host.succeed(second, record(2));
    expect(shown()).toEqual(value(2));
    await host.succeed(first, record(1));
    expect(shown()).toEqual(value(1));
  });

  it.each([
    ['snapshot', SNAPSHOT_COMMAND, 1000, SNAPSHOT_LOG, systemReport({ hostname: 'kept' }), 'kept'],
    ['cpu', CPU_COMMAND, 100, CPU_LOG, processorReport({ cpu_usage: 7 }), 7],
  ] as const)('%s: a failure is logged and keeps the last good value', async (name, command, period, log, record, value) => {
    mount(name);
    advance(period);
    await host.refuse(command, 'boom');
    expect(consoleError).toHaveBeenCalledWith(log, 'boom');
    expect(shown()).toBeUndefined();
    advance(period);
    await host.answer(command, record);
    advance(period);
    await host.refuse(command, 'again');
    expect(consoleError).toHaveBeenLastCalledWith(log, 'again');
    expect(shown()).toEqual(value);
  });

  it.each([
    ['snapshot', SNAPSHOT_COMMAND, 1000],
    ['cpu', CPU_COMMAND, 100],
  ] as const)('%s stops at unmount and ignores late answers', async (name, command, period) => {
    mount(name);
    advance(period * 2);
    const [late, lateFailure] = host.pending(command);
    unmount();
    advance(period * 5);
    expect(host.commands()).toHaveLength(2);
    await host.succeed(late, {});
    await host.fail(lateFailure, 'late');
    expect(consoleError).not.toHaveBeenCalled();
  });
});

describe('repeating feeds while the page is hidden', () => {
  const SNAPSHOT_TICK = [REFRESH_CPU, REFRESH_PROCESSES, SNAPSHOT_COMMAND];
  const cases = [
    ['snapshot', 1000, [SNAPSHOT_COMMAND]],
    ['live', 1000, SNAPSHOT_TICK],
    ['cpu', 100, [CPU_COMMAND]],
  ] as const;
  const since = (start: number) => host.commands().slice(start);

  it.each(cases)('%s pauses while hidden and asks at once when shown, then every period', (name, period, tick) => {
    mount(name);
    advance(period);
    const before = host.commands().length;
    setVisibility('hidden');
    advance(period * 50);
    expect(since(before)).toEqual([]);

    advance(period / 2); // shown in the middle of what was a period
    setVisibility('visible');
    expect(since(before)).toEqual(tick);
    advance(period - 1);
    expect(since(before)).toEqual(tick);
    advance(1);
    expect(since(before)).toEqual([...tick, ...tick]);
  });

  it.each(cases)('%s: a quick hide and show does not double the timer', (name, period, tick) => {
    mount(name);
    const before = host.commands().length;
    for (const state of ['hidden', 'visible', 'visible', 'hidden', 'visible'] as const) setVisibility(state);
    expect(since(before)).toEqual([...tick, ...tick]);
    advance(period * 3);
    expect(since(before)).toEqual(Array(5).fill(tick).flat());
  });

  it.each(cases)('%s mounted while hidden asks nothing until shown', (name, period, tick) => {
    setVisibility('hidden');
    mount(name);
    const before = host.commands().length; // the live feed's start-up refresh
    advance(period * 10);
    expect(since(before)).toEqual([]);
    setVisibility('visible');
    expect(since(before)).toEqual(tick);
  });

  it.each(cases)('%s stopped while hidden stays stopped when shown', (name, period) => {
    mount(name);
    setVisibility('hidden');
    const before = host.commands().length;
    unmount();
    setVisibility('visible');
    advance(period * 5);
    expect(since(before)).toEqual([]);
  });

  it('answers still land while hidden', async () => {
    mount('snapshot');
    advance(1000);
    setVisibility('hidden');
    await host.answer(SNAPSHOT_COMMAND, systemReport({ hostname: 'late' }));
    expect(shown()).toBe('late');
  });
});

describe('snapshot feed with refresh', () => {
  it('refreshes at start and before every snapshot call, with the span since the last refresh', async () => {
    mount('live');
    expect(host.commands()).toEqual([REFRESH_CPU, REFRESH_PROCESSES]);
    expect(shown()).toEqual([null, null]);
    advance(1000);
    advance(1000);
    expect(host.commands()).toEqual([
      REFRESH_CPU,
      REFRESH_PROCESSES,
      REFRESH_CPU,
      REFRESH_PROCESSES,
      SNAPSHOT_COMMAND,
      REFRESH_CPU,
      REFRESH_PROCESSES,
      SNAPSHOT_COMMAND,
    ]);
    for (const message of host.pending(REFRESH_CPU)) await host.succeed(message, null);
    await host.answer(SNAPSHOT_COMMAND, systemReport({ hostname: 'a' }));
    expect(shown()).toEqual(['a', 1000]);
    expect(consoleError).not.toHaveBeenCalled();
  });

  it('logs a refused refresh and goes on', async () => {
    mount('live');
    await host.refuse(REFRESH_PROCESSES, 'command refresh_processes not found');
    expect(consoleError).toHaveBeenCalledWith(REFRESH_LOG, 'command refresh_processes not found');
    advance(1000);
    await host.answer(SNAPSHOT_COMMAND, systemReport({ hostname: 'b' }));
    expect(shown()).toEqual(['b', 1000]);
  });
});

describe('one-shot totals', () => {
  it.each([
    ['memory', ''],
    ['storage', '20'],
  ] as const)('%s asks once at start and shows %j until the answer', (name, initial) => {
    mount(name);
    expect(host.commands()).toEqual([TOTAL_COMMANDS[name]]);
    expect(shown()).toBe(initial);
    advance(10_000);
    expect(host.commands()).toEqual([TOTAL_COMMANDS[name]]);
  });

  it.each([
    [17179869184, '16'],
    [17036615680, '16'], // 15.87 GiB
    [8589934592, '8'],
    [1610612736, '2'], // exactly 1.5 GiB: a half rounds up
    [536870911, '0'],
  ])('memory: %d bytes → %s', async (total_memory, text) => {
    mount('memory');
    await host.answer(TOTAL_MEMORY_COMMAND, total_memory);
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
    await host.answer(DISKS_COMMAND, disks);
    expect(shown()).toBe(text);
    expect(consoleLog).toHaveBeenCalledWith(disks);
  });

  it.each([
    ['memory', ''],
    ['storage', '20'],
  ] as const)('%s: a failure is logged and leaves %j', async (name, initial) => {
    mount(name);
    await host.refuse(TOTAL_COMMANDS[name], 'nope');
    expect(consoleError).toHaveBeenCalledWith(TOTALS_LOG, 'nope');
    expect(shown()).toBe(initial);
  });

  it('storage: an empty disk list is an error and leaves "20"', async () => {
    mount('storage');
    await host.answer(DISKS_COMMAND, []);
    expect(consoleLog).toHaveBeenCalledWith([]);
    expect(consoleError).toHaveBeenCalledWith(TOTALS_LOG, NO_DISKS);
    expect(shown()).toBe('20');
  });

  it.each(['memory', 'storage'] as const)('%s ignores an answer after unmount', async (name) => {
    mount(name);
    const [message] = host.pending(TOTAL_COMMANDS[name]);
    unmount();
    await host.fail(message, 'late');
    expect(consoleError).not.toHaveBeenCalled();
  });
});

describe('GPU feed', () => {
  it.each([
    ['a renderer string', (h: CommandHost) => h.answer(RENDERER_COMMAND, 'NVIDIA GeForce GTX 1060/PCIe/SSE2'), 'NVIDIA GeForce GTX 1060/PCIe/SSE2'],
    ['null', (h: CommandHost) => h.answer(RENDERER_COMMAND, null), null],
    ['a number', (h: CommandHost) => h.answer(RENDERER_COMMAND, 3), null],
    ['an error', (h: CommandHost) => h.refuse(RENDERER_COMMAND, 'command get_gpu_renderer not found'), null],
  ])('asks the host first; %s is passed as renderer %s', async (_, reply, renderer) => {
    identify.mockResolvedValue({ tier: 3, type: 'BENCHMARK', gpu: 'nvidia geforce gtx 1060' });
    mount('gpu');
    expect(host.commands()).toEqual([RENDERER_COMMAND]);
    expect(identify).not.toHaveBeenCalled();
    await reply(host);
    expect(identify).toHaveBeenCalledExactlyOnceWith({ renderer });
    expect(shown()).toBe('nvidia geforce gtx 1060');
    expect(consoleError).not.toHaveBeenCalled();
  });

  it('exposes none when the result has no name', async () => {
    identify.mockResolvedValue({ tier: 1, type: 'FALLBACK' });
    mount('gpu');
    await host.answer(RENDERER_COMMAND, null);
    expect(shown()).toBeUndefined();
  });

  it('logs a failed identification and keeps none', async () => {
    identify.mockRejectedValue('GPU benchmark data is out of date. Please update to version 4x');
    mount('gpu');
    await host.answer(RENDERER_COMMAND, null);
    expect(consoleError).toHaveBeenCalledWith(GPU_LOG, 'GPU benchmark data is out of date. Please update to version 4x');
    expect(shown()).toBeUndefined();
  });

  it('ignores a result that arrives after unmount', async () => {
    let finish!: (value: unknown) => void;
    identify.mockReturnValue(new Promise((resolve) => (finish = resolve)));
    mount('gpu');
    await host.answer(RENDERER_COMMAND, null);
    unmount();
    await act(async () => {
      finish({ tier: 1, type: 'FALLBACK', gpu: 'late' });
      await Promise.resolve();
    });
    expect(consoleError).not.toHaveBeenCalled();
    expect(root.innerHTML).toBe('');
  });
});
