import { useEffect, useState } from 'preact/hooks';
import { publishCpuTemperature } from '../feeds/cpuTemperature';
import { joinBeat } from '../feeds/beat';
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

const TEMPERATURE_COMMAND = 'get_cpu_temperature';
// Every fifth beat (five seconds), on the beat so its change renders with the others.
const TEMPERATURE_BEATS = 5;

/**
 * Asks the host for the CPU temperature at once and then every fifth beat while the page
 * is shown, and yields the line to show and what kind of line it is. Only these two texts
 * are state, so an answer that leaves the line as it was does not render anything.
 */
export function useTemperatureLine(): [text: string, kind: TemperatureKind] {
  const [text, setText] = useState(() => temperatureText(INITIAL_TEMPERATURE));
  const [kind, setKind] = useState(() => temperatureKind(INITIAL_TEMPERATURE));

  useEffect(() => {
    let state: TemperatureState = INITIAL_TEMPERATURE;
    const apply = (next: TemperatureState) => {
      state = next;
      setText(temperatureText(state));
      setKind(temperatureKind(state));
      // The monitoring view shows the same reading rather than polling again.
      publishCpuTemperature(state.temperature);
    };
    return joinBeat({
      command: TEMPERATURE_COMMAND,
      log: TEMPERATURE_LOG,
      every: TEMPERATURE_BEATS,
      onAnswer: (value) => apply(withReading(value)),
      onFailure: () => apply(withFailure(state)),
    });
  }, []);

  return [text, kind];
}
