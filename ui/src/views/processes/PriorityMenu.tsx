import type { JSX } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { PRIORITIES, type Priority } from './processList';
import type { MenuPlace } from './ProcessGrid';
import styles from './PriorityMenu.module.css';

interface PriorityMenuProps {
  /** The process's nice value now (its choice is checked), null or undefined while unknown. */
  nice: number | null | undefined;
  place: MenuPlace;
  onChoose: (priority: Priority) => void;
  onClose: () => void;
}

// Kept this far from the window's edges when the menu would spill past them.
const EDGE = 4;

/**
 * The priorities offered for the chosen process, as a menu of radio items with the
 * current one checked. The arrows move, Home and End go to the ends, Return or Space
 * choose; Escape, Tab or a click elsewhere close it.
 */
export function PriorityMenu({ nice, place, onChoose, onClose }: PriorityMenuProps) {
  const box = useRef<HTMLDivElement>(null);
  const current = PRIORITIES.findIndex((priority) => priority.nice === nice);
  const [at, setAt] = useState(Math.max(0, current));
  const [shift, setShift] = useState({ x: 0, y: 0 });

  // Inside the window: a menu opened near its right or bottom edge opens to the left or above.
  useLayoutEffect(() => {
    const rect = box.current?.getBoundingClientRect();
    if (!rect) return;
    const x = Math.min(0, window.innerWidth - EDGE - (place.x + rect.width));
    const y = place.y + rect.height > window.innerHeight - EDGE ? -Math.min(place.y, rect.height) : 0;
    setShift({ x: Math.max(x, EDGE - place.x), y });
  }, [place.x, place.y]);
  useLayoutEffect(() => {
    box.current?.querySelectorAll<HTMLElement>('[role=menuitemradio]')[at]?.focus();
  }, [at]);

  const onKeyDown = (event: JSX.TargetedKeyboardEvent<HTMLDivElement>) => {
    const last = PRIORITIES.length - 1;
    const moves: Record<string, number> = {
      ArrowDown: at === last ? 0 : at + 1,
      ArrowUp: at === 0 ? last : at - 1,
      Home: 0,
      End: last,
    };
    if (event.key in moves) {
      setAt(moves[event.key]);
    } else if (event.key === 'Enter' || event.key === ' ') {
      onChoose(PRIORITIES[at]);
    } else if (event.key === 'Escape' || event.key === 'Tab') {
      onClose();
    } else {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
  };

  return (
    <div
      class={styles.backdrop}
      onMouseDown={(event) => {
        if (event.target !== event.currentTarget) return;
        event.preventDefault();
        onClose();
      }}
      onContextMenu={(event) => {
        event.preventDefault();
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        ref={box}
        role="menu"
        aria-label="Prioridad"
        class={styles.menu}
        style={{ left: `${place.x + shift.x}px`, top: `${place.y + shift.y}px` }}
        onKeyDown={onKeyDown}
      >
        {PRIORITIES.map((priority, i) => (
          <div
            role="menuitemradio"
            aria-checked={i === current}
            tabIndex={i === at ? 0 : -1}
            class={styles.item}
            onMouseEnter={() => setAt(i)}
            onClick={() => onChoose(priority)}
          >
            <span class={styles.check} aria-hidden="true">
              {i === current ? '✓' : ''}
            </span>
            <span class={styles.text}>{priority.name}</span>
            <span class={styles.nice}>{priority.nice}</span>
          </div>
        ))}
      </div>
    </div>
  );
}
