// The two path maps of the root switch: phone paths to main-application paths
// and back. Rules are tried in order; each pattern is anchored at the start of
// the path and ends at a segment boundary.

type Rule = [RegExp, string | ((match: RegExpMatchArray) => string)];

const END = '(?=/|$)';
const rule = (pattern: string, target: Rule[1]): Rule => [new RegExp(`^${pattern}${END}`), target];

const VOUCHER_TYPES = '(sales|purchase|payment|receipt)';

const PHONE_TO_MAIN: Rule[] = [
  rule('/m/login/sso', '/login/sso'),
  rule('/m/login', '/login'),
  rule('/m/context', '/context'),
  rule('/m/companies/select', '/companies/select'),
  rule('/m/locations/select', '/locations/select'),
  [/^\/m\/?$/, '/accounting'],
  rule('/m/(?:sales|scan)', '/vouchers/sales'),
  rule('/m/(?:activity|more)', '/accounting'),
  rule('/m/approvals/sales-discounts(?:/\\d+)?', '/vouchers/sales-approvals'),
  rule('/m/approvals/quotations(?:/\\d+)?', '/vouchers/quotations/approvals'),
  rule('/m/approvals', '/vouchers/sales-approvals'),
  rule('/m/expenses', '/ops/expenses'),
  rule('/m/parties/customers/new', '/masters/customers/new'),
  rule('/m/parties/customers/(\\d+)', (m) => `/masters/customers/${m[1]}`),
  rule('/m/parties/customers', '/masters/customers'),
  rule('/m/parties/vendors/new', '/masters/suppliers/new'),
  rule('/m/parties/vendors/(\\d+)', (m) => `/masters/suppliers/${m[1]}`),
  rule('/m/parties/vendors', '/masters/suppliers'),
  rule('/m/parties', '/masters/customers'),
  rule(`/m/vouchers/${VOUCHER_TYPES}(?:/(\\d+))?`, (m) => `/vouchers/${m[1]}${m[2] ? `/${m[2]}` : ''}`),
  rule('/m/vouchers', '/vouchers/sales'),
  rule('/m/reports/outstanding', '/reports/outstanding-bills'),
  rule('/m/reports/sales', '/reports/sales-summary'),
  rule('/m/reports/purchase', '/reports/purchase-summary'),
  rule('/m/reports/cashflow', '/reports/cash-flow-summary'),
  rule('/m/reports/eod', '/day-close'),
  rule('/m/reports/stock', '/accounting/masters/products/list'),
  rule('/m/reports/activity', '/reports/audit-trail'),
  rule('/m/reports', '/reports'),
];

const MAIN_TO_PHONE: Rule[] = [
  rule('/login/sso', '/m/login/sso'),
  rule('/login', '/m/login'),
  rule('/context', '/m/context'),
  rule('/companies/select', '/m/companies/select'),
  rule('/locations/select', '/m/locations/select'),
  // Before the /accounting catch-all, so the prefixed form is reachable.
  rule('(?:/accounting)?/vouchers/quotations/approvals', '/m/approvals/quotations'),
  [/^\/$/, '/m'],
  rule('/accounting', '/m'),
  rule('/masters/customers/new', '/m/parties/customers/new'),
  rule('/masters/customers/(\\d+)', (m) => `/m/parties/customers/${m[1]}`),
  rule('/masters/customers', '/m/parties/customers'),
  rule('/masters/suppliers/new', '/m/parties/vendors/new'),
  rule('/masters/suppliers/(\\d+)', (m) => `/m/parties/vendors/${m[1]}`),
  rule('/masters/suppliers', '/m/parties/vendors'),
  rule('/vouchers/sales-approvals', '/m/approvals/sales-discounts'),
  rule(`/vouchers/${VOUCHER_TYPES}(?:/(\\d+))?`, (m) => `/m/vouchers/${m[1]}${m[2] ? `/${m[2]}` : ''}`),
  rule('/ops/expenses', '/m/expenses'),
  rule('/reports/outstanding-bills', '/m/reports/outstanding'),
  rule('/reports/sales-summary', '/m/reports/sales'),
  rule('/reports/purchase-summary', '/m/reports/purchase'),
  rule('/reports/cash-flow-summary', '/m/reports/cashflow'),
  rule('/reports/audit-trail', '/m/reports/activity'),
  rule('/(?:day-close|eod)', '/m/reports/eod'),
  rule('/reports', '/m/reports'),
];

function apply(rules: Rule[], path: string, fallback: string): string {
  for (const [pattern, target] of rules) {
    const match = path.match(pattern);
    if (match) return typeof target === 'string' ? target : target(match);
  }
  return fallback;
}

/** True for "/m" and anything under "/m/". */
export function isPhonePath(pathname: string): boolean {
  return pathname === '/m' || pathname.startsWith('/m/');
}

/** Main-application path for a phone path (query and hash are not part of it). */
export function phoneToMainPath(pathname: string): string {
  return apply(PHONE_TO_MAIN, pathname, '/accounting');
}

/** Phone path for a main-application path. */
export function mainToPhonePath(pathname: string): string {
  return apply(MAIN_TO_PHONE, pathname, '/m');
}
