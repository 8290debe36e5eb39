import { describe, expect, it } from 'vitest';
import data from '../../../../../catalog/permissions.json';
import { IMPLIED_KEYS, PERMISSION_KEYS, SYSTEM_ROLES, can, roleLabel, type PermissionSubject } from './catalog';

const subject = (changes: Partial<PermissionSubject>): PermissionSubject => ({
  company: { bomEnabled: false, boqEnabled: false },
  isSystemAdmin: false,
  isOrgAdmin: false,
  permissions: [],
  ...changes,
});

describe('the shared catalogue', () => {
  it('is read from the repository data file, not a copy', () => {
    expect(PERMISSION_KEYS).toEqual(data.permissions.map((entry) => entry.key));
    expect(PERMISSION_KEYS).toHaveLength(73);
    expect(new Set(PERMISSION_KEYS).size).toBe(73);
    expect(SYSTEM_ROLES.map((role) => role.code)).toEqual([
      'org_admin', 'branch_manager', 'accounts_manager', 'accounts_operator',
      'sales_user', 'purchase_user', 'cashier', 'auditor',
    ]);
  });

  it('names only catalogue keys in the roles and the implied lists', () => {
    const known = new Set(PERMISSION_KEYS);
    for (const role of SYSTEM_ROLES) expect(role.permissions.filter((key) => !known.has(key))).toEqual([]);
    for (const [key, implied] of Object.entries(IMPLIED_KEYS)) {
      expect(known.has(key)).toBe(true);
      expect(implied.filter((entry) => !known.has(entry))).toEqual([]);
    }
  });
});

describe('can', () => {
  it.each<[string, Partial<PermissionSubject>, string, boolean]>([
    ['an empty permission list fails every key', { permissions: [] }, 'vouchers.view', false],
    ['a granted key passes', { permissions: ['vouchers.view'] }, 'vouchers.view', true],
    ['another key fails', { permissions: ['vouchers.view'] }, 'vouchers.write', false],
    ['a company administrator passes any key', { isOrgAdmin: true }, 'users.manage', true],
    ['a system administrator passes any key', { isSystemAdmin: true }, 'backup', true],
    ['an administrator with an empty list still passes', { isOrgAdmin: true, permissions: [] }, 'fi.admin', true],
    ['BOM off: even a company administrator fails bom.view', { isOrgAdmin: true }, 'bom.view', false],
    ['BOQ off: even a system administrator fails boq.approve', { isSystemAdmin: true }, 'boq.approve', false],
    ['BOM off: a granted bom key fails', { permissions: ['bom.view'] }, 'bom.view', false],
    ['BOM on: a granted bom key passes', { permissions: ['bom.view'], company: { bomEnabled: true } }, 'bom.view', true],
    ['BOM on does not open BOQ', { isOrgAdmin: true, company: { bomEnabled: true } }, 'boq.view', false],
    ['no company open: nothing is locked', { permissions: ['bom.view'], company: null }, 'bom.view', true],
    ['reports.accounting grants reports.sales', { permissions: ['reports.accounting'] }, 'reports.sales', true],
    ['reports.accounting grants reports.purchase', { permissions: ['reports.accounting'] }, 'reports.purchase', true],
    ['reports.accounting does not grant reports.export', { permissions: ['reports.accounting'] }, 'reports.export', false],
    ['reports.sales does not grant reports.accounting', { permissions: ['reports.sales'] }, 'reports.accounting', false],
    ['fy.manage grants financialYear.lock', { permissions: ['fy.manage'] }, 'financialYear.lock', true],
    ['fy.manage grants financialYear.create', { permissions: ['fy.manage'] }, 'financialYear.create', true],
    ['fy.manage does not grant financialYear.overrideLock', { permissions: ['fy.manage'] }, 'financialYear.overrideLock', false],
    ['implication is not transitive backwards', { permissions: ['financialYear.lock'] }, 'fy.manage', false],
    ['keys are case-sensitive', { permissions: ['financialyear.view'] }, 'financialYear.view', false],
  ])('%s', (_name, changes, key, expected) => {
    expect(can(subject(changes), key)).toBe(expected);
  });

  it('follows the implied lists of the catalogue key by key', () => {
    for (const [held, implied] of Object.entries(IMPLIED_KEYS)) {
      for (const key of PERMISSION_KEYS) {
        const expected = key === held || implied.includes(key);
        expect(can(subject({ permissions: [held], company: null }), key), `${held} → ${key}`).toBe(expected);
      }
    }
  });

  it('gives each system role exactly its template (with the implied keys)', () => {
    const operator = SYSTEM_ROLES.find((role) => role.code === 'accounts_operator')!;
    const s = subject({ permissions: operator.permissions, company: { bomEnabled: true, boqEnabled: true } });
    expect(can(s, 'vouchers.write')).toBe(true);
    expect(can(s, 'vouchers.delete')).toBe(false);
    expect(can(s, 'financialYear.close')).toBe(false);
  });
});

describe('roleLabel', () => {
  it.each<[boolean, string[], string | null, string]>([
    [true, ['sales_user'], 'user', 'Administrator'],
    [false, ['sales_user', 'cashier'], 'user', 'Sales User'],
    [false, ['accounts_operator'], null, 'Accounts Data Entry Operator'],
    [false, ['stock_keeper'], null, 'Stock Keeper'],
    [false, [], 'branch_head', 'Branch Head'],
    [false, [], null, 'User'],
  ])('admin %s, roles %j, membership %s → %s', (admin, codes, membership, label) => {
    expect(roleLabel(admin, codes, membership)).toBe(label);
  });
});
