import { useLayoutEffect, useRef } from 'preact/hooks';
import { modalHandlers } from './modal';
import modal from './modal.module.css';
import view from '../ProcessesView.module.css';
import styles from './StopDialog.module.css';

export const QUESTION_ID = 'stop-question';

interface QuestionDialogProps {
  question: string;
  /** A line under the question on what the answer does. */
  detail?: string;
  /** The text of the button that goes ahead. */
  confirm: string;
  onConfirm: () => void;
  onCancel: () => void;
}

/**
 * A question before something that cannot be undone. Modal: the focus starts on
 * "Cancelar" (the harmless answer), Tab goes round its two buttons only, and Escape is
 * "Cancelar".
 */
export function QuestionDialog({ question, detail, confirm, onConfirm, onCancel }: QuestionDialogProps) {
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
          {question}
        </p>
        {detail && <p class={styles.detail}>{detail}</p>}
        <div class={styles.actions}>
          <button ref={cancel} type="button" class={view.button} onClick={onCancel}>
            Cancelar
          </button>
          <button type="button" class={`${view.button} ${view.danger}`} onClick={onConfirm}>
            {confirm}
          </button>
        </div>
      </div>
    </div>
  );
}
