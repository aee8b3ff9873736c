import { useEffect, useMemo } from 'preact/hooks';
import { joinBeat } from '../../feeds/beat';
import { DEVICES_COMMAND, DEVICES_LOG, type DevicesAnswer } from './devices';
import type { Listenable } from './store';

/** The host's latest "devices" answer (null until the first), and who wants to hear of the next. */
export interface DevicesStore extends Listenable {
  readonly devices: DevicesAnswer | null;
}

/**
 * The host's "devices" answer, asked on the page's beat (once a second, nothing while
 * hidden) while the view is mounted. An answer that is not an object is dropped and the
 * last one kept. Whoever shows a figure of it listens for itself.
 */
export function useDevices(): DevicesStore {
  const store = useMemo(() => {
    const listeners = new Set<() => void>();
    const held = {
      devices: null as DevicesAnswer | null,
      listen(listener: () => void) {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
      take(answer: unknown) {
        if (typeof answer !== 'object' || answer === null || Array.isArray(answer)) return;
        held.devices = answer as DevicesAnswer;
        listeners.forEach((listener) => listener());
      },
    };
    return held;
  }, []);
  useEffect(() => joinBeat({ command: DEVICES_COMMAND, log: DEVICES_LOG, onAnswer: store.take }), [store]);
  return store;
}
