import { act } from 'preact/test-utils';

/** Sets the page's `document.visibilityState` and sends `visibilitychange`, as the web view does. */
export function setVisibility(state: DocumentVisibilityState) {
  act(() => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
    document.dispatchEvent(new Event('visibilitychange'));
  });
}

/** Back to jsdom's own (always "visible"). */
export function restoreVisibility() {
  delete (document as { visibilityState?: unknown }).visibilityState;
}
