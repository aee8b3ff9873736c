import { useCallback, useRef, useState } from 'preact/hooks';

/**
 * Equal primitives, or arrays whose items are equal in the same sense. Feeds keep
 * derived values of these shapes, so an answer that derives the same figures is seen
 * as no change at all.
 */
function sameValue(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
  return a.every((item, i) => sameValue(item, b[i]));
}

/**
 * State that is set only when the offered value differs from the one held: an unchanged
 * answer schedules no render at all (a repaint in the web view costs far more than the
 * poll that brought the answer).
 */
export function useSettledState<T>(initial: () => T): [T, (next: T) => void] {
  const [value, setValue] = useState(initial);
  const held = useRef(value);
  const offer = useCallback((next: T) => {
    if (sameValue(held.current, next)) return;
    held.current = next;
    setValue(() => next);
  }, []);
  return [value, offer];
}

/** The latest of a value that changes from render to render, for use in timers. */
export function useLatest<T>(value: T) {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}
