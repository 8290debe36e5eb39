// The desktop bridge `window.kydDesktop`: named methods over the host's
// commands, a few stand-by values, and timing of every host call. Installed
// once by the bootstrap before the first render.
import './globals';
import { errorText, findShellInvoker, hasShellTransport, type ShellInvoke } from './ipc';
import { timed } from '../shared/perf';

export interface DesktopResult {
  ok: boolean;
  message?: string;
  contents?: string;
}

export interface AppInfo {
  name: string;
  version: string;
  edition: string;
}

/** Reply of the set-up runner (desktop_db_* and desktop_sqlite_inspect). */
export type RunnerReply = { ok?: boolean; error?: unknown; code?: unknown } & Record<string, unknown>;

export interface KydDesktopBridge {
  getAppInfo(): AppInfo;
  getVersion(): string;
  getDataDirectory(): string;
  getApiBaseUrl(): string;
  getConnectionStatus(): { api: string; database: string };
  openLogsFolder(): Promise<void>;
  getSetupStatus(): { firstRun: boolean; steps: unknown[] };
  getShell(): string;
  getAppMode(): string;
  applyDesktopSetup(setup: object): Promise<DesktopResult>;
  probeNode(): Promise<DesktopResult>;
  ensureLocalApi(): Promise<DesktopResult>;
  desktopDbTest(request: object): Promise<RunnerReply>;
  desktopDbList(request: object): Promise<RunnerReply>;
  desktopDbCreate(request: object): Promise<RunnerReply>;
  desktopDbInspect(request: object): Promise<RunnerReply>;
  desktopSqliteInspect(request: object): Promise<RunnerReply>;
  getDefaultSqlitePath(): Promise<string>;
  pickSqliteDatabaseFile(): Promise<string | null>;
  pickNewSqliteDatabaseFile(): Promise<string | null>;
  setWindowTitle(title: string): Promise<DesktopResult>;
  restartBackend(): Promise<{ ok: boolean; message?: string }>;
  writeDesktopConfigFile(name: string, contents: string): Promise<DesktopResult>;
  readDesktopConfigFile(name: string): Promise<DesktopResult>;
  /** Added by the in-app update module. */
  checkForUpdates?: () => Promise<unknown>;
  installUpdate?: () => Promise<unknown>;
}

export const SHELL_MARKER = 'shell';
const DEFAULT_APP_INFO: AppInfo = { name: 'KYD', version: '0.1.0', edition: 'desktop_shell' };

function isAppInfo(value: unknown): value is AppInfo {
  return typeof value === 'object' && value !== null && typeof (value as AppInfo).version === 'string';
}

function buildBridge(invoke: ShellInvoke, appInfo: AppInfo): KydDesktopBridge {
  const call = <T>(command: string, args: Record<string, unknown> = {}): Promise<T> =>
    timed(`desktop invoke ${command}`, () => invoke(command, args)) as Promise<T>;
  return {
    getAppInfo: () => appInfo,
    getVersion: () => appInfo.version,
    getDataDirectory: () => '',
    getApiBaseUrl: () => {
      try {
        const value = window.__KYD_SHELL_API__;
        return typeof value === 'string' ? value : '';
      } catch {
        return '';
      }
    },
    getConnectionStatus: () => ({ api: 'unknown', database: 'unknown' }),
    openLogsFolder: async () => undefined,
    getSetupStatus: () => ({ firstRun: false, steps: [] }),
    getShell: () => SHELL_MARKER,
    getAppMode: () => (typeof window.__KYD_SHELL_MODE__ === 'string' ? window.__KYD_SHELL_MODE__ : 'unset'),
    applyDesktopSetup: (setup) => call('apply_desktop_setup', { payload: setup }),
    probeNode: () => call('probe_node'),
    ensureLocalApi: () => call('ensure_local_api'),
    desktopDbTest: (request) => call('desktop_db_test', { payload: request }),
    desktopDbList: (request) => call('desktop_db_list', { payload: request }),
    desktopDbCreate: (request) => call('desktop_db_create', { payload: request }),
    desktopDbInspect: (request) => call('desktop_db_inspect', { payload: request }),
    desktopSqliteInspect: (request) => call('desktop_sqlite_inspect', { payload: request }),
    getDefaultSqlitePath: () => call('get_default_sqlite_path'),
    pickSqliteDatabaseFile: async () => ((await call<string | null | undefined>('pick_sqlite_database_file')) ?? null),
    pickNewSqliteDatabaseFile: async () =>
      (await call<string | null | undefined>('pick_new_sqlite_database_file')) ?? null,
    setWindowTitle: (title) => call('set_window_title', { title }),
    restartBackend: async () => {
      try {
        const answer = (await call<DesktopResult | null>('ensure_local_api')) ?? { ok: false };
        if (answer.contents) window.__KYD_SHELL_API__ = answer.contents;
        return { ok: Boolean(answer.ok), message: answer.message };
      } catch (error) {
        return { ok: false, message: errorText(error) };
      }
    },
    writeDesktopConfigFile: (name, contents) => call('write_desktop_config_file', { name, contents }),
    readDesktopConfigFile: (name) => call('read_desktop_config_file', { name }),
  };
}

/**
 * Installs `window.kydDesktop` when the page runs inside the desktop host.
 * Returns false in a plain browser, true when the bridge is (or already was)
 * installed. The three start-up questions are asked before the bridge is
 * published, so no screen sees a half-built bridge.
 */
export async function installDesktopBridge(): Promise<boolean> {
  if (typeof window === 'undefined') return false;
  const existing = window.kydDesktop;
  if (existing && typeof existing.getShell === 'function' && existing.getShell() === SHELL_MARKER) return true;
  const invoke = findShellInvoker();
  if (!invoke) return false;
  const ask = (command: string) => timed(`desktop invoke ${command}`, () => invoke(command, {}));

  let appInfo: AppInfo = DEFAULT_APP_INFO;
  try {
    const info = await ask('get_app_info');
    if (isAppInfo(info)) appInfo = info;
  } catch {
    // keep the stand-by record
  }
  try {
    const base = await ask('get_api_base_url');
    if (typeof base === 'string') window.__KYD_SHELL_API__ = base;
  } catch {
    // no Local API yet
  }
  try {
    const mode = await ask('get_app_mode');
    if (typeof mode === 'string') window.__KYD_SHELL_MODE__ = mode;
  } catch {
    // mode stays unknown
  }
  window.kydDesktop = buildBridge(invoke, appInfo);
  return true;
}

/** The installed bridge, if any. */
export function desktopBridge(): KydDesktopBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.kydDesktop;
}

// Platform object used by the API client and screens.
export const platform = {
  isDesktop(): boolean {
    if (typeof window === 'undefined') return false;
    return Boolean(window.kydDesktop) || hasShellTransport();
  },
  isWeb(): boolean {
    return !platform.isDesktop();
  },
  getApiBaseUrl(): string {
    if (typeof window !== 'undefined') {
      const bridge = window.kydDesktop;
      if (bridge && typeof bridge.getApiBaseUrl === 'function') {
        const fromBridge = bridge.getApiBaseUrl();
        if (typeof fromBridge === 'string' && fromBridge !== '') return fromBridge;
      }
      const published = window.__KYD_API_BASE_URL__;
      if (typeof published === 'string' && published !== '') return published;
    }
    return '/api';
  },
  getAppVersion(): string {
    const bridge = desktopBridge();
    return bridge && typeof bridge.getVersion === 'function' ? bridge.getVersion() : '';
  },
};

export const isDesktop = platform.isDesktop;
export const isWeb = platform.isWeb;
export const getApiBaseUrl = platform.getApiBaseUrl;
export const getAppVersion = platform.getAppVersion;
