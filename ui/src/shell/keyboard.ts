// Keyboard movement the page does itself: between the view tabs, and around the ends of
// the Tab order.

/**
 * The tab a key moves to in a column of `count` tabs from `index`: the arrows step and
 * wrap around, Home and End go to the ends. Null for any other key.
 */
export function tabStep(key: string, index: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case 'ArrowDown':
    case 'ArrowRight':
      return (index + 1) % count;
    case 'ArrowUp':
    case 'ArrowLeft':
      return (index - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

const FOCUSABLE = 'a[href], button, input, select, textarea, [tabindex]';

/** The elements Tab stops at, in document order. */
export function tabStops(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled && !el.closest('[hidden], [inert]'),
  );
}

const follows = (a: Node, b: Node) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;

/**
 * Where Tab (or shift+Tab with `backwards`) must take the focus for it to stay in the
 * page: from the last stop to the first and back, or from an element outside the order
 * (nothing focused) to the next stop that way, wrapping. A column of tabs is one stop
 * wherever the arrows left the focus in it, so Tab leaves it for the stop after it (the
 * engine would go to the selected tab when that comes later). Null where the engine's own
 * move is right.
 */
export function wrapTarget(stops: HTMLElement[], active: Element | null, backwards: boolean): HTMLElement | null {
  if (stops.length === 0) return null;
  const first = stops[0];
  const last = stops[stops.length - 1];
  const index = active ? stops.indexOf(active as HTMLElement) : -1;
  const group = index < 0 ? active?.closest('[role=tablist]') : null;
  const groupIndex = group ? stops.findIndex((stop) => group.contains(stop)) : -1;
  if (groupIndex >= 0) return stops[(groupIndex + (backwards ? stops.length - 1 : 1)) % stops.length];
  if (index >= 0) {
    if (!backwards && index === stops.length - 1) return first;
    if (backwards && index === 0) return last;
    return null;
  }
  if (!active || active === active.ownerDocument?.body) return backwards ? last : first;
  const next = backwards
    ? [...stops].reverse().find((stop) => follows(stop, active))
    : stops.find((stop) => follows(active, stop));
  return next ?? (backwards ? last : first);
}

/**
 * Keeps Tab and shift+Tab inside the document. The window holds nothing but the page, and
 * a Tab past its last stop hands the focus to the toolkit, which on GTK 4.8 has no other
 * widget to give it to: the focus is lost and no key brings it back. Returns the stop
 * operation.
 */
export function keepTabInPage(doc: Document = document): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Tab' || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
    const target = wrapTarget(tabStops(doc), doc.activeElement, event.shiftKey);
    if (!target) return;
    event.preventDefault();
    target.focus();
  };
  doc.addEventListener('keydown', onKeyDown);
  return () => doc.removeEventListener('keydown', onKeyDown);
}
