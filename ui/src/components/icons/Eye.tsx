import { LineIcon, type IconProps } from './LineIcon';

/** Line drawing of an eye, 24 × 24 units scaled to `size`. */
export function Eye({ size }: IconProps) {
  return (
    <LineIcon size={size}>
      <path d="M1 12s4-8 11-8 11 8 11 8-4 8-11 8-11-8-11-8z" />
      <circle cx="12" cy="12" r="3" />
    </LineIcon>
  );
}
