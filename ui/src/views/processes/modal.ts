import type { JSX, RefObject } from 'preact';
import { tabStops } from '../../shell/keyboard';

/**
 * The keys and focus of a modal box: Escape answers `onEscape`, Tab goes round the box's
 * own stops only, and a focus that strays (a click on the dimmed window) comes back to
 * `home`.
 */
export function modalHandlers(box: RefObject<HTMLElement>, home: RefObject<HTMLElement>, onEscape: () => void) {
  const onKeyDown = (event: JSX.TargetedKeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onEscape();
      return;
    }
    if (event.key !== 'Tab' || !box.current) return;
    const stops = tabStops(box.current);
    if (stops.length === 0) return;
    event.preventDefault();
    const at = stops.indexOf(document.activeElement as HTMLElement);
    const next = at < 0 ? 0 : (at + (event.shiftKey ? stops.length - 1 : 1)) % stops.length;
    stops[next].focus();
  };
  const onFocusOut = (event: FocusEvent) => {
    const to = event.relatedTarget as Node | null;
    if (to && !box.current?.contains(to)) home.current?.focus();
  };
  return { onKeyDown, onFocusOut };
}
