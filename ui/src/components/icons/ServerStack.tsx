import { LineIcon, type IconProps } from './LineIcon';

/** Line drawing of two stacked service boxes, each with its running light, 24 × 24 units scaled to `size`. */
export function ServerStack({ size }: IconProps) {
  return (
    <LineIcon size={size}>
      <rect x="3" y="4" width="18" height="7" rx="1.5" />
      <rect x="3" y="13" width="18" height="7" rx="1.5" />
      <line x1="7" y1="7.5" x2="7.01" y2="7.5" />
      <line x1="7" y1="16.5" x2="7.01" y2="16.5" />
      <line x1="11" y1="7.5" x2="17" y2="7.5" />
      <line x1="11" y1="16.5" x2="17" y2="16.5" />
    </LineIcon>
  );
}
