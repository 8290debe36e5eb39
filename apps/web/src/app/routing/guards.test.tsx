import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router';
import { AppRoutes } from './AppRoutes';
import { AuthContext, SIGNED_OUT_STATE, authValue, type AuthState } from '../session/auth';
import { HeaderThemeProvider } from '../device/HeaderThemeProvider';
import { MessagingProvider } from '../../shared/messaging/MessagingProvider';

afterEach(cleanup);

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

const user = { id: 1, email: 'a@b.c', name: 'A', username: null, isSystemAdmin: false, mustChangePassword: false, avatarPath: null };
const company = { id: 7, name: 'Acme Trading' };
const branch = { id: 3, name: 'Head office' };

const signedIn = (changes: Partial<AuthState>): AuthState => ({
  ...SIGNED_OUT_STATE,
  user,
  company,
  products: ['accounting'],
  activeProduct: 'accounting',
  locations: [branch],
  activeLocation: branch,
  hasWorkingContext: true,
  ...changes,
});

function open(path: string, state: AuthState) {
  render(
    <AuthContext.Provider value={authValue(state)}>
      <HeaderThemeProvider>
        <MessagingProvider>
          <MemoryRouter initialEntries={[path]}>
            <AppRoutes />
            <Where />
          </MemoryRouter>
        </MessagingProvider>
      </HeaderThemeProvider>
    </AuthContext.Provider>,
  );
}

describe('route guards', () => {
  it.each([
    ['signed out, "/" goes to sign-in', '/', SIGNED_OUT_STATE, '/login', 'Welcome back'],
    ['signed out, a deep link goes to sign-in', '/reports/day-book', SIGNED_OUT_STATE, '/login', 'Welcome back'],
    ['a company without a branch goes to branch selection', '/reports/day-book',
      signedIn({ activeLocation: null, hasWorkingContext: false, isOrgAdmin: true }), '/locations/select', 'Select branch'],
    ['no company goes to the context page, which sends an administrator to company selection', '/accounting',
      signedIn({ company: null, activeLocation: null, hasWorkingContext: false, user: { ...user, isSystemAdmin: true } }), '/companies/select', 'Select company'],
    ['without reports.accounting the trial balance goes home', '/reports/trial-balance',
      signedIn({ permissions: ['vouchers.view'] }), '/accounting', 'Acme Trading'],
    ['with reports.accounting the trial balance opens', '/reports/trial-balance',
      signedIn({ permissions: ['reports.accounting'] }), '/reports/trial-balance', 'Trial balance'],
    ['reports.accounting also grants the sales reports', '/reports/sales-summary',
      signedIn({ permissions: ['reports.accounting'] }), '/reports/sales-summary', 'Sales summary'],
    ['a company administrator passes every permission', '/settings',
      signedIn({ isOrgAdmin: true }), '/settings', 'Company settings'],
    ['bom keys are locked while the company has BOM off', '/accounting/masters/boms',
      signedIn({ permissions: ['bom.view'] }), '/accounting', 'Acme Trading'],
    ['bom keys open once the company has BOM on', '/accounting/masters/boms',
      signedIn({ permissions: ['bom.view'], company: { ...company, bomEnabled: true } }), '/accounting/masters/boms', 'Bills of materials'],
    ['"/" goes to the home path', '/', signedIn({}), '/accounting', 'Acme Trading'],
    ['the POS dashboard makes /pos home', '/', signedIn({ dashboard: 'pos' }), '/pos', 'POS counter'],
    ['a company without products is sent to the context page', '/accounting',
      signedIn({ products: [], activeProduct: null }), '/context', 'Could not open workspace'],
    ['unknown paths go home', '/no/such/page', signedIn({}), '/accounting', 'Acme Trading'],
    ['an unknown /pos path goes to /pos', '/pos/nowhere', signedIn({}), '/pos', 'POS counter'],
    ['the forced password change replaces every route', '/accounting',
      signedIn({ user: { ...user, mustChangePassword: true } }), '/accounting', 'New password'],
    ['the old organisation path is renamed', '/organisations/select', signedIn({}), '/companies/select', 'Select company'],
    ['products redirect to the list', '/accounting/masters/products', signedIn({}), '/accounting/masters/products/list', 'Products'],
  ])('%s', async (_name, path, state, where, heading) => {
    open(path, state);
    expect((await screen.findByRole('heading', { level: 1, name: heading })).textContent).toBe(heading);
    expect(screen.getByTestId('where').textContent).toBe(where);
  });

  it('shows "Loading your workspace…" while the session loads', () => {
    open('/accounting', { ...SIGNED_OUT_STATE, loading: true });
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Loading your workspace…');
  });
});
