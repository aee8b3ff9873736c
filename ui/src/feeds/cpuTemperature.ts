import { useEffect, useState } from 'preact/hooks';
import { useLatest } from './settled';

// The shell already polls the CPU temperature every five seconds for its status line; the
// monitoring view shows the same reading instead of asking the host a second time.

type Listener = (celsius: number | null) => void;

let latest: number | null = null;
const listeners = new Set<Listener>();

/** Called by the shell's poll with its last temperature (null while it has none). */
export function publishCpuTemperature(celsius: number | null): void {
  if (Object.is(celsius, latest)) return;
  latest = celsius;
  for (const listener of listeners) listener(celsius);
}

/** The shell's last CPU temperature, through `select`; renders only when the selection changes. */
export function useCpuTemperature<T>(select: (celsius: number | null) => T): T {
  const selectLatest = useLatest(select);
  const [value, setValue] = useState(() => select(latest));
  useEffect(() => {
    const listener: Listener = (celsius) => setValue(() => selectLatest.current(celsius));
    listener(latest);
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  }, []);
  return value;
}
