import { memo } from 'preact/compat';
import { useTemperatureLine } from './useTemperatureLine';

function TemperatureLineImpl() {
  const text = useTemperatureLine();
  return <p>{text}</p>;
}

/** The CPU temperature status under the view; lives as long as the shell. */
export const TemperatureLine = memo(TemperatureLineImpl);
