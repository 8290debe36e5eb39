// The web UI's own record of the desktop set-up, kept in local storage.
import { hasShellTransport } from './ipc';
import './globals';

export const DESKTOP_SETUP_KEY = 'kyd.desktop.setup.v1';

export interface MysqlSettings {
  driver: 'mysql';
  host: string;
  port: number;
  database: string;
  user: string;
  password: string;
}

export interface SqliteSettings {
  driver: 'sqlite';
  sqlitePath: string;
}

/** Local database settings; a record being filled in may hold only the driver. */
export type LocalSettings =
  | MysqlSettings
  | SqliteSettings
  | ({ driver?: string } & Partial<Omit<MysqlSettings, 'driver'>> & Partial<Omit<SqliteSettings, 'driver'>>);

export interface DesktopSetupRecord {
  v: 1;
  completed: boolean;
  mode: 'local' | 'cloud' | null;
  local?: LocalSettings;
  cloud?: { apiBaseUrl: string };
  dbConfigured: boolean;
}

export function defaultDesktopSetup(): DesktopSetupRecord {
  return { v: 1, completed: false, mode: null, dbConfigured: false };
}

export function loadDesktopSetup(): DesktopSetupRecord {
  try {
    const text = window.localStorage.getItem(DESKTOP_SETUP_KEY);
    if (!text) return defaultDesktopSetup();
    const stored = JSON.parse(text) as unknown;
    if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return defaultDesktopSetup();
    if ((stored as { v?: unknown }).v !== 1) return defaultDesktopSetup();
    return { ...defaultDesktopSetup(), ...(stored as Partial<DesktopSetupRecord>), v: 1 };
  } catch {
    return defaultDesktopSetup();
  }
}

export function saveDesktopSetup(record: DesktopSetupRecord): void {
  try {
    window.localStorage.setItem(DESKTOP_SETUP_KEY, JSON.stringify(record));
  } catch {
    // storage full or blocked: the set-up screens show again next time
  }
}

export function clearDesktopSetup(): void {
  try {
    window.localStorage.removeItem(DESKTOP_SETUP_KEY);
  } catch {
    // nothing stored
  }
}

/** True when the page runs inside the desktop host. */
export function isDesktopShell(): boolean {
  if (typeof window === 'undefined') return false;
  return Boolean(window.kydDesktop) || hasShellTransport();
}

/** True in the desktop host with the saved mode "local". */
export function isDesktopLocalMode(): boolean {
  return isDesktopShell() && loadDesktopSetup().mode === 'local';
}

/** Trims, drops trailing slashes and puts "https://" in front of a bare host. */
export function normalizeApiBaseUrl(text: string): string {
  const trimmed = text.trim().replace(/\/+$/, '');
  if (trimmed === '') return '';
  return /^https?:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}`;
}
