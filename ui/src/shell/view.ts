/** Which view the content column shows. */
export type ViewValue = 'monitor' | 'info';
