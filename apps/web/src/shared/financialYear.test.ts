import { describe, expect, it } from 'vitest';
import {
  defaultReportPeriod,
  fyLabel,
  inlineDateWarning,
  normalizeYear,
  outsideYearDecision,
  pickCurrentYear,
  suggestYearStart,
  yearEndFor,
  type FinancialYear,
} from './financialYear';

const year = (id: number, startDate: string, endDate: string, changes: Partial<FinancialYear> = {}): FinancialYear => ({
  id, name: fyLabel(startDate), startDate, endDate, isCurrent: false, isClosed: false, status: 'OPEN', ...changes,
});

describe('financial years', () => {
  it.each([
    ['2025-04-01', '2025-26'],
    ['1999-07-01', '1999-00'],
    ['2025-01-01', '2025'],
  ])('label of a year starting %s is %s', (start, label) => {
    expect(fyLabel(start)).toBe(label);
  });

  it('labels a missing or pre-1900 start with the current calendar year', () => {
    const today = new Date(2026, 5, 1);
    expect(fyLabel('', today)).toBe('2026-27');
    expect(fyLabel('1850-04-01', today)).toBe('2026-27');
  });

  it('ends a year one year after its start less one day', () => {
    expect(yearEndFor('2025-04-01')).toBe('2026-03-31');
    expect(yearEndFor('2024-01-01')).toBe('2024-12-31');
    expect(yearEndFor('2023-03-01')).toBe('2024-02-29');
  });

  it.each<[string, string, FinancialYear[], string | null, string]>([
    ['after the latest year: the day after its end', '2025-07-01', [year(1, '2024-04-01', '2025-03-31')], '2024-04-01', '2025-04-01'],
    ['no years, February: the April year that began the previous calendar year', '2026-02-10', [], null, '2025-04-01'],
    ['no years, a Gulf company: the calendar year', '2026-02-10', [], '2025-01-01', '2026-01-01'],
    ['before every year', '2023-05-01', [year(1, '2024-04-01', '2025-03-31')], '2024-04-01', '2023-04-01'],
  ])('suggested start: %s', (_name, date, years, fyStart, expected) => {
    expect(suggestYearStart(date, years, fyStart)).toBe(expected);
  });

  it('takes the name from the label and the status from isClosed when absent', () => {
    expect(normalizeYear({ id: 3, label: '2024-25', startDate: '2024-04-01T00:00:00Z', endDate: '2025-03-31', isClosed: true })).toEqual({
      id: 3, name: '2024-25', startDate: '2024-04-01', endDate: '2025-03-31', isCurrent: false, isClosed: true, status: 'CLOSED',
    });
  });

  it('picks the current year: the reply, else the marked one, else the first not closed', () => {
    const a = year(1, '2025-04-01', '2026-03-31');
    const b = year(2, '2024-04-01', '2025-03-31', { isCurrent: true });
    const c = year(3, '2023-04-01', '2024-03-31', { isClosed: true, status: 'CLOSED' });
    expect(pickCurrentYear([a, b, c], { id: 3 })?.id).toBe(3);
    expect(pickCurrentYear([a, b, c], null)?.id).toBe(2);
    expect(pickCurrentYear([c, a], undefined)?.id).toBe(1);
    expect(pickCurrentYear([c], undefined)).toBeNull();
  });
});

describe('outside the financial year', () => {
  const y24 = year(1, '2024-04-01', '2025-03-31', { name: '2024-25' });
  const y25 = year(2, '2025-04-01', '2026-03-31', { name: '2025-26', isCurrent: true });

  it.each<[string, Parameters<typeof outsideYearDecision>[0], ReturnType<typeof outsideYearDecision>]>([
    ['prompt mode with a covering year asks to switch',
      { mismatchMode: 'prompt_switch', date: '2024-06-01', years: [y25, y24], current: y25 },
      { kind: 'prompt', year: y24, message: 'Voucher date is outside selected financial year.',
        question: 'Voucher date is outside selected financial year. Switch to 2024-25 (2024-04-01 – 2025-03-31) and retry?' }],
    ['reject mode with a covering year names it',
      { message: 'Outside year', mismatchMode: 'reject', date: '2024-06-01', years: [y25, y24], current: y25 },
      { kind: 'message', message: 'Outside year Switch to 2024-25 (2024-04-01 – 2025-03-31) in the financial year selector, then save.' }],
    ['no covering year suggests the next one',
      { date: '2026-07-01', years: [y25, y24], current: y25 },
      { kind: 'message', message: 'No financial year covers this date. Create FY 2026-27 starting 2026-04-01 under Settings → Financial Year, set it current, then save.' }],
    ['the year is already current: the message alone',
      { message: 'Locked', date: '2025-06-01', years: [y25], current: y25 },
      { kind: 'message', message: 'Locked' }],
  ])('%s', (_name, input, expected) => {
    expect(outsideYearDecision(input)).toEqual(expected);
  });

  it('warns inline before saving', () => {
    expect(inlineDateWarning('2025-06-01', [y25, y24], y25)).toBeNull();
    expect(inlineDateWarning('2024-06-01', [y25, y24], y25)).toBe(
      'Date is outside 2025-26 (2025-04-01 – 2026-03-31). Switch to 2024-25 before saving.',
    );
    expect(inlineDateWarning('2023-06-01', [y25, y24], y25)).toBe(
      'Date is outside 2025-26 (2025-04-01 – 2026-03-31). Create FY 2023-24 starting 2023-04-01 under Settings → Financial Year.',
    );
  });

  it('defaults the report period to the current year up to today', () => {
    expect(defaultReportPeriod(y25, null, '2025-09-15')).toEqual({ from: '2025-04-01', to: '2025-09-15' });
    expect(defaultReportPeriod(y24, null, '2025-09-15')).toEqual({ from: '2024-04-01', to: '2025-03-31' });
    expect(defaultReportPeriod(null, { fyStart: '2025-01-01T00:00:00Z' }, '2025-09-15')).toEqual({ from: '2025-01-01', to: '2025-09-15' });
    expect(defaultReportPeriod(null, null, '2025-09-15')).toEqual({ from: '2025-04-01', to: '2025-09-15' });
  });
});
