// The session and working-context interface read by the guards and every
// screen, the permission test on a state, and the home path. The provider
// itself is in AuthProvider.tsx.
import { createContext, useContext } from 'react';
import { can } from '../permissions/catalog';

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
  completeSsoLogin(reply: SignInReply): Promise<ContextOutcome>;
  changePassword(current: string, next: string): Promise<ContextOutcome>;
  logout(): Promise<void>;
  refreshUser(): Promise<void>;
  refreshContexts(): Promise<WorkContexts | null>;
  resolveAfterAuth(contexts?: WorkContexts, user?: SessionUser): Promise<ContextOutcome>;
  establishContext(companyId: number, locationId: number | null): Promise<ContextOutcome>;
  openCompany(companyId: number): Promise<ContextOutcome>;
  setActiveLocation(locationId: number): Promise<void> | void;
  setActiveProduct(code: string): string;
  refreshCompany(): Promise<void>;
  closeCompany(): void;
  /** System administrators only: closes the company. */
  switchCompany(): void;
  switchOrganisation(): void;
}

/** Reply of a sign-in: password, first administrator or single sign-on. */
export interface SignInReply {
  token?: unknown;
  refreshToken?: unknown;
  user?: unknown;
  contexts?: unknown;
  loginAt?: unknown;
}

export type AuthContextValue = AuthState & AuthOperations;

/** The working context with nothing chosen: what sign-in, sign-out and a reset leave. */
export const CONTEXT_RESET: Pick<
  AuthState,
  'company' | 'products' | 'activeProduct' | 'membershipRole' | 'dashboard' | 'roleCodes' | 'permissions' | 'locations' | 'activeLocation'
> = {
  company: null,
  products: [],
  activeProduct: null,
  membershipRole: null,
  dashboard: 'accounting',
  roleCodes: [],
  permissions: [],
  locations: [],
  activeLocation: null,
};

export const SIGNED_OUT_STATE: AuthState = {
  user: null,
  loading: false,
  loginAt: null,
  workContexts: null,
  isTenantAdmin: false,
  ...CONTEXT_RESET,
  hasWorkingContext: false,
  isOrgAdmin: false,
};

/** The permission test on a given state. */
export function permissionTest(state: AuthState, key: string): boolean {
  return can(
    {
      company: state.company,
      isSystemAdmin: state.user?.isSystemAdmin === true,
      isOrgAdmin: state.isOrgAdmin,
      permissions: state.permissions,
    },
    key,
  );
}

/** Home path of a state: "/pos" for the POS dashboard, else the product's home. */
export function homePathOf(state: AuthState): string {
  if (state.dashboard === 'pos') return '/pos';
  const product = state.activeProduct ?? state.products[0] ?? null;
  if (product === null) return '/context';
  return '/accounting';
}

const notYet = () => Promise.reject(new Error('Sign-in is not available here.'));

/** Builds a full context value from a state, with the shared permission test. */
export function authValue(state: AuthState, operations: Partial<AuthOperations> = {}): AuthContextValue {
  return {
    ...state,
    can: (key) => permissionTest(state, key),
    canAny: (...keys) => keys.some((key) => permissionTest(state, key)),
    login: notYet,
    completeSsoLogin: notYet,
    changePassword: notYet,
    logout: async () => undefined,
    refreshUser: async () => undefined,
    refreshContexts: async () => null,
    resolveAfterAuth: async () => ({ homePath: homePathOf(state) }),
    establishContext: notYet,
    openCompany: notYet,
    setActiveLocation: () => undefined,
    setActiveProduct: () => homePathOf(state),
    refreshCompany: async () => undefined,
    closeCompany: () => undefined,
    switchCompany: () => undefined,
    switchOrganisation: () => undefined,
    ...operations,
  };
}

export const AuthContext = createContext<AuthContextValue | null>(null);

export function useAuth(): AuthContextValue {
  const auth = useContext(AuthContext);
  if (!auth) throw new Error('AuthProvider missing');
  return auth;
}
