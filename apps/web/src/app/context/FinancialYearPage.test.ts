import { describe, expect, it } from 'vitest';
import { financialYearRights, nextYearDefaults } from './FinancialYearPage';
import type { FinancialYear } from '../../shared/financialYear';

const rightsOf = (permissions: string[], isOrgAdmin = false) =>
  financialYearRights({ company: null, isSystemAdmin: false, isOrgAdmin, permissions });

const year = (startDate: string, endDate: string): FinancialYear => ({
  id: 1, name: 'y', startDate, endDate, isCurrent: true, isClosed: false, status: 'OPEN',
});

describe('financial year page', () => {
  it('grants the actions by their keys', () => {
    expect(rightsOf(['financialYear.view'])).toEqual({ create: false, copy: false, close: false, lock: false, unlock: false, settings: false });
    expect(rightsOf(['financialYear.lock', 'company.settings'])).toMatchObject({ lock: true, unlock: false, close: false, settings: true });
    expect(rightsOf(['financialYear.unlock'])).toMatchObject({ lock: false, unlock: true });
    // fy.manage alone grants locking but not unlocking.
    expect(rightsOf(['fy.manage'])).toEqual({ create: true, copy: true, close: true, lock: true, unlock: false, settings: false });
    expect(rightsOf([], true)).toEqual({ create: true, copy: true, close: true, lock: true, unlock: true, settings: true });
  });

  it('starts the next year after the first listed one, else the current one, else the company start', () => {
    expect(nextYearDefaults([year('2025-04-01', '2026-03-31')], null, '2024-04-01')).toEqual({ start: '2026-04-01', end: '2027-03-31' });
    expect(nextYearDefaults([], year('2025-01-01', '2025-12-31'), null)).toEqual({ start: '2026-01-01', end: '2026-12-31' });
    expect(nextYearDefaults([], null, '2025-04-01T00:00:00Z')).toEqual({ start: '2025-04-01', end: '2026-03-31' });
    expect(nextYearDefaults([], null, null)).toEqual({ start: '', end: '' });
  });
});
