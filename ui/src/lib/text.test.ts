import { describe, expect, it } from 'vitest';
import { capitalizeFirst } from './text';

describe('capitalizeFirst', () => {
  it.each([
    ['svchost.exe', 'Svchost.exe'],
    ['nvidia geforce gtx 1060', 'Nvidia geforce gtx 1060'],
    ['', ''],
    ['ßeta', 'SSeta'], // full mapping: one unit becomes two
    ['élan', 'Élan'],
    ['ǆx', 'Ǆx'], // upper case, not title case
    ['Already', 'Already'],
    ['1password', '1password'],
    ['\u{1D41A}b', '\u{1D41A}b'], // a surrogate pair's first unit alone has no upper case
  ])('%j → %j', (text, expected) => {
    expect(capitalizeFirst(text)).toBe(expected);
  });
});
