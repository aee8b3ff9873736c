/** Set on the root element while the user (or the program) asks for reduced motion. */
export const REDUCED_MOTION_ATTRIBUTE = 'data-reduced-motion';
export const REDUCED_MOTION_QUERY = '(prefers-reduced-motion: reduce)';

/**
 * Mirrors `prefers-reduced-motion` onto the root element, where the stylesheets read it.
 * The web view evaluates a stylesheet's own `@media (prefers-reduced-motion)` rule once
 * and keeps it when the desktop's animation setting changes later, while the media query
 * list does follow (its change event comes with the next rendering update); so the
 * styles key on this attribute instead. Returns the stop operation.
 */
export function followReducedMotion(root: HTMLElement = document.documentElement): () => void {
  if (typeof window.matchMedia !== 'function') return () => {};
  const query = window.matchMedia(REDUCED_MOTION_QUERY);
  const apply = () => root.toggleAttribute(REDUCED_MOTION_ATTRIBUTE, query.matches);
  apply();
  query.addEventListener('change', apply);
  return () => query.removeEventListener('change', apply);
}
