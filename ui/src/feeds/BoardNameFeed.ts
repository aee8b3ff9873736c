import { useEffect, useState } from 'preact/hooks';
import { invokeCommand } from '../bridge/invokeCommand';

export const BOARD_COMMAND = 'get_board_name';

/**
 * The motherboard's name as the host reads it from firmware, asked once per opening:
 * `undefined` while the answer is out, `null` when the machine names no board (or the
 * host could not tell), else the name.
 */
export function useBoardNameFeed(): string | null | undefined {
  const [board, setBoard] = useState<string | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    invokeCommand(BOARD_COMMAND).then(
      (name) => {
        if (live) setBoard(typeof name === 'string' && name !== '' ? name : null);
      },
      () => {
        if (live) setBoard(null);
      },
    );
    return () => {
      live = false;
    };
  }, []);
  return board;
}
