// The session and working-context provider interface read by the guards and
// every screen. The sign-in and working-context modules fill in the provider;
// until then it reports a signed-out user.
import { createContext, useContext, useMemo, type ReactNode } from 'react';

export interface SessionUser {
  id: number;
  email: string;
  name: string;
  username: string | null;
  isSystemAdmin: boolean;
  mustChangePassword: boolean;
  avatarPath: string | null;
}

export interface Branch {
  id: number;
  name: string;
  code?: string;
  address?: string;
  phone?: string;
  warehouseName?: string;
}

export interface Company {
  id: number;
  name: string;
  shortName?: string;
  country?: string;
  currency?: string;
  isOrgAdmin?: boolean;
  isSystemAdmin?: boolean;
  bomEnabled?: boolean;
  boqEnabled?: boolean;
  [field: string]: unknown;
}

export interface WorkContexts {
  companies: (Company & { locations: Branch[]; locationCount?: number })[];
  organisations: WorkContexts['companies'];
  rememberLastContext: boolean;
  lastCompanyId: number | null;
  lastLocationId: number | null;
  suggested: { companyId: number; locationId: number | null } | null;
}

export interface ContextOutcome {
  homePath: string;
  needsOrganisation?: boolean;
  needsLocation?: boolean;
}

export interface AuthState {
  user: SessionUser | null;
  /** True until the start-up check of the session and context has finished. */
  loading: boolean;
  loginAt: string | null;
  workContexts: WorkContexts | null;
  isTenantAdmin: boolean;
  company: Company | null;
  products: string[];
  activeProduct: string | null;
  membershipRole: string | null;
  dashboard: 'accounting' | 'pos';
  roleCodes: string[];
  permissions: string[];
  locations: Branch[];
  activeLocation: Branch | null;
  hasWorkingContext: boolean;
  isOrgAdmin: boolean;
}

export interface AuthOperations {
  can(key: string): boolean;
  canAny(...keys: string[]): boolean;
  login(loginOrEmail: string, password: string): Promise<ContextOutcome>;
  logout(): Promise<void>;
  refreshUser(): Promise<void>;
  refreshContexts(): Promise<WorkContexts | null>;
  resolveAfterAuth(contexts?: WorkContexts, user?: SessionUser): Promise<ContextOutcome>;
  establishContext(companyId: number, locationId: number | null): Promise<ContextOutcome>;
  openCompany(companyId: number): Promise<ContextOutcome>;
  setActiveLocation(locationId: number): Promise<void> | void;
  setActiveProduct(code: string): string;
  closeCompany(): void;
}

export type AuthContextValue = AuthState & AuthOperations;

export const SIGNED_OUT_STATE: AuthState = {
  user: null,
  loading: false,
  loginAt: null,
  workContexts: null,
  isTenantAdmin: false,
  company: null,
  products: [],
  activeProduct: null,
  membershipRole: null,
  dashboard: 'accounting',
  roleCodes: [],
  permissions: [],
  locations: [],
  activeLocation: null,
  hasWorkingContext: false,
  isOrgAdmin: false,
};

const FY_KEYS = new Set([
  'financialYear.view',
  'financialYear.create',
  'financialYear.edit',
  'financialYear.close',
  'financialYear.lock',
  'financialYear.unlock',
]);

/** The permission test on a given state. */
export function permissionTest(state: AuthState, key: string): boolean {
  const company = state.company;
  if (company) {
    if (key.startsWith('bom.') && company.bomEnabled !== true) return false;
    if (key.startsWith('boq.') && company.boqEnabled !== true) return false;
  }
  if (state.user?.isSystemAdmin || state.isOrgAdmin) return true;
  const granted = state.permissions;
  if (granted.length === 0) return false;
  if (granted.includes(key)) return true;
  if (granted.includes('fy.manage') && FY_KEYS.has(key)) return true;
  return granted.includes('reports.accounting') && (key === 'reports.sales' || key === 'reports.purchase');
}

/** Home path of a state: "/pos" for the POS dashboard, else the product's home. */
export function homePathOf(state: AuthState): string {
  if (state.dashboard === 'pos') return '/pos';
  const product = state.activeProduct ?? state.products[0] ?? null;
  if (product === null) return '/context';
  return '/accounting';
}

const notYet = () => Promise.reject(new Error('Sign-in is not available in this build yet.'));

/** Builds a full context value from a state, with the shared permission test. */
export function authValue(state: AuthState, operations: Partial<AuthOperations> = {}): AuthContextValue {
  return {
    ...state,
    can: (key) => permissionTest(state, key),
    canAny: (...keys) => keys.some((key) => permissionTest(state, key)),
    login: notYet,
    logout: async () => undefined,
    refreshUser: async () => undefined,
    refreshContexts: async () => null,
    resolveAfterAuth: async () => ({ homePath: homePathOf(state) }),
    establishContext: notYet,
    openCompany: notYet,
    setActiveLocation: () => undefined,
    setActiveProduct: () => homePathOf(state),
    closeCompany: () => undefined,
    ...operations,
  };
}

export const AuthContext = createContext<AuthContextValue | null>(null);

export function useAuth(): AuthContextValue {
  const auth = useContext(AuthContext);
  if (!auth) throw new Error('AuthProvider missing');
  return auth;
}

/** Session provider; signed out until the sign-in module provides the real one. */
export function AuthProvider({ children }: { children: ReactNode }) {
  const value = useMemo(() => authValue(SIGNED_OUT_STATE), []);
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}
