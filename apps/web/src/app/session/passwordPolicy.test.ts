import { describe, expect, it } from 'vitest';
import { photoProblem } from './ProfilePage';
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
    ['accented letters count as symbols, as in the API', 'éééééééé12', ['not_enough_classes']],
    ['length counts characters, not bytes', 'Éé-Aa1éééé', []],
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

  it('takes the 20-entry lower-case list from the shared catalogue', () => {
    expect(COMMON_PASSWORDS.size).toBe(20);
    for (const entry of COMMON_PASSWORDS) expect(entry).toBe(entry.toLowerCase());
  });
});

describe('profile photo', () => {
  it.each<[string, { type: string; size: number }, string | null]>([
    ['a PNG of 2 500 000 bytes', { type: 'image/png', size: 2_500_000 }, null],
    ['one byte more, refused before any upload', { type: 'image/png', size: 2_500_001 }, 'Image must be under 2.5 MB'],
    ['a PDF', { type: 'application/pdf', size: 10 }, 'Choose an image file (PNG, JPG, WEBP, or GIF)'],
  ])('%s', (_name, file, problem) => {
    expect(photoProblem(file)).toBe(problem);
  });
});
