import { describe, expect, it } from 'vitest';
import { isPhonePath, mainToPhonePath, phoneToMainPath } from './pathMaps';

describe('phone path to main path', () => {
  it.each([
    ['/m/login/sso', '/login/sso'],
    ['/m/login', '/login'],
    ['/m/context', '/context'],
    ['/m/companies/select', '/companies/select'],
    ['/m/locations/select', '/locations/select'],
    ['/m', '/accounting'],
    ['/m/', '/accounting'],
    ['/m/sales', '/vouchers/sales'],
    ['/m/scan', '/vouchers/sales'],
    ['/m/activity', '/accounting'],
    ['/m/more', '/accounting'],
    ['/m/approvals/sales-discounts/12', '/vouchers/sales-approvals'],
    ['/m/approvals/quotations/5', '/vouchers/quotations/approvals'],
    ['/m/approvals', '/vouchers/sales-approvals'],
    ['/m/expenses', '/ops/expenses'],
    ['/m/parties/customers/new', '/masters/customers/new'],
    ['/m/parties/customers/9', '/masters/customers/9'],
    ['/m/parties/customers', '/masters/customers'],
    ['/m/parties/vendors/new', '/masters/suppliers/new'],
    ['/m/parties/vendors/4', '/masters/suppliers/4'],
    ['/m/parties/vendors', '/masters/suppliers'],
    ['/m/parties', '/masters/customers'],
    ['/m/vouchers/sales/42', '/vouchers/sales/42'],
    ['/m/vouchers/receipt', '/vouchers/receipt'],
    ['/m/vouchers/journal', '/vouchers/sales'],
    ['/m/vouchers', '/vouchers/sales'],
    ['/m/reports/outstanding', '/reports/outstanding-bills'],
    ['/m/reports/sales', '/reports/sales-summary'],
    ['/m/reports/purchase', '/reports/purchase-summary'],
    ['/m/reports/cashflow', '/reports/cash-flow-summary'],
    ['/m/reports/eod', '/day-close'],
    ['/m/reports/stock', '/accounting/masters/products/list'],
    ['/m/reports/activity', '/reports/audit-trail'],
    ['/m/reports', '/reports'],
    ['/m/loginx', '/accounting'],
    ['/m/whatever/else', '/accounting'],
  ])('%s → %s', (phone, main) => {
    expect(phoneToMainPath(phone)).toBe(main);
  });
});

describe('main path to phone path', () => {
  it.each([
    ['/login/sso', '/m/login/sso'],
    ['/login', '/m/login'],
    ['/context', '/m/context'],
    ['/companies/select', '/m/companies/select'],
    ['/locations/select', '/m/locations/select'],
    ['/', '/m'],
    ['/accounting', '/m'],
    ['/accounting/masters/products/list', '/m'],
    ['/masters/customers/new', '/m/parties/customers/new'],
    ['/masters/customers/17', '/m/parties/customers/17'],
    ['/masters/customers/list', '/m/parties/customers'],
    ['/masters/suppliers/new', '/m/parties/vendors/new'],
    ['/masters/suppliers/3', '/m/parties/vendors/3'],
    ['/masters/suppliers', '/m/parties/vendors'],
    ['/vouchers/sales-approvals', '/m/approvals/sales-discounts'],
    ['/vouchers/quotations/approvals', '/m/approvals/quotations'],
    ['/accounting/vouchers/quotations/approvals', '/m/approvals/quotations'],
    ['/vouchers/purchase/8', '/m/vouchers/purchase/8'],
    ['/vouchers/payment', '/m/vouchers/payment'],
    ['/ops/expenses', '/m/expenses'],
    ['/reports/outstanding-bills', '/m/reports/outstanding'],
    ['/reports/sales-summary', '/m/reports/sales'],
    ['/reports/purchase-summary', '/m/reports/purchase'],
    ['/reports/cash-flow-summary', '/m/reports/cashflow'],
    ['/reports/audit-trail', '/m/reports/activity'],
    ['/day-close', '/m/reports/eod'],
    ['/eod', '/m/reports/eod'],
    ['/reports/trial-balance', '/m/reports'],
    ['/settings', '/m'],
  ])('%s → %s', (main, phone) => {
    expect(mainToPhonePath(main)).toBe(phone);
  });

  it.each([
    ['/m', true],
    ['/m/sales', true],
    ['/masters', false],
    ['/', false],
  ])('isPhonePath(%s) is %s', (path, expected) => {
    expect(isPhonePath(path)).toBe(expected);
  });
});
