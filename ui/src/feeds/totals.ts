import type { DiskEntry } from './records';

const GIBIBYTE = 1024 * 1024 * 1024;
/** The storage figure's divisor, kept as the product shows it (neither 10^9 nor 2^30). */
const STORAGE_DIVISOR = 988 * 989 * 989;

export const NO_DISKS = 'no disk in the snapshot';

/** Nearest integer, an exact half rounding up, digits only. */
function wholeText(value: number): string {
  return String(Math.round(value));
}

/** Installed memory in whole gibibytes: 17 179 869 184 bytes → "16". */
export function memoryTotalText(totalMemory: number): string {
  return wholeText(totalMemory / GIBIBYTE);
}

/** The largest disk as the storage figure; an empty list has no largest disk. */
export function storageTotalText(disks: DiskEntry[]): { text: string } | { error: string } {
  if (disks.length === 0) return { error: NO_DISKS };
  const largest = disks.reduce((max, disk) => Math.max(max, disk.total_space), -Infinity);
  return { text: wholeText(largest / STORAGE_DIVISOR) };
}
