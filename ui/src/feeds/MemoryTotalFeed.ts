import { useEffect, useState } from 'preact/hooks';
import { invokeCommand } from '../bridge/invokeCommand';
import { memoryTotalText } from './totals';

export const TOTALS_LOG = 'Error fetching memory information:';
export const TOTAL_MEMORY_COMMAND = 'plugin:system-info|total_memory';

/** Installed memory in whole gibibytes as text (`memory`), asked for once at start; "" until then. */
export function useMemoryTotalFeed(): string {
  const [memory, setMemory] = useState('');
  useEffect(() => {
    let live = true;
    invokeCommand<number>(TOTAL_MEMORY_COMMAND).then(
      (total) => {
        if (live) setMemory(memoryTotalText(total));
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
