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
