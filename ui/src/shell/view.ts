/** Which view the content column shows. */
export type ViewValue = 'monitor' | 'info' | 'processes' | 'performance' | 'services';

/** The element that holds the shown view: the panel of the selected tab. */
export const VIEW_PANEL_ID = 'view-panel';

/** The id of a view's tab in the navigation column. */
export function tabId(view: ViewValue): string {
  return `view-tab-${view}`;
}
