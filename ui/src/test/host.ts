import { act } from 'preact/test-utils';
import { vi } from 'vitest';
import { handlerNames, installFakeHost, type PostedMessage } from './fakeHost';

/** The fake host, addressed by command name, with answers applied inside `act`. */
// Answers travel through a few promise hops (the GPU feed chains three); let them all land.
export async function settle() {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

export function installCommandHost() {
  const host = installFakeHost();
  const waiting = (message: PostedMessage) => handlerNames(message).length > 0;
  const pending = (cmd: string) => host.posted.filter((m) => m.cmd === cmd && waiting(m));
  const oldest = (cmd: string) => {
    const message = pending(cmd)[0];
    if (!message) throw new Error(`no pending ${cmd}`);
    return message;
  };
  return {
    ...host,
    commands: () => host.posted.map((m) => m.cmd),
    pending,
    succeed: (message: PostedMessage, value: unknown) => act(() => (host.succeed(message, value), settle())),
    fail: (message: PostedMessage, value: unknown) => act(() => (host.fail(message, value), settle())),
    /** Answers the oldest outstanding call of `cmd`. */
    answer: (cmd: string, value: unknown) => act(() => (host.succeed(oldest(cmd), value), settle())),
    refuse: (cmd: string, value: unknown) => act(() => (host.fail(oldest(cmd), value), settle())),
    /** Answers `value` to every outstanding call, and to those their answers lead to, as a prompt host would. */
    answerPending: async (value: unknown = null) => {
      for (let round = 0; round < 10; round++) {
        const open = host.posted.filter(waiting);
        if (open.length === 0) return;
        await act(() => (open.forEach((m) => host.succeed(m, value)), settle()));
      }
    },
  };
}

export type CommandHost = ReturnType<typeof installCommandHost>;

export const advance = (ms: number) =>
  act(() => {
    vi.advanceTimersByTime(ms);
  });
