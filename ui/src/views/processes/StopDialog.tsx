import type { JSX } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { tabStops } from '../../shell/keyboard';
import { questionText, type Chosen } from './processList';
import view from '../ProcessesView.module.css';
import styles from './StopDialog.module.css';

export const QUESTION_ID = 'stop-question';

interface StopDialogProps {
  process: Chosen;
  force: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

/**
 * The question before a signal is sent, naming the process and its PID. Modal: the focus
 * starts on "Cancelar" (the harmless answer), Tab goes round its two buttons only, and
 * Escape is "Cancelar".
 */
export function StopDialog({ process, force, onConfirm, onCancel }: StopDialogProps) {
  const box = useRef<HTMLDivElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => cancel.current?.focus(), []);

  const onKeyDown = (event: JSX.TargetedKeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onCancel();
      return;
    }
    if (event.key !== 'Tab' || !box.current) return;
    const stops = tabStops(box.current);
    if (stops.length === 0) return;
    event.preventDefault();
    const at = stops.indexOf(document.activeElement as HTMLElement);
    const next = at < 0 ? 0 : (at + (event.shiftKey ? stops.length - 1 : 1)) % stops.length;
    stops[next].focus();
  };
  // A focus that strays (a click on the dimmed window) comes back to the question.
  const onFocusOut = (event: FocusEvent) => {
    const to = event.relatedTarget as Node | null;
    if (to && !box.current?.contains(to)) cancel.current?.focus();
  };

  return (
    <div class={styles.backdrop} onMouseDown={(event) => event.target === event.currentTarget && event.preventDefault()}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby={QUESTION_ID}
        class={styles.dialog}
        onKeyDown={onKeyDown}
        onFocusOut={onFocusOut}
      >
        <p id={QUESTION_ID} class={styles.question}>
          {questionText(process, force)}
        </p>
        <div class={styles.actions}>
          <button ref={cancel} type="button" class={view.button} onClick={onCancel}>
            Cancelar
          </button>
          <button type="button" class={`${view.button} ${view.danger}`} onClick={onConfirm}>
            {force ? 'Forzar cierre' : 'Finalizar'}
          </button>
        </div>
      </div>
    </div>
  );
}
