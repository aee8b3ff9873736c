// Pure parts of the bar gauge: label text, fill width and accessible value.

export type LabelAlignment = 'left' | 'center' | 'right' | 'outside';

/** The label: a custom text when given, else the figure ("65%" for a number). */
export function barLabel(completed: number | string, customLabel?: string): string {
  if (customLabel) return customLabel;
  return typeof completed === 'number' ? `${completed}%` : completed;
}

/** Starting fill: a number is a percentage, a text is a width as it stands. */
export function initialWidth(initCompletedOnAnimation: number | string): string {
  return typeof initCompletedOnAnimation === 'number'
    ? `${initCompletedOnAnimation}%`
    : initCompletedOnAnimation;
}

/** Width of the fill; capped at the full track. */
export function fillWidth(
  completed: number | string,
  maxCompleted: number,
  initCompletedOnAnimation: number | string,
): string {
  if (maxCompleted === 0) return initialWidth(initCompletedOnAnimation);
  const share = Number(completed) / maxCompleted;
  return share > 1 ? '100%' : `${share * 100}%`;
}

/** Where the label sits inside the fill's row. */
export function labelJustify(alignment: string): string {
  switch (alignment) {
    case 'left':
      return 'flex-start';
    case 'center':
      return 'center';
    case 'right':
      return 'flex-end';
    default:
      return 'normal';
  }
}

/** The number the label text begins with, NaN when it begins with none. */
export function ariaNow(label: string): number {
  return parseFloat(label);
}
