// The phone layout under /m. Its screens are placeholders naming the screen.
import { useEffect, type ReactNode } from 'react';
import { LoginPage } from '../session/LoginPage';
import { SsoReturnPage } from '../session/SsoReturnPage';
import { BranchSelectPage, CompanySelectPage, ContextResolutionPage } from '../context/SelectionPages';
import { Navigate, Route, Routes, useLocation, useNavigate } from 'react-router';
import { AuthProvider } from '../session/AuthProvider';
import { MessagingProvider } from '../../shared/messaging/MessagingProvider';
import { CenteredCard } from '../../shared/ui/Card';
import { ScreenPage } from '../screens/ScreenPage';
import { isPhonePath, mainToPhonePath } from './pathMaps';
import { TestHooks } from '../testHooks';

// The sign-in and selection pages are the main application's own; their
// links to main paths come back here through the path map.
const PHONE_PAGES: [string, ReactNode][] = [
  ['/m/login', <LoginPage />],
  ['/m/login/sso', <SsoReturnPage />],
  ['/m/context', <ContextResolutionPage />],
  ['/m/companies/select', <CompanySelectPage />],
  ['/m/locations/select', <BranchSelectPage />],
];

const PHONE_CHILDREN: [string, string][] = [
  ['sales', 'Quick sale'],
  ['scan', 'Scan'],
  ['activity', 'Activity'],
  ['more', 'More'],
  ['approvals', 'Approvals'],
  ['approvals/sales-discounts', 'Sales discount approvals'],
  ['approvals/sales-discounts/:voucherId', 'Sales discount approval'],
  ['approvals/quotations', 'Quotation approvals'],
  ['approvals/quotations/:quotationId', 'Quotation approval'],
  ['expenses', 'Expenses'],
  ['parties', 'Parties'],
  ['parties/customers', 'Customers'],
  ['parties/customers/new', 'New customer'],
  ['parties/customers/:id', 'Customer'],
  ['parties/vendors', 'Vendors'],
  ['parties/vendors/new', 'New vendor'],
  ['parties/vendors/:id', 'Vendor'],
  ['vouchers', 'Vouchers'],
  ...['sales', 'purchase', 'payment', 'receipt'].flatMap((type): [string, string][] => [
    [`vouchers/${type}`, `${type[0].toUpperCase()}${type.slice(1)} vouchers`],
    [`vouchers/${type}/new`, `New ${type} voucher`],
    [`vouchers/${type}/:id`, `${type[0].toUpperCase()}${type.slice(1)} voucher`],
  ]),
  ['reports', 'Reports'],
  ['reports/outstanding', 'Outstanding'],
  ['reports/sales', 'Sales report'],
  ['reports/purchase', 'Purchase report'],
  ['reports/cashflow', 'Cash flow'],
  ['reports/stock', 'Stock'],
  ['reports/eod', 'End of day'],
  ['reports/activity', 'Activity report'],
];

function SwitchToMobile() {
  const { pathname, search, hash } = useLocation();
  const navigate = useNavigate();
  useEffect(() => {
    navigate(`${mainToPhonePath(pathname)}${search}${hash}`, { replace: true });
  }, [pathname, search, hash, navigate]);
  return <CenteredCard title="Switching to mobile…" />;
}

function PhoneRoutes() {
  const { pathname } = useLocation();
  if (!isPhonePath(pathname)) return <SwitchToMobile />;
  return (
    <Routes>
      {PHONE_PAGES.map(([path, element]) => (
        <Route key={path} path={path} element={element} />
      ))}
      <Route path="/m">
        <Route index element={<ScreenPage title="Mobile home" />} />
        {PHONE_CHILDREN.map(([path, title]) => (
          <Route key={path} path={path} element={<ScreenPage title={title} />} />
        ))}
      </Route>
      <Route path="*" element={<Navigate to="/m" replace />} />
    </Routes>
  );
}

export function PhoneApp() {
  return (
    <div className="m-app">
      <AuthProvider>
        <MessagingProvider>
          <TestHooks />
          <PhoneRoutes />
        </MessagingProvider>
      </AuthProvider>
    </div>
  );
}
