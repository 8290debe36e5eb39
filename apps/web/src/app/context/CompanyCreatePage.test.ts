import { describe, expect, it } from 'vitest';
import { companyBody, currencySymbol, fallbackYearStart, type CompanyForm } from './CompanyCreatePage';

const form = (changes: Partial<CompanyForm>): CompanyForm => ({
  country: 'IN', tax: 'GST', currency: 'INR', currencySymbol: '', name: ' Sharma Traders ', shortName: 'Sharma',
  address: '', state: 'Delhi', phone: '', tin: ' ', gstin: '07aabcs1429b1zb', vatNumber: '100', fyStart: '2025-04-01',
  ...changes,
});

describe('company creation body', () => {
  it('India with GST', () => {
    expect(companyBody(form({}))).toEqual({
      name: 'Sharma Traders', shortName: 'Sharma', address: '', state: 'Delhi', phone: null, tin: null,
      gstin: '07AABCS1429B1ZB', vatNumber: null, country: 'IN', currency: 'INR', currencySymbol: '₹',
      locale: 'en-IN', dateFormat: 'DD/MM/YYYY', currencyFormat: 'indian', fyStart: '2025-04-01', booksFrom: '2025-04-01',
      taxRegime: 'in_gst', taxSystemCode: 'IN_GST', gstEnabled: true, vatEnabled: false, hsnMandatory: true,
    });
  });

  it.each<[string, Partial<CompanyForm>, Record<string, unknown>]>([
    ['the UAE with VAT', { country: 'AE', tax: 'VAT', currency: 'AED' },
      { taxRegime: 'ae_vat', taxSystemCode: 'AE_VAT', locale: 'en-AE', dateFormat: 'DD/MM/YYYY', currencyFormat: 'western',
        gstin: null, vatNumber: '100', gstEnabled: false, vatEnabled: true, hsnMandatory: false, currencySymbol: 'AED' }],
    ['Saudi Arabia with VAT', { country: 'SA', tax: 'VAT', currency: 'SAR', currencySymbol: ' ﷼ ' },
      { taxRegime: 'sa_vat', taxSystemCode: 'SA_VAT', locale: 'en-US', dateFormat: 'MM/DD/YYYY', currencySymbol: '﷼' }],
    ['no tax', { tax: 'None' },
      { taxRegime: 'none', taxSystemCode: null, gstin: null, vatNumber: null, gstEnabled: false, vatEnabled: false, hsnMandatory: false }],
  ])('%s', (_name, changes, expected) => {
    expect(companyBody(form(changes))).toMatchObject(expected);
  });

  it('knows the currency symbols and the first year start of each country', () => {
    expect(['INR', 'AED', 'SAR', 'USD', 'EUR', 'GBP', 'CHF'].map(currencySymbol)).toEqual(['₹', 'AED', 'SAR', '$', '€', '£', 'CHF']);
    expect(fallbackYearStart('IN', new Date(2026, 1, 10))).toBe('2025-04-01');
    expect(fallbackYearStart('IN', new Date(2026, 3, 1))).toBe('2026-04-01');
    expect(fallbackYearStart('SA', new Date(2026, 1, 10))).toBe('2026-01-01');
  });
});
