// Financial-year helpers: labels, the suggested start of a missing year and
// the default report period.

export interface FinancialYear {
  id: number;
  name: string;
  startDate: string;
  endDate: string;
  isCurrent: boolean;
  isClosed: boolean;
  status: 'OPEN' | 'CLOSED' | 'LOCKED';
}

/** Normalises one year of the GET /fy reply. */
export function normalizeYear(raw: unknown): FinancialYear | null {
  if (!raw || typeof raw !== 'object') return null;
  const year = raw as Record<string, unknown>;
  const id = Number(year.id);
  if (!Number.isFinite(id)) return null;
  const isClosed = year.isClosed === true;
  const status = year.status === 'OPEN' || year.status === 'CLOSED' || year.status === 'LOCKED'
    ? year.status
    : isClosed ? 'CLOSED' : 'OPEN';
  const name = typeof year.name === 'string' && year.name !== '' ? year.name : typeof year.label === 'string' ? year.label : '';
  return {
    id,
    name,
    startDate: String(year.startDate ?? '').slice(0, 10),
    endDate: String(year.endDate ?? '').slice(0, 10),
    isCurrent: year.isCurrent === true,
    isClosed,
    status,
  };
}

/** The current year: the reply's choice, else the one marked current, else the first not closed. */
export function pickCurrentYear(years: FinancialYear[], current: unknown): FinancialYear | null {
  const given = normalizeYear(current);
  if (given) return years.find((year) => year.id === given.id) ?? given;
  return years.find((year) => year.isCurrent) ?? years.find((year) => !year.isClosed) ?? null;
}

function pad(value: number): string {
  return String(value).padStart(2, '0');
}

/** A local calendar date as "YYYY-MM-DD". */
export function localDate(now: Date = new Date()): string {
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

function parts(date: string): [number, number, number] | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(date);
  return match ? [Number(match[1]), Number(match[2]), Number(match[3])] : null;
}

/** Adds whole days to a "YYYY-MM-DD" date. */
export function addDays(date: string, days: number): string {
  const p = parts(date);
  if (!p) return date;
  const value = new Date(Date.UTC(p[0], p[1] - 1, p[2] + days));
  return value.toISOString().slice(0, 10);
}

/** One year after the start, less one day. */
export function yearEndFor(start: string): string {
  const p = parts(start);
  if (!p) return '';
  const value = new Date(Date.UTC(p[0] + 1, p[1] - 1, p[2] - 1));
  return value.toISOString().slice(0, 10);
}

/**
 * Label of a year beginning on `start`: "2025-26" for a year that crosses
 * into the next calendar year, "2025" for a calendar year (1 January start).
 * A missing or pre-1900 year gives the label of the current calendar year.
 */
export function fyLabel(start: string | null | undefined, today: Date = new Date()): string {
  const p = start ? parts(start) : null;
  if (!p || p[0] < 1900) {
    const year = today.getFullYear();
    return `${year}-${String(year + 1).slice(-2)}`;
  }
  if (p[1] === 1 && p[2] === 1) return String(p[0]);
  return `${p[0]}-${String(p[0] + 1).slice(-2)}`;
}

/**
 * Start of the year that should hold `date` when none does: the day after the
 * latest year's end when the date lies after it, else the date's year
 * following the company's year-start month (April for India, January for the
 * Gulf companies).
 */
export function suggestYearStart(date: string, years: FinancialYear[], fyStart?: string | null): string {
  const latest = [...years].sort((a, b) => (a.endDate < b.endDate ? 1 : -1))[0];
  if (latest && date > latest.endDate) return addDays(latest.endDate, 1);
  const p = parts(date);
  const startMonth = (fyStart && parts(fyStart)?.[1]) || 4;
  if (!p) return date;
  const year = p[1] >= startMonth ? p[0] : p[0] - 1;
  return `${year}-${pad(startMonth)}-01`;
}

/** Formats a "YYYY-MM-DD" date in a company date format. */
export function formatDate(date: string, format: string | null | undefined): string {
  const p = parts(date);
  if (!p) return date;
  const [y, m, d] = [String(p[0]), pad(p[1]), pad(p[2])];
  if (format === 'MM/DD/YYYY') return `${m}/${d}/${y}`;
  if (format === 'YYYY-MM-DD') return `${y}-${m}-${d}`;
  return `${d}/${m}/${y}`;
}

/** The year whose start and end enclose a date. */
export function yearContaining(years: FinancialYear[], date: string): FinancialYear | null {
  return years.find((year) => year.startDate <= date && date <= year.endDate) ?? null;
}

const span = (year: FinancialYear) => `${year.name} (${year.startDate} – ${year.endDate})`;

export const OUTSIDE_FY_MESSAGE = 'Voucher date is outside selected financial year.';

export type OutsideYearDecision =
  | { kind: 'prompt'; year: FinancialYear; message: string; question: string }
  | { kind: 'message'; message: string };

/**
 * What to tell the user when a save fails because the document date lies
 * outside the current financial year (error code DATE_OUTSIDE_FY).
 */
export function outsideYearDecision(input: {
  message?: string | null;
  mismatchMode?: string | null;
  date: string;
  years: FinancialYear[];
  current: FinancialYear | null;
  fyStart?: string | null;
}): OutsideYearDecision {
  const message = input.message || OUTSIDE_FY_MESSAGE;
  const year = yearContaining(input.years, input.date);
  const isCurrent = year !== null && input.current?.id === year.id;
  if (input.mismatchMode === 'prompt_switch' && year && !isCurrent) {
    return { kind: 'prompt', year, message, question: `${message} Switch to ${span(year)} and retry?` };
  }
  if (!year) {
    const pool = input.years.length > 0 ? input.years : input.current ? [input.current] : [];
    const start = suggestYearStart(input.date, pool, input.fyStart);
    return {
      kind: 'message',
      message: `No financial year covers this date. Create FY ${fyLabel(start)} starting ${start} under Settings → Financial Year, set it current, then save.`,
    };
  }
  if (!isCurrent) {
    return { kind: 'message', message: `${message} Switch to ${span(year)} in the financial year selector, then save.` };
  }
  return { kind: 'message', message };
}

/** The warning shown under a document date outside the current year, or null. */
export function inlineDateWarning(date: string, years: FinancialYear[], current: FinancialYear | null, fyStart?: string | null): string | null {
  if (!current || !date || (current.startDate <= date && date <= current.endDate)) return null;
  const other = yearContaining(years, date);
  if (other) return `Date is outside ${span(current)}. Switch to ${other.name} before saving.`;
  const start = suggestYearStart(date, years.length > 0 ? years : [current], fyStart);
  return `Date is outside ${span(current)}. Create FY ${fyLabel(start)} starting ${start} under Settings → Financial Year.`;
}

/** Default report period: the current year up to today, else the books' start to today, else 1 April to today. */
export function defaultReportPeriod(
  current: FinancialYear | null,
  company: { fyStart?: unknown; booksFrom?: unknown } | null,
  today: string = localDate(),
): { from: string; to: string } {
  if (current) return { from: current.startDate, to: current.endDate < today ? current.endDate : today };
  const start = [company?.fyStart, company?.booksFrom].find((value) => typeof value === 'string' && value.length >= 10) as string | undefined;
  if (start) return { from: start.slice(0, 10), to: today };
  return { from: `${today.slice(0, 4)}-04-01`, to: today };
}
