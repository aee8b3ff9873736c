import type { ComponentChildren } from 'preact';

export interface IconProps {
  size?: number;
}

/** The frame every line icon shares: 24 × 24 units, stroked in the text colour. */
export function LineIcon({ size = 24, children }: IconProps & { children: ComponentChildren }) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="2"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}
