import { useEffect, useState } from 'preact/hooks';
import { invokeCommand } from '../bridge/invokeCommand';
import type { SystemReport } from './records';
import { SNAPSHOT_COMMAND } from './SnapshotFeed';
import { memoryTotalText } from './totals';

export const TOTALS_LOG = 'Error fetching memory information:';

/** Installed memory in whole gibibytes as text (`memory`), asked for once at start; "" until then. */
export function useMemoryTotalFeed(): string {
  const [memory, setMemory] = useState('');
  useEffect(() => {
    let live = true;
    invokeCommand<SystemReport>(SNAPSHOT_COMMAND).then(
      (sys) => {
        if (live) setMemory(memoryTotalText(sys));
      },
      (error: unknown) => {
        if (live) console.error(TOTALS_LOG, error);
      },
    );
    return () => {
      live = false;
    };
  }, []);
  return memory;
}

export { useMemoryTotalFeed as MemoryTotalFeed };
