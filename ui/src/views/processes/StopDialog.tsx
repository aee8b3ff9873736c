import { questionText, type Chosen } from './processList';
import { QuestionDialog } from './QuestionDialog';

export { QUESTION_ID } from './QuestionDialog';

interface StopDialogProps {
  process: Chosen;
  force: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

/** The question before a signal is sent, naming the process and its PID. */
export function StopDialog({ process, force, onConfirm, onCancel }: StopDialogProps) {
  return (
    <QuestionDialog
      question={questionText(process, force)}
      confirm={force ? 'Forzar cierre' : 'Finalizar'}
      onConfirm={onConfirm}
      onCancel={onCancel}
    />
  );
}
