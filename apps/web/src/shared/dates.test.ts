import { describe, expect, it } from 'vitest';
import { isoDate, todayUtc } from './dates';

describe('dates', () => {
  it.each([
    ['2025-04-01T10:20:30Z', '2025-04-01'],
    ['2025-04-01', '2025-04-01'],
    [null, ''],
  ])('isoDate(%j) = %j', (value, expected) => {
    expect(isoDate(value)).toBe(expected);
  });

  it('todayUtc is the first ten characters of the ISO time', () => {
    expect(todayUtc(new Date('2026-01-05T23:59:59Z'))).toBe('2026-01-05');
  });
});
