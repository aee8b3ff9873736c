import { useEffect, useState } from 'preact/hooks';
import { invokeCommand } from '../bridge/invokeCommand';
import { publishCpuTemperature } from '../feeds/cpuTemperature';
import { repeatWhileShown } from '../feeds/repeat';
import {
  INITIAL_TEMPERATURE,
  TEMPERATURE_LOG,
  temperatureKind,
  temperatureText,
  withFailure,
  type TemperatureKind,
  withReading,
  type TemperatureState,
} from './temperature';

const TEMPERATURE_PERIOD_MS = 5000;

/**
 * Polls the host for the CPU temperature at once and then every period while the page
 * is shown, without waiting for earlier polls, and yields the line to show and what kind
 * of line it is. Only these two texts are state, so an answer that leaves the line as it
 * was does not render anything.
 */
export function useTemperatureLine(): [text: string, kind: TemperatureKind] {
  const [text, setText] = useState(() => temperatureText(INITIAL_TEMPERATURE));
  const [kind, setKind] = useState(() => temperatureKind(INITIAL_TEMPERATURE));

  useEffect(() => {
    let live = true;
    let state: TemperatureState = INITIAL_TEMPERATURE;
    const apply = (next: TemperatureState) => {
      state = next;
      setText(temperatureText(state));
      setKind(temperatureKind(state));
      // The monitoring view shows the same reading rather than polling again.
      publishCpuTemperature(state.temperature);
    };
    const poll = () => {
      invokeCommand('get_cpu_temperature').then(
        (value) => {
          if (live) apply(withReading(value));
        },
        (error: unknown) => {
          if (!live) return;
          console.error(TEMPERATURE_LOG, error);
          apply(withFailure(state));
        },
      );
    };
    const stop = repeatWhileShown(poll, TEMPERATURE_PERIOD_MS, { atStart: true });
    return () => {
      live = false;
      stop();
    };
  }, []);

  return [text, kind];
}
