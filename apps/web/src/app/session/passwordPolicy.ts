// The password policy shared by the first administrator, the forced change
// and user administration. The API applies the same rules with the same texts.

export type PasswordProblemCode = 'too_short' | 'too_long' | 'padded' | 'not_enough_classes' | 'common';

export interface PasswordProblem {
  code: PasswordProblemCode;
  message: string;
}

export const PASSWORD_HINTS = [
  'At least 10 characters',
  'At least 3 of: lowercase, uppercase, number, symbol',
  'No spaces at the start or end',
  'Not a commonly used password',
] as const;

/** Lower-case entries; a password matches when its lower-cased form is listed. */
export const COMMON_PASSWORDS: ReadonlySet<string> = new Set([
  'vantorbix',
  'vantorbix1',
  'password1',
  'password123',
  'password@123',
  'p@ssw0rd123',
  'passw0rd!1',
  'admin@1234',
  'admin12345',
  'administrator1',
  'changeme123',
  'changeme@1',
  'welcome@123',
  'welcome1234',
  'letmein123!',
  'letmein@123',
  'iloveyou123',
  'iloveyou@1',
  '1234567890',
  'qwerty@1234',
]);

/** The problems of a password, in the fixed order of the policy. */
export function passwordProblems(password: string): PasswordProblem[] {
  const problems: PasswordProblem[] = [];
  const length = [...password].length;
  if (length < 10) problems.push({ code: 'too_short', message: 'Password must be at least 10 characters' });
  if (length > 100) problems.push({ code: 'too_long', message: 'Password must be at most 100 characters' });
  if (password !== password.trim() || /^\s|\s$/u.test(password)) {
    problems.push({ code: 'padded', message: 'Password cannot start or end with a space' });
  }
  const classes = [/\p{Ll}/u, /\p{Lu}/u, /\p{Nd}/u, /[^\p{Ll}\p{Lu}\p{Nd}]/u].filter((pattern) => pattern.test(password)).length;
  if (classes < 3) {
    problems.push({
      code: 'not_enough_classes',
      message: 'Password must use at least 3 of: lowercase, uppercase, number, symbol',
    });
  }
  if (COMMON_PASSWORDS.has(password.toLowerCase())) {
    problems.push({ code: 'common', message: 'Password is too common — choose something else' });
  }
  return problems;
}
