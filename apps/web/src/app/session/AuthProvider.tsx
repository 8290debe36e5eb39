// The session and working-context provider. One state object holds the user,
// the contexts list and the open company with its branch; every operation
// reads the latest state through a ref, so chained steps (sign in, then
// resolve the context, then open the company) see each other's results.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import {
  api,
  clearSession,
  getCompanyId,
  getLocationId,
  getRefreshToken,
  getToken,
  resolveApiBase,
  setCompanyId,
  setLocationId,
  setRefreshToken,
  setToken,
  startIdleWatcher,
  SESSION_CLEARED_EVENT,
  TOKEN_KEY,
} from '../api/client';
import { isDesktopLocalMode, isDesktopShell } from '../../desktop/setupRecord';
import { clockNow, logPerf } from '../../shared/perf';
import {
  AuthContext,
  CONTEXT_RESET,
  SIGNED_OUT_STATE,
  homePathOf,
  permissionTest,
  type AuthContextValue,
  type AuthState,
  type Branch,
  type ContextOutcome,
  type SessionUser,
  type SignInReply,
  type WorkContexts,
} from './auth';
import { EMPTY_CONTEXTS, mergeBranches, normalizeContexts, normalizeUser, openedCompanyParts } from './contexts';

type CoreState = Omit<AuthState, 'hasWorkingContext' | 'isOrgAdmin'>;

export const ACTIVE_PRODUCT_PREFIX = 'vx-active-product-';
export const LOCAL_NO_PROFILE =
  'Local API did not return a user profile. Start the Local KYD API (sidecar) against your MySQL database — Desktop Local does not use Corvane for login.';
export const WEB_NO_PROFILE = 'Login succeeded but no user profile was returned. Check the API connection.';

export function deriveState(core: CoreState): AuthState {
  const company = core.company;
  const isOrgAdmin =
    core.user?.isSystemAdmin === true ||
    company?.isOrgAdmin === true ||
    company?.isSystemAdmin === true ||
    core.roleCodes.includes('org_admin') ||
    core.membershipRole === 'admin';
  return { ...core, hasWorkingContext: company !== null && core.activeLocation !== null, isOrgAdmin };
}

function storedProduct(companyId: number): string | null {
  try {
    return window.localStorage.getItem(`${ACTIVE_PRODUCT_PREFIX}${companyId}`);
  } catch {
    return null;
  }
}

function storeProduct(companyId: number, code: string | null): void {
  try {
    const key = `${ACTIVE_PRODUCT_PREFIX}${companyId}`;
    if (code) window.localStorage.setItem(key, code);
    else window.localStorage.removeItem(key);
  } catch {
    // storage unavailable: the product is chosen again next time
  }
}

const productHome = (code: string | null | undefined): string => (code ? '/accounting' : '/');

export function AuthProvider({ children }: { children: ReactNode }) {
  const initial: CoreState = { ...SIGNED_OUT_STATE, loading: getToken() !== null };
  const ref = useRef<CoreState>(initial);
  const [core, setCore] = useState<CoreState>(initial);

  const replacingTokens = useRef(false);

  const update = useCallback((patch: Partial<CoreState>) => {
    ref.current = { ...ref.current, ...patch };
    setCore(ref.current);
  }, []);

  const resetContext = useCallback(() => {
    setCompanyId(null);
    setLocationId(null);
    update(CONTEXT_RESET);
  }, [update]);

  const refreshTenantAdmin = useCallback(async () => {
    const user = ref.current.user;
    if (isDesktopLocalMode()) {
      update({ isTenantAdmin: user?.isSystemAdmin === true });
      return;
    }
    let flag = false;
    try {
      const reply = await api<{ isTenantAdmin?: unknown } | null>('/tenants/me', { company: false });
      flag = reply?.isTenantAdmin === true;
    } catch {
      flag = false;
    }
    update({ isTenantAdmin: ref.current.user?.isSystemAdmin === true || flag });
  }, [update]);

  const refreshContexts = useCallback(async (): Promise<WorkContexts | null> => {
    const list = normalizeContexts(await api('/auth/contexts', { company: false }));
    update({ workContexts: list });
    void refreshTenantAdmin();
    return list;
  }, [update, refreshTenantAdmin]);

  const contextBranches = (companyId: number): Branch[] =>
    ref.current.workContexts?.companies.find((entry) => entry.id === companyId)?.locations ?? [];

  /** Applies an opened company and its branches; returns the active branch. */
  const applyOpened = useCallback(
    (reply: unknown, branches: Branch[] | null, preferred: number | null): Branch | null => {
      const parts = openedCompanyParts(reply);
      if (!parts.company) throw new Error('Could not open company');
      const company = parts.company;
      setCompanyId(company.id);
      const locations = branches ?? parts.locations;
      const stored = storedProduct(company.id);
      const activeProduct =
        stored && parts.products.includes(stored)
          ? stored
          : parts.products.includes('accounting')
            ? 'accounting'
            : (parts.products[0] ?? null);
      storeProduct(company.id, activeProduct);
      let active: Branch | null = null;
      if (preferred !== null) active = locations.find((branch) => branch.id === preferred) ?? null;
      if (!active && locations.length === 1) active = locations[0];
      setLocationId(active ? active.id : null);
      update({
        company,
        products: parts.products,
        activeProduct,
        membershipRole: parts.role,
        dashboard: parts.dashboard,
        roleCodes: parts.roleCodes,
        permissions: parts.permissions,
        locations,
        activeLocation: active,
      });
      return active;
    },
    [update],
  );

  const homePath = (): string => homePathOf(deriveState(ref.current));

  const openReply = (companyId: number) =>
    api(`/companies/${encodeURIComponent(String(companyId))}/open`, { method: 'POST', company: false });

  const establishContext = useCallback(
    async (companyId: number, locationId: number | null): Promise<ContextOutcome> => {
      const reply = await openReply(companyId);
      const branches = mergeBranches(openedCompanyParts(reply).locations, contextBranches(companyId));
      let active = applyOpened(reply, branches, locationId);
      if (locationId !== null && active?.id !== locationId) {
        const requested = branches.find((branch) => branch.id === locationId);
        if (!requested) return { homePath: '/locations/select', needsLocation: true };
        setLocationId(requested.id);
        update({ activeLocation: requested });
        active = requested;
      }
      // Without a requested branch the company's only branch is taken; several need a choice.
      if (!active) return { homePath: '/locations/select', needsLocation: true };
      try {
        await api('/auth/context', {
          method: 'POST',
          company: false,
          body: JSON.stringify({ companyId, locationId: active.id }),
        });
      } catch {
        // recording the last context is a convenience
      }
      return { homePath: homePath() };
    },
    [applyOpened, update],
  );

  const openCompany = useCallback(
    async (companyId: number): Promise<ContextOutcome> => {
      const listed = contextBranches(companyId);
      if (listed.length === 1) return establishContext(companyId, listed[0].id);
      const reply = await openReply(companyId);
      const branches = listed.length > 0 ? listed : openedCompanyParts(reply).locations;
      applyOpened(reply, branches, null);
      if (branches.length === 1) return establishContext(companyId, branches[0].id);
      return { homePath: '/locations/select', needsLocation: true };
    },
    [applyOpened, establishContext],
  );

  const resolveAfterAuth = useCallback(
    async (contexts?: WorkContexts, givenUser?: SessionUser): Promise<ContextOutcome> => {
      const list = contexts ?? ref.current.workContexts ?? (await refreshContexts()) ?? EMPTY_CONTEXTS;
      const user = givenUser ?? ref.current.user;
      if (list.companies.length === 0) {
        return user?.isSystemAdmin
          ? { homePath: '/companies/new', needsOrganisation: true }
          : { homePath: '/companies/select', needsOrganisation: true };
      }
      if (user?.isSystemAdmin) return { homePath: '/companies/select' };
      if (list.suggested) {
        try {
          return await establishContext(list.suggested.companyId, list.suggested.locationId);
        } catch {
          return { homePath: '/companies/select' };
        }
      }
      if (list.companies.length === 1) {
        const only = list.companies[0];
        if (only.locations.length === 1) {
          try {
            return await establishContext(only.id, only.locations[0].id);
          } catch {
            return { homePath: '/companies/select' };
          }
        }
        try {
          const reply = await openReply(only.id);
          applyOpened(reply, only.locations.length > 0 ? only.locations : null, null);
        } catch {
          return { homePath: '/companies/select' };
        }
        return { homePath: '/locations/select', needsLocation: true };
      }
      return { homePath: '/companies/select' };
    },
    [refreshContexts, establishContext, applyOpened],
  );

  /** Stores the tokens and the user of a sign-in reply, then finds the way in. */
  const completeWith = useCallback(
    async (reply: SignInReply, contexts: WorkContexts): Promise<ContextOutcome> => {
      const user = normalizeUser(reply.user);
      if (!user) throw new Error(isDesktopLocalMode() ? LOCAL_NO_PROFILE : WEB_NO_PROFILE);
      update({ user, workContexts: contexts, loginAt: typeof reply.loginAt === 'string' ? reply.loginAt : new Date().toISOString() });
      resetContext();
      void refreshTenantAdmin();
      if (user.mustChangePassword) return { homePath: '/' };
      return resolveAfterAuth(contexts, user);
    },
    [update, resetContext, refreshTenantAdmin, resolveAfterAuth],
  );

  const completeSignIn = useCallback(
    async (reply: SignInReply | null): Promise<ContextOutcome> => {
      if (!reply || typeof reply !== 'object' || !reply.user || typeof reply.token !== 'string' || reply.token === '') {
        throw new Error(isDesktopLocalMode() ? LOCAL_NO_PROFILE : WEB_NO_PROFILE);
      }
      setToken(reply.token);
      if (typeof reply.refreshToken === 'string' && reply.refreshToken !== '') setRefreshToken(reply.refreshToken);
      return completeWith(reply, normalizeContexts(reply.contexts));
    },
    [completeWith],
  );

  const login = useCallback(
    async (loginOrEmail: string, password: string): Promise<ContextOutcome> => {
      const typed = loginOrEmail.trim();
      const reply = await api<SignInReply>('/auth/login', {
        method: 'POST',
        raw: true,
        company: false,
        body: JSON.stringify({ login: typed, email: typed, password }),
      });
      return completeSignIn(reply);
    },
    [completeSignIn],
  );

  const completeSsoLogin = useCallback(
    async (reply: SignInReply): Promise<ContextOutcome> => {
      if (!reply || !reply.user) throw new Error('Sign-in did not return a user profile.');
      if (typeof reply.token === 'string') setToken(reply.token);
      if (typeof reply.refreshToken === 'string' && reply.refreshToken !== '') setRefreshToken(reply.refreshToken);
      const contexts =
        reply.contexts !== undefined && reply.contexts !== null
          ? normalizeContexts(reply.contexts)
          : normalizeContexts(await api('/auth/contexts', { company: false }));
      return completeWith({ ...reply, loginAt: undefined }, contexts);
    },
    [completeWith],
  );

  const forgetUser = useCallback(() => {
    update({ user: null, workContexts: null, loginAt: null, isTenantAdmin: false });
    resetContext();
  }, [update, resetContext]);

  const changePassword = useCallback(
    async (current: string, next: string): Promise<ContextOutcome> => {
      const email = ref.current.user?.email;
      if (!email) throw new Error('Session expired. Please sign in again.');
      await api('/auth/change-password', {
        method: 'POST',
        company: false,
        body: JSON.stringify({ currentPassword: current, newPassword: next }),
      });
      replacingTokens.current = true;
      try {
        clearSession();
        resetContext();
        return await login(email, next);
      } finally {
        replacingTokens.current = false;
      }
    },
    [login, resetContext],
  );

  const logout = useCallback(async () => {
    if (getToken()) {
      try {
        await api('/auth/logout', { method: 'POST', raw: true, company: false, body: JSON.stringify({ refreshToken: getRefreshToken() }) });
      } catch {
        // the local session ends anyway
      }
    }
    clearSession();
    forgetUser();
    if (!isDesktopShell()) window.location.assign(`${resolveApiBase().replace(/\/+$/, '')}/auth/logout`);
  }, [forgetUser]);

  const refreshUser = useCallback(async () => {
    const reply = await api<{ user?: unknown }>('/auth/me', { company: false });
    const user = normalizeUser(reply?.user);
    if (user) update({ user });
  }, [update]);

  const setActiveLocation = useCallback(
    async (locationId: number) => {
      const { company, locations } = ref.current;
      if (!company) return;
      const branch = locations.find((entry) => entry.id === locationId);
      if (!branch) return;
      setLocationId(branch.id);
      update({ activeLocation: branch });
      try {
        await api('/auth/context', { method: 'POST', company: false, body: JSON.stringify({ companyId: company.id, locationId }) });
      } catch {
        // recording the last context is a convenience
      }
      await establishContext(company.id, locationId);
    },
    [update, establishContext],
  );

  const refreshCompany = useCallback(async () => {
    const companyId = getCompanyId();
    const locationId = getLocationId();
    if (companyId !== null && locationId !== null) await establishContext(companyId, locationId);
  }, [establishContext]);

  const switchCompany = useCallback(() => {
    if (ref.current.user?.isSystemAdmin) resetContext();
  }, [resetContext]);

  const setActiveProduct = useCallback(
    (code: string): string => {
      const { company, products } = ref.current;
      if (!products.includes(code)) return products.length > 0 ? productHome(products[0]) : '/';
      if (company) storeProduct(company.id, code);
      update({ activeProduct: code });
      return productHome(code);
    },
    [update],
  );

  // Start-up: re-read the stored session and context once per page load.
  const booted = useRef(false);
  useEffect(() => {
    if (booted.current) return;
    booted.current = true;
    const started = clockNow();
    void (async () => {
      if (getToken()) {
        try {
          const reply = await api<{ user?: unknown }>('/auth/me', { company: false });
          const user = normalizeUser(reply?.user);
          if (!user) throw new Error('no user');
          update({ user, loginAt: ref.current.loginAt ?? new Date().toISOString() });
          const companyId = getCompanyId();
          const locationId = getLocationId();
          let restored = false;
          if (companyId !== null && locationId !== null) {
            try {
              await establishContext(companyId, locationId);
              restored = true;
            } catch {
              resetContext();
            }
          }
          if (restored) void refreshContexts().catch(() => undefined);
          else await refreshContexts();
        } catch {
          clearSession();
          update({ user: null, workContexts: null, loginAt: null });
          resetContext();
        }
      }
      update({ loading: false });
      logPerf('auth provider boot', clockNow() - started);
    })();
  }, [update, establishContext, refreshContexts, resetContext]);

  useEffect(() => startIdleWatcher(forgetUser), [forgetUser]);

  // A session cleared elsewhere (a refused refresh, a 401 reply, a sign-out in
  // another tab) ends the signed-in state here too; a password change clears
  // the old tokens on purpose and signs in again at once.
  useEffect(() => {
    const onCleared = () => {
      if (!replacingTokens.current && ref.current.user && !getToken()) forgetUser();
    };
    const onStorage = (event: StorageEvent) => {
      if (event.key === null || event.key === TOKEN_KEY) onCleared();
    };
    window.addEventListener(SESSION_CLEARED_EVENT, onCleared);
    window.addEventListener('storage', onStorage);
    return () => {
      window.removeEventListener(SESSION_CLEARED_EVENT, onCleared);
      window.removeEventListener('storage', onStorage);
    };
  }, [forgetUser]);

  const value = useMemo<AuthContextValue>(() => {
    const state = deriveState(core);
    return {
      ...state,
      can: (key) => permissionTest(state, key),
      canAny: (...keys) => keys.some((key) => permissionTest(state, key)),
      login,
      completeSsoLogin,
      changePassword,
      logout,
      refreshUser,
      refreshContexts,
      resolveAfterAuth,
      establishContext,
      openCompany,
      setActiveLocation,
      setActiveProduct,
      refreshCompany,
      closeCompany: resetContext,
      switchCompany,
      switchOrganisation: switchCompany,
    };
  }, [
    core, login, completeSsoLogin, changePassword, logout, refreshUser, refreshContexts, resolveAfterAuth,
    establishContext, openCompany, setActiveLocation, setActiveProduct, refreshCompany, resetContext, switchCompany,
  ]);

  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}
