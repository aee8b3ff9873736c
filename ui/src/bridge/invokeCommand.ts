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

/** One command on its way to the host. */
export interface CommandCall<T = unknown> {
  /** Settles with the host's answer; never settles once abandoned. */
  answer: Promise<T>;
  /**
   * Stops waiting for the answer: both handler names are freed with everything they hold,
   * so an answer that still comes finds no function and goes nowhere.
   */
  abandon: () => void;
}

/**
 * Sends one command to the host. There is no time-out: the host answers every message it
 * can parse exactly once; a caller that will not wait for ever abandons the call.
 */
export function startCommand<T = unknown>(cmd: string, args: CommandArgs = {}): CommandCall<T> {
  let abandon = () => {};
  const answer = new Promise<T>((resolve, reject) => {
    // Once answered, the names may be drawn again by a later call: a late abandon must
    // not free that call's handlers.
    let waiting = true;
    const callback = drawFreeId();
    defineHandler(callback, (value) => {
      waiting = false;
      removeHandler(callback);
      resolve(value as T);
      removeHandler(error);
    });
    const error = drawFreeId();
    defineHandler(error, (value) => {
      waiting = false;
      removeHandler(error);
      reject(value);
      removeHandler(callback);
    });
    abandon = () => {
      if (!waiting) return;
      waiting = false;
      removeHandler(callback);
      removeHandler(error);
    };
    try {
      const post = window.__orbelPost;
      if (typeof post !== 'function') throw new TypeError('host bridge is not available');
      post({ cmd, callback, error, ...args });
    } catch (failure) {
      // Nothing was sent, so nothing will ever answer: free both names now.
      abandon();
      reject(failure);
    }
  });
  return { answer, abandon };
}

/** Sends one command to the host and settles with its answer (see `startCommand`). */
export function invokeCommand<T = unknown>(cmd: string, args: CommandArgs = {}): Promise<T> {
  return startCommand<T>(cmd, args).answer;
}
