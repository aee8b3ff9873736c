import { memo } from 'preact/compat';
import { useEffect, useRef, useState } from 'preact/hooks';
import type { TemperatureKind } from './temperature';
import { useTemperatureLine } from './useTemperatureLine';
import styles from './AppShell.module.css';

/** How long an announcement stays in the status region before it is emptied. */
export const ANNOUNCEMENT_MS = 3000;

/**
 * The line's text at each change of kind (loading, a reading, the error), emptied again
 * shortly after: a screen reader speaks the change once, and a reader going through the
 * page later meets the line itself rather than a stale copy of it.
 */
function useAnnouncement(kind: TemperatureKind, text: string): string {
  const [said, setSaid] = useState('');
  const shownKind = useRef(kind);
  useEffect(() => {
    if (shownKind.current === kind) return;
    shownKind.current = kind;
    setSaid(text);
    const timer = setTimeout(() => setSaid(''), ANNOUNCEMENT_MS);
    return () => clearTimeout(timer);
    // Only a change of kind is announced; a new reading within it is not.
  }, [kind]);
  return said;
}

function TemperatureLineImpl() {
  const [text, kind] = useTemperatureLine();
  const said = useAnnouncement(kind, text);
  // The visible line is not live: it changes with every reading. The status region beside
  // it, out of sight, carries the changes of kind alone.
  return (
    <>
      <p>{text}</p>
      <p role="status" class={styles.offscreen}>
        {said}
      </p>
    </>
  );
}

/** The CPU temperature status under the view; lives as long as the shell. */
export const TemperatureLine = memo(TemperatureLineImpl);
