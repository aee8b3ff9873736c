import { LineIcon, type IconProps } from './LineIcon';

/** Line drawing of a graph over time between two axes, 24 × 24 units scaled to `size`. */
export function ChartLine({ size }: IconProps) {
  return (
    <LineIcon size={size}>
      <path d="M3 3v18h18" />
      <polyline points="7 15 11 10 14 13 20 6" />
    </LineIcon>
  );
}
