import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { handlerNames, installFakeHost } from '../test/fakeHost';
import { invokeCommand, startCommand } from './invokeCommand';

describe('invokeCommand', () => {
  let host: ReturnType<typeof installFakeHost>;
  beforeEach(() => {
    host = installFakeHost();
  });
  afterEach(() => {
    host.uninstall();
    vi.restoreAllMocks();
  });

  it('posts one message with the command, both ids and the arguments beside them', () => {
    void invokeCommand('plugin:system-info|cpu_info', { verbose: true });
    expect(host.post).toHaveBeenCalledTimes(1);
    const message = host.last();
    expect(Object.keys(message)).toEqual(['cmd', 'callback', 'error', 'verbose']);
    expect(message.cmd).toBe('plugin:system-info|cpu_info');
    for (const id of [message.callback, message.error]) {
      expect(Number.isInteger(id) && id >= 0 && id <= 0xffffffff).toBe(true);
    }
    expect(message.callback).not.toBe(message.error);
  });

  it('defines both handlers as non-writable, deletable globals until the answer', () => {
    void invokeCommand('get_cpu_temperature');
    const message = host.last();
    expect(handlerNames(message)).toHaveLength(2);
    for (const name of handlerNames(message)) {
      const descriptor = Object.getOwnPropertyDescriptor(window, name)!;
      expect(typeof descriptor.value).toBe('function');
      expect(descriptor.writable).toBe(false);
      expect(descriptor.configurable).toBe(true);
    }
  });

  it.each([
    ['success', 'succeed', 47.5],
    ['error', 'fail', 'command nope not found'],
  ] as const)('an answer through the %s handler settles once and removes both names', async (_, how, value) => {
    const call = invokeCommand('get_cpu_temperature');
    const settled = call.then(
      (v) => ({ ok: true, v }),
      (v: unknown) => ({ ok: false, v }),
    );
    const message = host.last();
    host[how](message, value);
    expect(handlerNames(message)).toEqual([]);
    expect(await settled).toEqual({ ok: how === 'succeed', v: value });
  });

  it('removes its own name before settling and the other one after', async () => {
    const call = invokeCommand('get_cpu_temperature');
    const message = host.last();
    const own = `_${message.callback}`;
    const other = `_${message.error}`;
    const hasOwn = (name: string) => Object.prototype.hasOwnProperty.call(window, name);
    const seen: boolean[][] = [];
    // Settling reads `then` of the value at once, which shows the globals at that moment.
    const answer = {
      get then() {
        seen.push([hasOwn(own), hasOwn(other)]);
        return undefined;
      },
    };
    host.succeed(message, answer);
    expect(seen).toEqual([[false, true]]);
    expect(hasOwn(other)).toBe(false);
    await expect(call).resolves.toBe(answer);
  });

  it('keeps concurrent calls apart and answers each its own value', async () => {
    const a = invokeCommand('get_cpu_temperature');
    const first = host.last();
    const b = invokeCommand('get_cpu_temperature');
    const second = host.last();
    expect(new Set([first.callback, first.error, second.callback, second.error]).size).toBe(4);
    host.succeed(second, 2);
    expect(handlerNames(first)).toHaveLength(2);
    host.succeed(first, 1);
    expect(await Promise.all([a, b])).toEqual([1, 2]);
  });

  it('draws again when a drawn id is still held by an outstanding call', async () => {
    const draws = [7, 7, 7, 9, 7, 11];
    vi.spyOn(crypto, 'getRandomValues').mockImplementation((array) => {
      (array as Uint32Array)[0] = draws.shift()!;
      return array;
    });
    const a = invokeCommand('x');
    const b = invokeCommand('y');
    expect(host.posted.map((m) => [m.callback, m.error])).toEqual([
      [7, 9],
      [11, expect.any(Number)],
    ]);
    host.succeed(host.posted[0], 'a');
    host.succeed(host.posted[1], 'b');
    await expect(Promise.all([a, b])).resolves.toEqual(['a', 'b']);
  });

  it('rejects and frees both names when the bridge is missing', async () => {
    host.uninstall();
    const before = Object.getOwnPropertyNames(window).filter((n) => /^_\d+$/.test(n));
    await expect(invokeCommand('get_cpu_temperature')).rejects.toBeInstanceOf(TypeError);
    const after = Object.getOwnPropertyNames(window).filter((n) => /^_\d+$/.test(n));
    expect(after).toEqual(before);
  });
});

describe('startCommand', () => {
  let host: ReturnType<typeof installFakeHost>;
  beforeEach(() => {
    host = installFakeHost();
  });
  afterEach(() => host.uninstall());

  it('abandon frees both names, so a late answer finds no function, and the call never settles', async () => {
    const call = startCommand('get_cpu_temperature');
    const settled = vi.fn();
    call.answer.then(settled, settled);
    const message = host.last();
    call.abandon();
    expect(handlerNames(message)).toEqual([]);
    expect(() => host.succeed(message, 1)).toThrow(/no handler/);
    await Promise.resolve();
    expect(settled).not.toHaveBeenCalled();
  });

  it('abandon after the answer leaves a later call holding the same names alone', async () => {
    const first = startCommand('get_cpu_temperature');
    const message = host.last();
    host.succeed(message, 1);
    await expect(first.answer).resolves.toBe(1);
    // A later call drawing the same names, as it may once they are free.
    const values = vi.spyOn(crypto, 'getRandomValues');
    values.mockImplementationOnce((a) => (((a as Uint32Array)[0] = message.callback), a));
    values.mockImplementationOnce((a) => (((a as Uint32Array)[0] = message.error), a));
    void startCommand('get_cpu_temperature');
    first.abandon();
    expect(handlerNames(host.last())).toHaveLength(2);
  });
});
