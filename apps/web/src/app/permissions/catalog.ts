// The permission catalogue, the keys implied by others, the system role
// templates and the common-password list. The data file at the repository root is shared with the API, so
// the page and the server read the same tables.
import data from '../../../../../catalog/permissions.json';

export interface PermissionEntry {
  key: string;
  label: string;
  group: string;
  product: 'accounting' | 'platform';
}

export interface SystemRole {
  code: string;
  name: string;
  description: string;
  permissions: string[];
}

interface CatalogueFile {
  groups: string[];
  permissions: PermissionEntry[];
  implied: Record<string, string[]>;
  roles: SystemRole[];
  commonPasswords: string[];
}

const catalogue = data as CatalogueFile;

export const PERMISSION_GROUPS: readonly string[] = catalogue.groups;
export const PERMISSIONS: readonly PermissionEntry[] = catalogue.permissions;
export const PERMISSION_KEYS: readonly string[] = catalogue.permissions.map((entry) => entry.key);
/** Granting the key on the left also grants every key in its list. */
export const IMPLIED_KEYS: Readonly<Record<string, readonly string[]>> = catalogue.implied;
export const SYSTEM_ROLES: readonly SystemRole[] = catalogue.roles;
/** The password policy's list of common passwords, lower case. */
export const COMMON_PASSWORD_LIST: readonly string[] = catalogue.commonPasswords;

const roleNames = new Map(catalogue.roles.map((role) => [role.code, role.name]));

/** Underscores as blanks, each word capitalised: "sales_user" → "Sales User". */
export function wordsOf(code: string): string {
  return code
    .split('_')
    .filter((word) => word !== '')
    .map((word) => word[0].toUpperCase() + word.slice(1))
    .join(' ');
}

/** The role label shown for the user in the shell header and user menu. */
export function roleLabel(isOrgAdmin: boolean, roleCodes: readonly string[], membershipRole: string | null): string {
  if (isOrgAdmin) return 'Administrator';
  const first = roleCodes[0];
  if (first) return roleNames.get(first) ?? wordsOf(first);
  if (membershipRole) return wordsOf(membershipRole);
  return 'User';
}

export interface PermissionSubject {
  /** The open company, or null; only its BOM and BOQ switches matter here. */
  company: { bomEnabled?: unknown; boqEnabled?: unknown } | null;
  isSystemAdmin: boolean;
  isOrgAdmin: boolean;
  permissions: readonly string[];
}

/** True when a company switch turns the key off (BOM or BOQ disabled). */
export function lockedByCompany(company: PermissionSubject['company'], key: string): boolean {
  if (!company) return false;
  if (key.startsWith('bom.') && company.bomEnabled !== true) return true;
  return key.startsWith('boq.') && company.boqEnabled !== true;
}

/** The permission test with one dotted key. */
export function can(subject: PermissionSubject, key: string): boolean {
  if (lockedByCompany(subject.company, key)) return false;
  if (subject.isSystemAdmin || subject.isOrgAdmin) return true;
  const granted = subject.permissions;
  if (granted.length === 0) return false;
  if (granted.includes(key)) return true;
  return granted.some((held) => IMPLIED_KEYS[held]?.includes(key) ?? false);
}

/**
 * The key itself, without implied keys (administrators still pass). Unlocking
 * a financial year needs `financialYear.unlock` itself: `fy.manage` does not
 * grant it, here as in the API.
 */
export function holdsOwnKey(subject: PermissionSubject, key: string): boolean {
  if (lockedByCompany(subject.company, key)) return false;
  return subject.isSystemAdmin || subject.isOrgAdmin || subject.permissions.includes(key);
}
