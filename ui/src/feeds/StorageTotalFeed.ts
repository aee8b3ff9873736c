import { useEffect, useState } from 'preact/hooks';
import { invokeCommand } from '../bridge/invokeCommand';
import { TOTALS_LOG } from './MemoryTotalFeed';
import type { DiskEntry } from './records';
import { storageTotalText } from './totals';

const INITIAL_STORAGE = '20';
export const DISKS_COMMAND = 'plugin:system-info|disks';

/** The largest disk's size as text, asked for once at start; "20" until then or on failure. */
export function useStorageTotalFeed(): string {
  const [storage, setStorage] = useState(INITIAL_STORAGE);
  useEffect(() => {
    let live = true;
    const fail = (error: unknown) => {
      if (live) console.error(TOTALS_LOG, error);
    };
    invokeCommand<DiskEntry[]>(DISKS_COMMAND).then((disks) => {
      if (!live) return;
      console.log(disks);
      const figure = storageTotalText(disks);
      if ('text' in figure) setStorage(figure.text);
      else fail(figure.error);
    }, fail);
    return () => {
      live = false;
    };
  }, []);
  return storage;
}

export { useStorageTotalFeed as StorageTotalFeed };
