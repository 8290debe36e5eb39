import { describe, expect, it } from 'vitest';
import { COMMON_PASSWORDS, passwordProblems } from './passwordPolicy';

describe('password policy', () => {
  it.each<[string, string, string[]]>([
    ['a strong password', 'Ledger-Keeper-42', []],
    ['exactly 10 characters with three classes', 'Abcdefgh12', []],
    ['9 characters', 'Abcdefg12', ['too_short']],
    ['101 characters', `Aa1${'x'.repeat(98)}`, ['too_long']],
    ['10 characters with a leading blank', ' Abcdefg12', ['padded']],
    ['a trailing blank', 'Abcdefgh12 ', ['padded']],
    ['two classes only', 'abcdefgh12', ['not_enough_classes']],
    ['a listed password with a capital first letter', 'Password@123', ['common']],
    ['several problems in the fixed order', ' abc', ['too_short', 'padded', 'not_enough_classes']],
    ['empty', '', ['too_short', 'not_enough_classes']],
  ])('%s', (_name, password, codes) => {
    expect(passwordProblems(password).map((problem) => problem.code)).toEqual(codes);
  });

  it('uses the fixed messages', () => {
    expect(passwordProblems(' a').map((problem) => problem.message)).toEqual([
      'Password must be at least 10 characters',
      'Password cannot start or end with a space',
      'Password must use at least 3 of: lowercase, uppercase, number, symbol',
    ]);
    expect(passwordProblems('Vantorbix1')[0].message).toBe('Password is too common — choose something else');
  });

  it('keeps a 20-entry lower-case list', () => {
    expect(COMMON_PASSWORDS.size).toBe(20);
    for (const entry of COMMON_PASSWORDS) expect(entry).toBe(entry.toLowerCase());
  });
});
