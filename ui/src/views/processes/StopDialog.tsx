import { useLayoutEffect, useRef } from 'preact/hooks';
import { questionText, type Chosen } from './processList';
import { modalHandlers } from './modal';
import modal from './modal.module.css';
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

  const { onKeyDown, onFocusOut } = modalHandlers(box, cancel, onCancel);

  return (
    <div class={modal.backdrop} onMouseDown={(event) => event.target === event.currentTarget && event.preventDefault()}>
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
