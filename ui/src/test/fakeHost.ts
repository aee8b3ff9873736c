import { vi } from 'vitest';

export interface PostedMessage {
  cmd: string;
  callback: number;
  error: number;
  [key: string]: unknown;
}

const scope = window as unknown as Record<string, ((value: unknown) => void) | undefined>;

/** Stands in for the desktop shell: records posted messages and answers them on demand. */
export function installFakeHost() {
  const posted: PostedMessage[] = [];
  const post = vi.fn((message: Record<string, unknown>) => {
    // The shell serialises the message; keep what the host would parse.
    posted.push(JSON.parse(JSON.stringify(message)) as PostedMessage);
  });
  window.__orbelPost = post;
  const call = (id: number, value: unknown) => {
    const handler = scope[`_${id}`];
    if (!handler) throw new Error(`no handler _${id}`);
    handler(value);
  };
  return {
    posted,
    post,
    succeed: (message: PostedMessage, value: unknown) => call(message.callback, value),
    fail: (message: PostedMessage, value: unknown) => call(message.error, value),
    last: () => posted[posted.length - 1],
    uninstall: () => {
      delete window.__orbelPost;
    },
  };
}

export function handlerNames(message: PostedMessage): string[] {
  return [`_${message.callback}`, `_${message.error}`].filter((name) =>
    Object.prototype.hasOwnProperty.call(window, name),
  );
}
