import { describe, expect, it } from 'vitest';
import { agoText, priorityText, sizeText } from './details';
import { rateText } from './processList';

describe('the texts of the details', () => {
  it.each([
    [0, 'hace 0 s'],
    [59.9, 'hace 59 s'],
    [60, 'hace 1 min'],
    [3 * 3600, 'hace 3 h'],
    [3 * 3600 + 12 * 60 + 59, 'hace 3 h 12 min'],
    [86400 - 1, 'hace 23 h 59 min'],
    [2 * 86400 + 59 * 60, 'hace 2 d'],
    [2 * 86400 + 5 * 3600, 'hace 2 d 5 h'],
    [-1, 'N/A'],
    [null, 'N/A'],
  ])('says %s seconds ago as "%s"', (seconds, text) => expect(agoText(seconds)).toBe(text));

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1536, '1,5 KB'],
    [10 * 1024, '10 KB'],
    [300 * 1024 * 1024, '300 MB'],
    [1.25 * 1024 ** 3, '1,3 GB'],
    [null, 'N/A'],
  ])('writes %s bytes as "%s"', (bytes, text) => expect(sizeText(bytes)).toBe(text));

  it.each([
    [-10, '-10 (Muy alta)'],
    [0, '0 (Normal)'],
    [19, '19 (Muy baja)'],
    [3, '3'],
    [null, 'N/A'],
  ])('names the priority %s as "%s"', (nice, text) => expect(priorityText(nice)).toBe(text));
});

describe('the list rates', () => {
  it.each([
    [0, '0KB/s'],
    [2048, '2KB/s'],
    [9999 * 1024, '9999KB/s'],
    [388216 * 1024, '379MB/s'],
    [12 * 1024 ** 4 / 1024, '12,0GB/s'],
    [null, 'N/A'],
  ])('writes %s bytes a second as "%s", short enough for its column', (rate, text) => expect(rateText(rate)).toBe(text));
});
