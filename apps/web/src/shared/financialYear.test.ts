import { describe, expect, it } from 'vitest';
import { fyLabel, normalizeYear, pickCurrentYear, suggestYearStart, yearEndFor, type FinancialYear } from './financialYear';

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
