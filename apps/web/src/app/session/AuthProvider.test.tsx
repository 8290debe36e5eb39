import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, waitFor } from '@testing-library/react';
import { AuthProvider } from './AuthProvider';
import { useAuth, type AuthContextValue } from './auth';
import { rememberEmail, rememberedEmail, REMEMBER_KEY } from './LoginPage';
import { CURRENT_DATE_PREFIX, readCurrentDate } from '../context/CurrentDateProvider';
import { localDate } from '../../shared/financialYear';

// A small scripted API: replies by "METHOD /path"; every call is recorded.
type Reply = { status?: number; body?: unknown };
let routes: Record<string, Reply | ((body: unknown) => Reply)>;
let calls: { key: string; body: unknown; headers: Headers }[];

function installApi() {
  calls = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const path = url.replace(/^\/api/, '').split('?')[0];
      const key = `${(init.method ?? 'GET').toUpperCase()} ${path}`;
      const body = typeof init.body === 'string' && init.body !== '' ? JSON.parse(init.body) : null;
      calls.push({ key, body, headers: new Headers(init.headers) });
      const route = routes[key];
      const reply = typeof route === 'function' ? route(body) : route;
      if (!reply) return new Response(JSON.stringify({ error: 'Not found' }), { status: 404 });
      const status = reply.status ?? 200;
      return new Response(reply.body === undefined ? null : JSON.stringify(reply.body), { status });
    }),
  );
}

const USER = { id: 1, email: 'asha@example.com', name: 'Asha', username: null, isSystemAdmin: false, mustChangePassword: false, avatarPath: null };
const BRANCH = { id: 11, name: 'Head Office', code: 'HO' };
const CONTEXTS = {
  companies: [{ id: 7, name: 'Sharma Traders', shortName: 'Sharma', country: 'IN', currency: 'INR', locationCount: 1, locations: [BRANCH] }],
  suggested: null,
};
const OPENED = {
  company: { id: 7, name: 'Sharma Traders', country: 'IN', dateFormat: 'DD/MM/YYYY' },
  products: ['accounting'],
  permissions: ['vouchers.view', 'fy.manage'],
  locations: [{ id: 11, name: 'Head Office' }],
  roleCodes: ['accounts_manager'],
  role: 'user',
  dashboard: 'accounting',
};

function baseRoutes() {
  routes = {
    'POST /auth/login': (body) =>
      (body as { password?: string }).password === 'Ledger-Keeper-42'
        ? { body: { token: 'access-1', refreshToken: 'refresh-1', user: USER, contexts: CONTEXTS } }
        : { status: 401, body: { error: 'Invalid email or password' } },
    'GET /auth/me': { body: { user: USER } },
    'GET /auth/contexts': { body: CONTEXTS },
    'GET /tenants/me': { body: { isTenantAdmin: false } },
    'POST /companies/7/open': { body: OPENED },
    'POST /auth/context': { status: 204 },
    'POST /auth/logout': { status: 204 },
  };
}

let auth: AuthContextValue;
function Probe() {
  auth = useAuth();
  return null;
}

async function mount() {
  render(
    <AuthProvider>
      <Probe />
    </AuthProvider>,
  );
  await waitFor(() => expect(auth.loading).toBe(false));
}

const stored = (key: string) => window.localStorage.getItem(key);

beforeEach(() => {
  window.localStorage.clear();
  window.sessionStorage.clear();
  baseRoutes();
  installApi();
  // Inside the desktop host sign-out does not navigate the page away.
  (window as { kydDesktop?: unknown }).kydDesktop = {};
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  delete (window as { kydDesktop?: unknown }).kydDesktop;
});

describe('session provider', () => {
  it('signs in, stores the token pair and enters the only company and branch', async () => {
    await mount();
    let outcome: Awaited<ReturnType<AuthContextValue['login']>> | undefined;
    await act(async () => {
      outcome = await auth.login('  asha@example.com ', 'Ledger-Keeper-42');
    });
    expect(calls.find((call) => call.key === 'POST /auth/login')?.body).toEqual({
      login: 'asha@example.com', email: 'asha@example.com', password: 'Ledger-Keeper-42',
    });
    expect(outcome).toEqual({ homePath: '/accounting' });
    expect(stored('vx_token')).toBe('access-1');
    expect(stored('vx_refresh_token')).toBe('refresh-1');
    expect(stored('vx_company_id')).toBe('7');
    expect(stored('vx_location_id')).toBe('11');
    expect(stored('vx-active-product-7')).toBe('accounting');
    expect(auth.hasWorkingContext).toBe(true);
    expect(auth.activeLocation?.code).toBe('HO'); // completed from the contexts list
    expect(auth.can('financialYear.lock')).toBe(true);
    expect(auth.can('users.manage')).toBe(false);
    expect(calls.find((call) => call.key === 'POST /auth/context')?.body).toEqual({ companyId: 7, locationId: 11 });
    // The open call carries no company headers.
    expect(calls.find((call) => call.key === 'POST /companies/7/open')?.headers.get('X-Company-Id')).toBeNull();
  });

  it('shows the API text of a refused sign-in and stores nothing', async () => {
    await mount();
    await expect(auth.login('asha@example.com', 'wrong')).rejects.toThrow('Invalid email or password');
    expect(stored('vx_token')).toBeNull();
    expect(auth.user).toBeNull();
  });

  it('restores the stored company and branch at start-up', async () => {
    window.localStorage.setItem('vx_token', 'access-1');
    window.localStorage.setItem('vx_company_id', '7');
    window.localStorage.setItem('vx_location_id', '11');
    await mount();
    expect(auth.user?.email).toBe('asha@example.com');
    expect(auth.company?.name).toBe('Sharma Traders');
    expect(auth.activeLocation?.id).toBe(11);
    expect(calls.map((call) => call.key)).toContain('POST /companies/7/open');
  });

  it('resets a stored context that no longer opens and loads the contexts list', async () => {
    window.localStorage.setItem('vx_token', 'access-1');
    window.localStorage.setItem('vx_company_id', '99');
    window.localStorage.setItem('vx_location_id', '5');
    routes['POST /companies/99/open'] = { status: 403, body: { error: 'Forbidden' } };
    await mount();
    expect(auth.user).not.toBeNull();
    expect(auth.company).toBeNull();
    expect(stored('vx_company_id')).toBeNull();
    expect(stored('vx_location_id')).toBeNull();
    expect(stored('vx_token')).toBe('access-1');
    expect(auth.workContexts?.companies).toHaveLength(1);
  });

  it('discards a stored session whose user cannot be read', async () => {
    window.localStorage.setItem('vx_token', 'stale');
    window.localStorage.setItem('vx_company_id', '7');
    window.localStorage.setItem('vx_location_id', '11');
    routes['GET /auth/me'] = { status: 403, body: { error: 'Forbidden' } };
    await mount();
    expect(auth.user).toBeNull();
    expect(stored('vx_token')).toBeNull();
    expect(stored('vx_company_id')).toBeNull();
  });

  it('signs out: revokes the refresh token and forgets the tokens and the context', async () => {
    await mount();
    await act(async () => {
      await auth.login('asha@example.com', 'Ledger-Keeper-42');
    });
    await act(async () => {
      await auth.logout();
    });
    expect(calls.find((call) => call.key === 'POST /auth/logout')?.body).toEqual({ refreshToken: 'refresh-1' });
    for (const key of ['vx_token', 'vx_refresh_token', 'vx_company_id', 'vx_location_id']) expect(stored(key)).toBeNull();
    expect(auth.user).toBeNull();
    expect(auth.company).toBeNull();
    expect(auth.workContexts).toBeNull();
  });

  it('signs out after 30 idle minutes without any request', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    await mount();
    await act(async () => {
      await auth.login('asha@example.com', 'Ledger-Keeper-42');
    });
    expect(auth.hasWorkingContext).toBe(true);
    await act(async () => {
      vi.advanceTimersByTime(29 * 60_000);
    });
    expect(auth.user).not.toBeNull();
    await act(async () => {
      vi.advanceTimersByTime(2 * 60_000);
    });
    expect(auth.user).toBeNull();
    expect(auth.company).toBeNull();
    expect(stored('vx_token')).toBeNull();
    expect(stored('vx_company_id')).toBeNull();
  });

  it('ends the signed-in state when a refused refresh clears the session', async () => {
    await mount();
    await act(async () => {
      await auth.login('asha@example.com', 'Ledger-Keeper-42');
    });
    routes['GET /auth/me'] = { status: 401, body: { error: 'Token expired' } };
    routes['POST /auth/refresh'] = { status: 401, body: { error: 'Refresh token revoked' } };
    await act(async () => {
      await expect(auth.refreshUser()).rejects.toThrow();
    });
    expect(calls.map((call) => call.key)).toContain('POST /auth/refresh');
    expect(auth.user).toBeNull();
    expect(auth.company).toBeNull();
    expect(stored('vx_token')).toBeNull();
  });

  it('follows a sign-out in another tab', async () => {
    await mount();
    await act(async () => {
      await auth.login('asha@example.com', 'Ledger-Keeper-42');
    });
    window.localStorage.removeItem('vx_token');
    await act(async () => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'vx_token', oldValue: 'access-1', newValue: null }));
    });
    expect(auth.user).toBeNull();
  });

  it('changes a password: the old tokens go, the new sign-in takes over', async () => {
    routes['POST /auth/login'] = (body) =>
      (body as { password?: string }).password === 'Brand-New-Pass-7'
        ? { body: { token: 'access-2', refreshToken: 'refresh-2', user: USER, contexts: CONTEXTS } }
        : { body: { token: 'access-1', refreshToken: 'refresh-1', user: { ...USER, mustChangePassword: true }, contexts: CONTEXTS } };
    routes['POST /auth/change-password'] = { status: 204 };
    await mount();
    let outcome: Awaited<ReturnType<AuthContextValue['login']>> | undefined;
    await act(async () => {
      outcome = await auth.login('asha@example.com', 'Issued-Pass-1');
    });
    expect(outcome).toEqual({ homePath: '/' });
    expect(auth.company).toBeNull(); // nothing opens before the password is replaced
    await act(async () => {
      outcome = await auth.changePassword('Issued-Pass-1', 'Brand-New-Pass-7');
    });
    expect(calls.find((call) => call.key === 'POST /auth/change-password')?.body).toEqual({
      currentPassword: 'Issued-Pass-1', newPassword: 'Brand-New-Pass-7',
    });
    expect(outcome).toEqual({ homePath: '/accounting' });
    expect(auth.user?.mustChangePassword).toBe(false);
    expect(stored('vx_token')).toBe('access-2');
    expect(stored('vx_refresh_token')).toBe('refresh-2');
  });

  it.each<[string, number | null, unknown[], string, string | null]>([
    ['a suggested context without a branch takes the only branch', null, [BRANCH], '/accounting', '11'],
    ['a suggested context without a branch asks when there are several', null, [BRANCH, { id: 12, name: 'Warehouse' }], '/locations/select', null],
    // The only branch stays applied; the branch page then takes it by itself.
    ['a suggested branch that is not the company\'s asks for one', 99, [BRANCH], '/locations/select', '11'],
  ])('%s', async (_name, locationId, branches, homePath, storedBranch) => {
    const contexts = { companies: [{ ...CONTEXTS.companies[0], locations: branches }], suggested: { companyId: 7, locationId } };
    routes['POST /auth/login'] = { body: { token: 'a', user: USER, contexts } };
    routes['POST /companies/7/open'] = { body: { ...OPENED, locations: branches } };
    await mount();
    let outcome: Awaited<ReturnType<AuthContextValue['login']>> | undefined;
    await act(async () => {
      outcome = await auth.login('asha@example.com', 'x');
    });
    expect(outcome?.homePath).toBe(homePath);
    expect(stored('vx_location_id')).toBe(storedBranch);
    expect(stored('vx_company_id')).toBe('7');
  });

  it('asks for a branch when a company has several and none was chosen', async () => {
    const two = [BRANCH, { id: 12, name: 'Warehouse', code: 'WH' }];
    routes['GET /auth/contexts'] = { body: { companies: [{ ...CONTEXTS.companies[0], locationCount: 2, locations: two }] } };
    routes['POST /auth/login'] = { body: { token: 'a', user: USER, contexts: { companies: [{ ...CONTEXTS.companies[0], locations: two }] } } };
    routes['POST /companies/7/open'] = { body: { ...OPENED, locations: two } };
    await mount();
    let outcome: Awaited<ReturnType<AuthContextValue['login']>> | undefined;
    await act(async () => {
      outcome = await auth.login('asha@example.com', 'x');
    });
    expect(outcome).toEqual({ homePath: '/locations/select', needsLocation: true });
    expect(stored('vx_company_id')).toBe('7');
    expect(stored('vx_location_id')).toBeNull();
    expect(stored('vx_refresh_token')).toBeNull(); // none in the reply
    await act(async () => {
      await auth.setActiveLocation(12);
    });
    expect(stored('vx_location_id')).toBe('12');
    expect(auth.activeLocation?.name).toBe('Warehouse');
    // A branch that is not the company's is ignored.
    await act(async () => {
      await auth.setActiveLocation(99);
    });
    expect(stored('vx_location_id')).toBe('12');
  });
});

describe('browser storage of the sign-in and context pages', () => {
  it('remembers the e-mail only while the box is ticked', () => {
    rememberEmail(true, ' asha@example.com ');
    expect(JSON.parse(window.localStorage.getItem(REMEMBER_KEY)!)).toEqual({ email: 'asha@example.com' });
    expect(rememberedEmail()).toBe('asha@example.com');
    rememberEmail(false, 'asha@example.com');
    expect(window.localStorage.getItem(REMEMBER_KEY)).toBeNull();
    expect(rememberedEmail()).toBe('');
  });

  it('keeps the current date per company in session storage, today by default', () => {
    window.sessionStorage.setItem(`${CURRENT_DATE_PREFIX}7`, '2025-11-30');
    window.sessionStorage.setItem(`${CURRENT_DATE_PREFIX}8`, '2025-02-30');
    expect(readCurrentDate(7)).toBe('2025-11-30');
    expect(readCurrentDate(8)).toBe(localDate());
    expect(readCurrentDate(9)).toBe(localDate());
    expect(readCurrentDate(null)).toBe(localDate());
    // Without a stored date the company's own today wins over the browser's.
    expect(readCurrentDate(9, '2031-01-02')).toBe('2031-01-02');
    expect(readCurrentDate(7, '2031-01-02')).toBe('2025-11-30');
  });
});
