import { LineIcon, type IconProps } from './LineIcon';

/** Line drawing of a pulse trace, 24 × 24 units scaled to `size`. */
export function Activity({ size }: IconProps) {
  return (
    <LineIcon size={size}>
      <polyline points="22 12 18 12 15 21 9 3 6 12 2 12" />
    </LineIcon>
  );
}
