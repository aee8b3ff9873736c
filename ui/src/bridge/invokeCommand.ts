// The page's only way to reach the host. The host's bridge entry point posts the
// message as JSON; the answer comes back as a call of one of two one-shot globals.

export type CommandArgs = Record<string, unknown>;

type Handler = (value: unknown) => void;

declare global {
  interface Window {
    /** Installed by the desktop shell before this script runs. */
    __orbelPost?: (message: Record<string, unknown>) => void;
  }
}

const globalScope = window as unknown as Record<string, unknown>;

function handlerName(id: number): string {
  return `_${id}`;
}

// A name still held by an outstanding call must not be reused: redefining it would
// leave that call waiting for ever.
function drawFreeId(): number {
  const draw = new Uint32Array(1);
  do {
    crypto.getRandomValues(draw);
  } while (Object.prototype.hasOwnProperty.call(globalScope, handlerName(draw[0])));
  return draw[0];
}

function defineHandler(id: number, handler: Handler): void {
  Object.defineProperty(globalScope, handlerName(id), {
    value: handler,
    writable: false,
    configurable: true,
  });
}

function removeHandler(id: number): void {
  delete globalScope[handlerName(id)];
}

/**
 * Sends one command to the host and settles with its answer. There is no time-out:
 * the host answers every message it can parse exactly once.
 */
export function invokeCommand<T = unknown>(cmd: string, args: CommandArgs = {}): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const callback = drawFreeId();
    defineHandler(callback, (value) => {
      removeHandler(callback);
      resolve(value as T);
      removeHandler(error);
    });
    const error = drawFreeId();
    defineHandler(error, (value) => {
      removeHandler(error);
      reject(value);
      removeHandler(callback);
    });
    try {
      const post = window.__orbelPost;
      if (typeof post !== 'function') throw new TypeError('host bridge is not available');
      post({ cmd, callback, error, ...args });
    } catch (failure) {
      // Nothing was sent, so nothing will ever answer: free both names now.
      removeHandler(callback);
      removeHandler(error);
      reject(failure);
    }
  });
}
