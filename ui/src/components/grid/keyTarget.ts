/** Where a navigation key moves the choice from `index` (-1: none yet), or null for other keys. */
export function keyTarget(key: string, index: number, first: number, visible: number, total: number): number | null {
  const page = Math.max(1, visible - 1);
  const from = index < 0 ? first : index;
  switch (key) {
    case 'ArrowDown':
      return index < 0 ? first : index + 1;
    case 'ArrowUp':
      return index < 0 ? first : index - 1;
    case 'PageDown':
      return from + page;
    case 'PageUp':
      return from - page;
    case 'Home':
      return 0;
    case 'End':
      return total - 1;
    default:
      return null;
  }
}
