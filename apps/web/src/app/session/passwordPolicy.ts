// The password policy shared by the first administrator, the forced change
// and user administration. The API applies the same rules with the same texts.
import { COMMON_PASSWORD_LIST } from '../permissions/catalog';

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

/** Lower-case entries from the shared catalogue; a password matches when its lower-cased form is listed. */
export const COMMON_PASSWORDS: ReadonlySet<string> = new Set(COMMON_PASSWORD_LIST);

/** Lower-cases the ASCII letters only, as the API does. */
const asciiLower = (text: string) => text.replace(/[A-Z]/g, (letter) => letter.toLowerCase());

/** The problems of a password, in the fixed order of the policy. */
export function passwordProblems(password: string): PasswordProblem[] {
  const problems: PasswordProblem[] = [];
  const length = [...password].length;
  if (length < 10) problems.push({ code: 'too_short', message: 'Password must be at least 10 characters' });
  if (length > 100) problems.push({ code: 'too_long', message: 'Password must be at most 100 characters' });
  if (password !== password.trim() || /^\s|\s$/u.test(password)) {
    problems.push({ code: 'padded', message: 'Password cannot start or end with a space' });
  }
  // Letter cases are told apart for ASCII letters; any other character counts as a symbol.
  const classes = [/[a-z]/, /[A-Z]/, /[0-9]/, /[^a-zA-Z0-9]/].filter((pattern) => pattern.test(password)).length;
  if (classes < 3) {
    problems.push({
      code: 'not_enough_classes',
      message: 'Password must use at least 3 of: lowercase, uppercase, number, symbol',
    });
  }
  if (COMMON_PASSWORDS.has(asciiLower(password))) {
    problems.push({ code: 'common', message: 'Password is too common — choose something else' });
  }
  return problems;
}
