import { useEffect, useRef, useState } from 'preact/hooks';

/** `value` once it has stayed unchanged for `ms` (typing settles before it is sent). */
export function useDebounced<T>(value: T, ms: number): T {
  const [held, setHeld] = useState(value);
  useEffect(() => {
    if (Object.is(value, held)) return;
    const timer = setTimeout(() => setHeld(value), ms);
    return () => clearTimeout(timer);
  }, [value]);
  return held;
}

/**
 * `value` at once, then at most once every `ms` while it keeps changing, ending on the
 * latest: a fast scroll through the list asks for a few windows on its way, not one per
 * frame.
 */
export function useThrottled<T>(value: T, ms: number): T {
  const [held, setHeld] = useState(value);
  const last = useRef(Number.NEGATIVE_INFINITY);
  useEffect(() => {
    if (Object.is(value, held)) return;
    const apply = () => {
      last.current = Date.now();
      setHeld(value);
    };
    const wait = last.current + ms - Date.now();
    if (wait <= 0) {
      apply();
      return;
    }
    const timer = setTimeout(apply, wait);
    return () => clearTimeout(timer);
  }, [value, held]);
  return held;
}
