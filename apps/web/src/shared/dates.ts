// Dates travel as "YYYY-MM-DD" text.

/** The date part of a date or date-time text (its first 10 characters). */
export function isoDate(value: string | null | undefined): string {
  return typeof value === 'string' ? value.slice(0, 10) : '';
}

/** Today's UTC date as "YYYY-MM-DD". */
export function todayUtc(now: Date = new Date()): string {
  return now.toISOString().slice(0, 10);
}
