import type { ComponentChildren } from 'preact';
import styles from './Performance.module.css';

interface ToggleProps {
  pressed: boolean;
  onPress: () => void;
  children: ComponentChildren;
}

/** A switch: a real button that says whether it is on. */
export function Toggle({ pressed, onPress, children }: ToggleProps) {
  return (
    <button type="button" class={styles.toggle} aria-pressed={pressed} onClick={onPress}>
      {children}
    </button>
  );
}
