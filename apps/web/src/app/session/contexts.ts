// Normalising the replies that describe the user and the companies and
// branches the user may enter.
import type { Branch, Company, SessionUser, WorkContexts } from './auth';

type Json = Record<string, unknown>;

const isObject = (value: unknown): value is Json => typeof value === 'object' && value !== null && !Array.isArray(value);

function idOf(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null;
  const id = Number(value);
  return Number.isFinite(id) ? id : null;
}

const text = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);

export function normalizeUser(raw: unknown): SessionUser | null {
  if (!isObject(raw)) return null;
  const id = idOf(raw.id);
  if (id === null) return null;
  return {
    id,
    email: text(raw.email) ?? '',
    name: text(raw.name) ?? '',
    username: text(raw.username) ?? null,
    isSystemAdmin: raw.isSystemAdmin === true,
    mustChangePassword: raw.mustChangePassword === true,
    avatarPath: text(raw.avatarPath) ?? null,
  };
}

export function normalizeBranch(raw: unknown): Branch | null {
  if (!isObject(raw)) return null;
  const id = idOf(raw.id);
  if (id === null) return null;
  const branch: Branch = { ...(raw as object), id, name: text(raw.name) ?? '' } as Branch;
  return branch;
}

export function normalizeBranches(raw: unknown): Branch[] {
  return Array.isArray(raw) ? raw.map(normalizeBranch).filter((b): b is Branch => b !== null) : [];
}

/**
 * The branches of an opened company, each completed field by field with the
 * same branch of the contexts list (the contexts list wins).
 */
export function mergeBranches(reply: Branch[], fromContexts: Branch[]): Branch[] {
  if (reply.length === 0) return fromContexts;
  return reply.map((branch) => {
    const listed = fromContexts.find((entry) => entry.id === branch.id);
    return listed ? { ...branch, ...listed } : branch;
  });
}

export const EMPTY_CONTEXTS: WorkContexts = {
  companies: [],
  organisations: [],
  rememberLastContext: false,
  lastCompanyId: null,
  lastLocationId: null,
  suggested: null,
};

export function normalizeContexts(raw: unknown): WorkContexts {
  if (!isObject(raw)) return EMPTY_CONTEXTS;
  const list = Array.isArray(raw.companies) ? raw.companies : Array.isArray(raw.organisations) ? raw.organisations : [];
  const companies = list
    .filter(isObject)
    .map((entry) => {
      const id = idOf(entry.id);
      if (id === null) return null;
      const locations = normalizeBranches(entry.locations);
      return {
        ...(entry as object),
        id,
        name: text(entry.name) ?? '',
        locations,
        locationCount: idOf(entry.locationCount) ?? locations.length,
      } as WorkContexts['companies'][number];
    })
    .filter((entry): entry is WorkContexts['companies'][number] => entry !== null);
  let suggested: WorkContexts['suggested'] = null;
  if (isObject(raw.suggested)) {
    const companyId = idOf(raw.suggested.companyId);
    if (companyId !== null) suggested = { companyId, locationId: idOf(raw.suggested.locationId) };
  }
  return {
    companies,
    organisations: companies,
    rememberLastContext: raw.rememberLastContext === true,
    lastCompanyId: idOf(raw.lastCompanyId),
    lastLocationId: idOf(raw.lastLocationId),
    suggested,
  };
}

/** The fields of the open-company reply, each at the top level or else inside `company`. */
export function openedCompanyParts(raw: unknown): {
  company: Company | null;
  products: string[];
  permissions: string[];
  locations: Branch[];
  roleCodes: string[];
  role: string | null;
  dashboard: 'accounting' | 'pos';
} {
  const reply = isObject(raw) ? raw : {};
  const company = isObject(reply.company) ? reply.company : null;
  const pick = (key: string): unknown => (reply[key] !== undefined ? reply[key] : company?.[key]);
  const strings = (value: unknown): string[] =>
    Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : [];
  const id = company ? idOf(company.id) : null;
  return {
    // The company's own "today" (its time zone) rides along on the company record.
    company:
      company && id !== null
        ? ({ ...company, id, name: text(company.name) ?? '', today: text(company.today) ?? text(reply.today) } as Company)
        : null,
    products: strings(pick('products')),
    permissions: strings(pick('permissions')),
    locations: normalizeBranches(pick('locations')),
    roleCodes: strings(pick('roleCodes')),
    role: text(pick('role')) ?? null,
    dashboard: pick('dashboard') === 'pos' ? 'pos' : 'accounting',
  };
}
