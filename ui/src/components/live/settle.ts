/**
 * Makes one change to a figure on the shown page, laid out apart from every other.
 *
 * WebKit lays out one changed box at a time. When two boxes in different places wait
 * for layout at once, it lays out the whole page instead, and every grid item on the
 * way repaints in full: each second that was the whole view, painted into a fresh
 * bitmap of its size. Reading a box's rectangle lays out whatever waits first, so each
 * change below waits alone, and the frame repaints the area around the figures that
 * changed instead of the whole view.
 */
export function changeAlone(box: Element, change: () => void): void {
  box.getBoundingClientRect();
  change();
}

/** Sets a node's text, reusing its text node. */
export function setText(node: Node, text: string): void {
  const first = node.firstChild;
  if (first && first.nodeType === Node.TEXT_NODE && first === node.lastChild) {
    if ((first as Text).data !== text) (first as Text).data = text;
  } else {
    node.textContent = text;
  }
}
