// Choosing among table entries, screen entries and tiers.

/** Edit distance over UTF-16 code units; insertions, deletions and substitutions cost 1. */
export const levenshtein = (a: string, b: string): number => {
  let row = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const next = [i];
    for (let j = 1; j <= b.length; j++)
      next[j] = Math.min(row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
    row = next;
  }
  return row[b.length];
};

/** Index of the item with the smallest score; the earliest wins a tie. -1 when empty. */
export const argMin = <T>(items: readonly T[], score: (item: T) => number): number => {
  let best = -1;
  let bestScore = Infinity;
  items.forEach((item, i) => {
    const s = score(item);
    if (s < bestScore) (best = i), (bestScore = s);
  });
  return best;
};

/** Highest tier whose threshold the frame rate reaches; 0 when it reaches none. */
export const tierFor = (fps: number, thresholds: readonly number[]): number => {
  let tier = 0;
  thresholds.forEach((t, i) => fps >= t && (tier = i));
  return tier;
};

// Adapters too weak or too broken for the page's drawing, whatever the tables say.
export const BLOCKLIST = (
  'geforce 320m|geforce 8600|geforce 8600m gt|geforce 8800 gs|geforce 8800 gt|geforce 9400|' +
  'geforce 9400m g|geforce 9400m|geforce 9600m gt|geforce 9600m|geforce fx go5200|geforce gt 120|' +
  'geforce gt 130|geforce gt 330m|geforce gtx 285|google swiftshader|intel g41|intel g45|' +
  'intel gma 4500mhd|intel gma x3100|intel hd 3000|intel q45|legacy|mali-2|mali-3|mali-4|' +
  'quadro fx 1500|quadro fx 4|quadro fx 5|radeon hd 2400|radeon hd 2600|radeon hd 4670|' +
  'radeon hd 4850|radeon hd 4870|radeon hd 5670|radeon hd 5750|radeon hd 6290|radeon hd 6300|' +
  'radeon hd 6310|radeon hd 6320|radeon hd 6490m|radeon hd 6630m|radeon hd 6750m|radeon hd 6770m|' +
  'radeon hd 6970m|sgx 543|sgx543'
).split('|');

export const blocklisted = (cleaned: string): string | undefined =>
  BLOCKLIST.find((name) => cleaned.includes(name));
