// Pure rules of the Local set-up screens: classifications, checks and texts.
import type { RunnerReply } from './bridge';
import { normalizeApiBaseUrl } from './setupRecord';

export interface ClassificationInfo {
  label: string;
  usable: boolean;
  explanation: string;
  known: boolean;
}

export const UNKNOWN_CLASSIFICATION_TEXT = 'Could not classify this database. Choose another database or contact support.';
export const UNEXPECTED_CLASSIFICATION = 'Unexpected classification result from the setup tools.';

export function classificationInfo(code: unknown, pendingMigrations?: unknown): ClassificationInfo {
  const pending = typeof pendingMigrations === 'number' && Number.isFinite(pendingMigrations) ? pendingMigrations : 0;
  switch (code) {
    case 'EMPTY':
      return {
        label: 'Empty database',
        usable: true,
        known: true,
        explanation:
          'This database is empty and can be initialized for KYD. Continuing will create the KYD schema when the Local API starts.',
      };
    case 'KYD_CURRENT':
      return {
        label: 'KYD database (up to date)',
        usable: true,
        known: true,
        explanation: 'This is an existing KYD database and it is up to date with this application.',
      };
    case 'KYD_PENDING_MIGRATIONS':
      return {
        label: 'KYD database (updates pending)',
        usable: true,
        known: true,
        explanation: `This KYD database has ${pending} pending migration${pending === 1 ? '' : 's'}. Continuing will update the database to the current application schema when the Local API starts.`,
      };
    case 'KYD_UNKNOWN_VERSION':
      return {
        label: 'Newer or unknown KYD version',
        usable: false,
        known: true,
        explanation:
          'This database contains migration versions unknown to this application. It may be newer or from a different build. KYD will not start against it to avoid damaging your data.',
      };
    case 'KYD_INCOMPATIBLE':
      return {
        label: 'Incompatible KYD database',
        usable: false,
        known: true,
        explanation:
          'This database looks related to KYD but is missing required core tables or does not match the expected schema. KYD will not migrate or repair it automatically.',
      };
    case 'NOT_KYD':
      return {
        label: 'Not an KYD database',
        usable: false,
        known: true,
        explanation:
          'This database already contains data but does not appear to be an KYD database. To protect existing data, KYD will not initialize or migrate it.',
      };
    default:
      return { label: '', usable: false, known: false, explanation: UNKNOWN_CLASSIFICATION_TEXT };
  }
}

/** Failure text of a runner reply: its error, else its code, else the fallback. */
export function failureText(reply: RunnerReply | null | undefined, fallback: string): string {
  const error = reply?.error;
  if (typeof error === 'string' && error.trim() !== '') return error.trim();
  const code = reply?.code;
  if (typeof code === 'string' && code.trim() !== '') return code.trim();
  return fallback;
}

export const CONNECTION_PROBLEM = 'Enter host, port (1–65535), and user.';

/** The MySQL connection check; null when the fields are acceptable. */
export function connectionProblem(host: string, port: string, user: string): string | null {
  const portNumber = port.trim() === '' ? Number.NaN : Number(port);
  if (host.trim() === '' || user.trim() === '' || !Number.isFinite(portNumber) || portNumber < 1 || portNumber > 65535) {
    return CONNECTION_PROBLEM;
  }
  return null;
}

const RESERVED = new Set(['mysql', 'information_schema', 'performance_schema', 'sys']);

/** The name rule for a new MySQL database; null when the name is acceptable. */
export function databaseNameProblem(name: string): string | null {
  const trimmed = name.trim();
  if (trimmed === '') return 'Database name is required.';
  if (!/^[A-Za-z0-9_]{1,64}$/.test(trimmed)) return 'Use 1–64 letters, digits, or underscores only (no spaces or symbols).';
  if (RESERVED.has(trimmed.toLowerCase())) return 'That name is reserved for MySQL system databases.';
  return null;
}

export const HTTPS_REQUIRED = 'Cloud API URL must use HTTPS (localhost HTTP allowed for development).';

/**
 * The cloud address rules on the typed text: the normalised address, or the
 * problem. A bare scheme ("https://") counts as empty; normalising it first
 * would turn it into "https://https:".
 */
export function checkCloudAddress(typed: string): { url: string; problem: string | null } {
  const url = normalizeApiBaseUrl(typed);
  if (url === '' || /^https?:\/*$/i.test(typed.trim())) return { url, problem: 'Enter a valid API URL.' };
  const lower = url.toLowerCase();
  if (!lower.startsWith('https://') && !lower.startsWith('http://localhost') && !lower.startsWith('http://127.0.0.1')) {
    return { url, problem: HTTPS_REQUIRED };
  }
  return { url, problem: null };
}
