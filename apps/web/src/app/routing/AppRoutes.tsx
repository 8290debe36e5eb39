// The route table of the main application. Each screen module owns what
// renders at its paths; this table owns which guard stands in front of them.
import type { ReactNode } from 'react';
import { Navigate, Route, Routes } from 'react-router';
import { ScreenPage } from '../screens/ScreenPage';
import {
  ContextGuard,
  HomeRedirect,
  PermissionGuard,
  ProductGuard,
  SessionGuard,
  WorkspaceGuard,
} from './guards';
import { ExternalRedirect, MARKETING_PAGES, PosLayout, PreShellLayout, PublicLayout, ShellLayout } from './layouts';
import { LoginPage } from '../session/LoginPage';
import { SsoReturnPage } from '../session/SsoReturnPage';
import { ProfilePage } from '../session/ProfilePage';
import { ForgotPasswordPage, ResetPasswordPage, VerifyEmailPage } from '../session/PublicAuthPages';
import { BranchSelectPage, CompaniesPage, CompanySelectPage, ContextResolutionPage } from '../context/SelectionPages';
import { CompanyCreatePage } from '../context/CompanyCreatePage';
import { FinancialYearPage } from '../context/FinancialYearPage';
import { AccountingHome } from '../../accounting/AccountingHome';

type Page = [path: string, title: string];

const pages = (list: Page[]): ReactNode[] =>
  list.map(([path, title]) => <Route key={path} path={path} element={<ScreenPage title={title} />} />);

const redirect = (path: string, to: string) => <Route key={path} path={path} element={<Navigate to={to} replace />} />;

function guarded(key: string, guard: { permission?: string; anyOf?: string[] }, children: ReactNode[]) {
  return (
    <Route key={key} element={<PermissionGuard {...guard} />}>
      {children}
    </Route>
  );
}

/** The five routes of a party list under a base path. */
function partyPages(base: string, noun: string, plural: string): Page[] {
  return [
    [base, plural],
    [`${base}/new`, `New ${noun}`],
    [`${base}/list`, `${plural} list`],
    [`${base}/:id`, noun],
    [`${base}/:id/edit`, `Edit ${noun.toLowerCase()}`],
  ];
}

const TRADE_VOUCHERS: [string, string][] = [
  ['purchase', 'Purchase'],
  ['sales', 'Sales'],
  ['credit_note', 'Credit note'],
  ['debit_note', 'Debit note'],
];

function tradeVoucherPages(base: string): Page[] {
  return TRADE_VOUCHERS.flatMap(([type, label]): Page[] => [
    [`${base}/${type}`, `${label} vouchers`],
    [`${base}/${type}/new`, `New ${label.toLowerCase()} voucher`],
    [`${base}/${type}/:id`, `${label} voucher`],
    [`${base}/${type}/:id/edit`, `Edit ${label.toLowerCase()} voucher`],
  ]);
}

function quotationPages(base: string): Page[] {
  return [
    [`${base}/quotations`, 'Quotations'],
    [`${base}/quotations/new`, 'New quotation'],
    [`${base}/quotations/:id`, 'Quotation'],
    [`${base}/quotations/:id/edit`, 'Edit quotation'],
    [`${base}/quotations/approvals`, 'Quotation approvals'],
  ];
}

const FI_AREAS = [
  'revenue', 'expenses', 'profitability', 'cash-flow', 'receivables', 'payables', 'bank', 'ledgers',
  'forecast', 'budget', 'simulators', 'recommendations', 'alerts',
];
const CREDIT_AREAS = ['receivables', 'payables', 'parties', 'parties/:ledgerId', 'ageing', 'alerts', 'alert-rules'];

export function AppRoutes() {
  return (
    <Routes>
      {redirect('/welcome', '/login')}
      <Route path="/login" element={<LoginPage />} />
      <Route path="/login/sso" element={<SsoReturnPage />} />

      <Route element={<PublicLayout />}>
        <Route path="/forgot-password" element={<ForgotPasswordPage />} />
        <Route path="/reset-password" element={<ResetPasswordPage />} />
        <Route path="/verify-email" element={<VerifyEmailPage />} />
        {Object.entries(MARKETING_PAGES).map(([path, url]) => (
          <Route key={path} path={path} element={<ExternalRedirect to={url} />} />
        ))}
      </Route>

      <Route element={<SessionGuard />}>
        <Route element={<WorkspaceGuard />}>
          <Route element={<PreShellLayout />}>
            <Route path="/context" element={<ContextResolutionPage />} />
            <Route path="/companies/select" element={<CompanySelectPage />} />
            <Route path="/companies" element={<CompaniesPage />} />
            <Route path="/locations/select" element={<BranchSelectPage />} />
            <Route path="/companies/new" element={<CompanyCreatePage />} />
            {pages([['/admin/users', 'User administration']])}
            {redirect('/organisations/select', '/companies/select')}
          </Route>

          <Route element={<ContextGuard />}>
            <Route element={<ProductGuard product="accounting" />}>
              <Route path="/pos" element={<PosLayout />}>
                <Route index element={<ScreenPage title="POS counter" />} />
                {guarded('pos-write', { permission: 'vouchers.write' }, [
                  ...pages([
                    ['sale', 'POS sale'],
                    ['purchase', 'POS purchase'],
                    ['receive', 'POS receive payment'],
                    ['pay', 'POS pay'],
                    ['returns', 'POS returns'],
                  ]),
                  redirect('payments', '/pos/receive'),
                ])}
                {guarded('pos-stock', { permission: 'masters.items.view' }, pages([['stock', 'POS stock']]))}
                {guarded('pos-parties', { permission: 'masters.ledgers.view' }, pages([
                  ['customers', 'POS customers'],
                  ['suppliers', 'POS suppliers'],
                ]))}
                {guarded('pos-history', { permission: 'vouchers.view' }, pages([
                  ['history', 'POS history'],
                  ['receipt/:id', 'POS receipt'],
                ]))}
                {guarded('pos-reports', { anyOf: ['reports.sales', 'reports.purchase', 'reports.accounting'] }, pages([
                  ['reports', 'POS reports'],
                ]))}
                {redirect('*', '/pos')}
              </Route>
            </Route>
          </Route>

          <Route element={<ShellLayout />}>
            <Route element={<ContextGuard />}>
              <Route path="/" element={<HomeRedirect />} />

              <Route element={<ProductGuard product="accounting" />}>
                {guarded('acc-ledgers', { permission: 'masters.ledgers.view' }, pages([
                  ...partyPages('/masters/customers', 'Customer', 'Customers'),
                  ...partyPages('/masters/suppliers', 'Supplier', 'Suppliers'),
                  ['/masters/payment-terms', 'Payment terms'],
                  ['/masters/payment-terms/:id', 'Payment term'],
                ]))}
                {guarded('acc-items', { permission: 'masters.items.view' }, pages([
                  ['/masters/units-of-measure', 'Units of measure'],
                  ['/masters/units-of-measure/:id', 'Unit of measure'],
                  ['/masters/brands', 'Brands'],
                  ['/masters/brands/:id', 'Brand'],
                  ['/masters/hsn-codes', 'HSN codes'],
                  ['/masters/hsn-codes/:id', 'HSN code'],
                ]))}
                {guarded('acc-vouchers', { permission: 'vouchers.view' }, pages([
                  ...tradeVoucherPages('/vouchers'),
                  ['/vouchers/sales-approvals', 'Sales approvals'],
                  ['/ops/sales-returns', 'Sales returns'],
                  ['/ops/sales-returns/new', 'New sales return'],
                  ['/ops/sales-returns/:id/edit', 'Edit sales return'],
                  ['/ops/payments-received', 'Payments received'],
                  ['/ops/payments-made', 'Payments made'],
                  ...quotationPages('/vouchers'),
                  ['/ops/expenses', 'Expenses'],
                  ['/ops/expenses/new', 'New expense'],
                  ['/ops/expenses/:id', 'Expense'],
                ]))}
                {guarded('acc-sales-reports', { permission: 'reports.sales' }, pages([
                  ['/reports/sales-register', 'Sales register'],
                  ['/reports/sales-summary', 'Sales summary'],
                ]))}
                {guarded('acc-purchase-reports', { permission: 'reports.purchase' }, pages([
                  ['/reports/purchase-register', 'Purchase register'],
                  ['/reports/purchase-summary', 'Purchase summary'],
                ]))}
                <Route path="/accounting" element={<AccountingHome />} />

                <Route path="/accounting/masters">
                  {pages([
                    ...partyPages('customers', 'Customer', 'Customers'),
                    ...partyPages('suppliers', 'Supplier', 'Suppliers'),
                    ['products/list', 'Products'],
                    ['products/new', 'New product'],
                    ['products/:id', 'Product'],
                    ['products/:id/edit', 'Edit product'],
                    ['units-of-measure', 'Units of measure'],
                    ['units-of-measure/:id', 'Unit of measure'],
                    ['hsn-codes', 'HSN codes'],
                    ['hsn-codes/:id', 'HSN code'],
                  ])}
                  {redirect('products', '/accounting/masters/products/list')}
                  {guarded('acc-bom', { permission: 'bom.view' }, pages([
                    ['boms', 'Bills of materials'],
                    ['boms/new', 'New bill of materials'],
                    ['boms/:id', 'Bill of materials'],
                  ]))}
                  {guarded('acc-boq', { permission: 'boq.view' }, pages([
                    ['boqs', 'Bills of quantities'],
                    ['boqs/new', 'New bill of quantities'],
                    ['boqs/:id', 'Bill of quantities'],
                  ]))}
                </Route>
                <Route path="/accounting/vouchers">
                  {pages([
                    ...tradeVoucherPages('').map(([path, title]): Page => [path.slice(1), title]),
                    ['sales-approvals', 'Sales approvals'],
                    ...quotationPages('').map(([path, title]): Page => [path.slice(1), title]),
                  ])}
                </Route>

                {guarded('acc-bank', { permission: 'bankRecon.view' }, pages([['/bank-reconciliation', 'Bank reconciliation']]))}
                {guarded('acc-day-close', { anyOf: ['eod.view', 'eod.dayClose'] }, pages([['/day-close', 'Day close']]))}
                {guarded('acc-eod', { permission: 'eod.view' }, pages([['/eod', 'EOD reconciliation']]))}
                {guarded('acc-fi', { permission: 'fi.view' }, pages([
                  ['/fi', 'Financial intelligence'],
                  ...FI_AREAS.map((area): Page => [`/fi/${area}`, `Financial intelligence: ${area.replace('-', ' ')}`]),
                ]))}
                {guarded('acc-credit', { permission: 'credit.view' }, pages([
                  ['/credit', 'Credit control'],
                  ...CREDIT_AREAS.map((area): Page => [`/credit/${area}`, `Credit control: ${area.split('/')[0].replace('-', ' ')}`]),
                ]))}
                {guarded('acc-groups', { permission: 'masters.groups.view' }, pages([
                  ['/masters/groups', 'Account groups'],
                  ['/masters/groups/list', 'Account groups list'],
                  ['/masters/groups/new', 'New account group'],
                  ['/masters/groups/:id', 'Account group'],
                ]))}
                {guarded('acc-ledgers-2', { permission: 'masters.ledgers.view' }, pages([
                  ['/masters/chart-of-accounts', 'Chart of accounts'],
                  ['/masters/ledgers', 'Ledgers'],
                  ['/masters/ledgers/list', 'Ledgers list'],
                  ['/masters/ledgers/new', 'New ledger'],
                  ['/masters/ledgers/:id', 'Ledger'],
                  ['/masters/ledgers/:id/edit', 'Edit ledger'],
                  ...partyPages('/masters/employees', 'Employee', 'Employees'),
                  ['/masters/cost-centers', 'Cost centres'],
                  ['/masters/cost-centers/:id', 'Cost centre'],
                ]))}
                {guarded('acc-narrations', { permission: 'masters.narrations.view' }, pages([
                  ['/masters/narrations', 'Narrations'],
                  ['/masters/narrations/:id', 'Narration'],
                ]))}
                {guarded('acc-vouchers-2', { permission: 'vouchers.view' }, pages([
                  ['/vouchers/payment', 'Payment vouchers'],
                  ['/vouchers/receipt', 'Receipt vouchers'],
                  ['/vouchers/journal', 'Journal vouchers'],
                  ['/vouchers/opening_journal', 'Opening journal'],
                  ['/vouchers/contra', 'Contra vouchers'],
                  ['/vouchers/:type', 'Vouchers'],
                  ['/ops/depreciation', 'Depreciation'],
                  ['/vouchers/generate-subscriptions', 'Generate subscription invoices'],
                  ['/vouchers/pending-invoices', 'Pending invoices'],
                  ['/accounting/vouchers/generate-subscriptions', 'Generate subscription invoices'],
                  ['/accounting/vouchers/pending-invoices', 'Pending invoices'],
                ]))}
                {guarded('acc-reports', { permission: 'reports.accounting' }, pages([
                  ['/reports/day-book', 'Day book'],
                  ['/reports/cash-book', 'Cash book'],
                  ['/reports/bank-book', 'Bank book'],
                  ['/reports/ledger', 'Ledger report'],
                  ['/reports/trial-balance', 'Trial balance'],
                  ['/reports/profit-loss', 'Profit and loss'],
                  ['/reports/balance-sheet', 'Balance sheet'],
                  ['/reports/fund-flow', 'Fund flow'],
                  ['/reports/cash-flow-summary', 'Cash flow summary'],
                  ['/reports/tax', 'Tax reports'],
                  ['/reports/gst', 'GST reports'],
                  ['/reports/vat-return', 'VAT return'],
                  ['/reports/vat/ae', 'VAT 201 return'],
                ]))}
                {guarded('acc-gst', { anyOf: ['gst.returns.view', 'reports.accounting', 'reports.export'] }, pages([
                  ['/gst', 'GST returns'],
                  ['/gst/dashboard', 'GST dashboard'],
                  ['/gst/gstr1', 'GSTR-1'],
                  ['/gst/gstr2b', 'GSTR-2B'],
                  ['/gst/gstr3b', 'GSTR-3B'],
                ]))}
                <Route path="/settings/financial-year" element={<FinancialYearPage />} />
                {guarded('acc-bills', { permission: 'bills.manage' }, pages([['/reports/outstanding-bills', 'Outstanding bills']]))}
                {guarded('acc-cust-out', { anyOf: ['bills.manage', 'reports.sales', 'reports.accounting'] }, pages([
                  ['/reports/customer-outstanding', 'Customer outstanding'],
                ]))}
                {guarded('acc-vend-out', { anyOf: ['bills.manage', 'reports.purchase', 'reports.accounting'] }, pages([
                  ['/reports/vendor-outstanding', 'Vendor outstanding'],
                ]))}
              </Route>

              <Route element={<ProductGuard product="platform" />}>
                {guarded('pf-reports', { anyOf: ['reports.accounting', 'reports.sales', 'reports.purchase', 'audit.view', 'bills.manage'] }, pages([
                  ['/reports', 'Reports'],
                ]))}
                {guarded('pf-audit', { permission: 'audit.view' }, pages([['/reports/audit-trail', 'Audit trail']]))}
                {guarded('pf-settings', { permission: 'company.settings' }, pages([
                  ['/settings', 'Company settings'],
                  ['/settings/email', 'E-mail settings'],
                  ['/settings/email/sent', 'Sent e-mail'],
                  ['/settings/platform', 'Platform settings'],
                  ['/settings/custom-fields', 'Custom fields'],
                  ['/settings/master-forms', 'Master forms'],
                  ['/settings/tax', 'Tax settings'],
                  ['/settings/gst', 'GST settings'],
                  ['/masters/tax-types', 'Tax types'],
                  ['/settings/voucher-series', 'Voucher series'],
                  ['/settings/voucher-series/:id', 'Voucher series'],
                ]))}
                {pages([
                  ['/help', 'Help'],
                  ['/help/brochure', 'Brochure'],
                  ['/help/:topicId', 'Help topic'],
                ])}
                <Route path="/profile" element={<ProfilePage />} />
                {guarded('pf-users', { permission: 'users.manage' }, pages([['/users', 'Users']]))}
                {guarded('pf-locations', { permission: 'locations.manage' }, pages([
                  ['/locations', 'Branches'],
                  ['/locations/new', 'New branch'],
                  ['/locations/:id', 'Branch'],
                ]))}
                {guarded('pf-roles', { permission: 'roles.manage' }, pages([['/roles', 'Roles']]))}
                {guarded('pf-backup', { permission: 'backup' }, pages([
                  ['/backup', 'Backup and restore'],
                  ['/import/tally', 'Import from TallyPrime'],
                ]))}
              </Route>
            </Route>
          </Route>
        </Route>
      </Route>

      {redirect('*', '/')}
    </Routes>
  );
}
