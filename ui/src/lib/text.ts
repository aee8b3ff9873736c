/**
 * The text with its first UTF-16 unit upper-cased by the full Unicode mapping (which may
 * lengthen it: "ß" becomes "SS") and the rest unchanged.
 */
export function capitalizeFirst(text: string): string {
  return text === '' ? text : text[0].toUpperCase() + text.slice(1);
}
