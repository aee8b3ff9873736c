import { formatOneDecimal } from '../lib/format';

/** What the shell knows about the CPU temperature. */
export interface TemperatureState {
  temperature: number | null;
  error: string | null;
}

const TEMPERATURE_ERROR = 'No se pudo obtener la temperatura de la CPU';
export const TEMPERATURE_LOG = 'Error al obtener la temperatura de la CPU:';

export const INITIAL_TEMPERATURE: TemperatureState = { temperature: null, error: null };

/** A successful answer: a number, or null when the host has no reading. */
export function withReading(value: unknown): TemperatureState {
  return { temperature: typeof value === 'number' ? value : null, error: null };
}

/** A failed poll keeps the last reading on screen and records the error. */
export function withFailure(state: TemperatureState): TemperatureState {
  return { temperature: state.temperature, error: TEMPERATURE_ERROR };
}

/** What the line shows: a reading, the error, or that it is still loading. */
export type TemperatureKind = 'reading' | 'error' | 'loading';

export function temperatureKind(state: TemperatureState): TemperatureKind {
  if (state.temperature !== null) return 'reading';
  return state.error ? 'error' : 'loading';
}

export function temperatureText(state: TemperatureState): string {
  if (state.temperature !== null) {
    return `Temperatura de la CPU: ${formatOneDecimal(state.temperature)}°C`;
  }
  if (state.error) return `Error: ${state.error}`;
  return 'Cargando temperatura de la CPU...';
}
