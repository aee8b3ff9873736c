import { useEffect, useState } from 'preact/hooks';
import { joinBeat } from '../../feeds/beat';
import { DEVICES_COMMAND, DEVICES_LOG, type DevicesAnswer } from './devices';
import type { HistorySample } from './history';
import type { HistoryStore } from './store';

/**
 * The host's "devices" answer, asked on the page's beat (once a second, nothing while
 * hidden) while the view is mounted; null until the first answer. An answer that is not
 * an object is dropped and the last one kept.
 */
export function useDevices(): DevicesAnswer | null {
  const [devices, setDevices] = useState<DevicesAnswer | null>(null);
  useEffect(
    () =>
      joinBeat({
        command: DEVICES_COMMAND,
        log: DEVICES_LOG,
        onAnswer: (answer) => {
          if (typeof answer === 'object' && answer !== null && !Array.isArray(answer)) setDevices(answer as DevicesAnswer);
        },
      }),
    [],
  );
  return devices;
}

/** The store's samples, rendering the caller again each time it takes new ones. */
export function useSamples(store: HistoryStore): readonly HistorySample[] {
  const [, rerender] = useState(0);
  useEffect(() => store.listen(() => rerender((n) => n + 1)), [store]);
  return store.samples;
}
