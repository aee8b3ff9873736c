import { LineIcon, type IconProps } from './LineIcon';

/** Line drawing of a list: three rows, each with its mark, 24 × 24 units scaled to `size`. */
export function ListRows({ size }: IconProps) {
  return (
    <LineIcon size={size}>
      <line x1="9" y1="6" x2="21" y2="6" />
      <line x1="9" y1="12" x2="21" y2="12" />
      <line x1="9" y1="18" x2="21" y2="18" />
      <rect x="3" y="4.5" width="3" height="3" rx="0.5" />
      <rect x="3" y="10.5" width="3" height="3" rx="0.5" />
      <rect x="3" y="16.5" width="3" height="3" rx="0.5" />
    </LineIcon>
  );
}
