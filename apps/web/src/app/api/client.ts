// The one API client: base URL, tokens, working-context headers, time-outs,
// the single-flight token refresh, error shaping and the inactivity rule.
// No screen calls the network another way.
import { getApiBaseUrl } from '../../desktop/bridge';
import { isDesktopLocalMode } from '../../desktop/setupRecord';
import { clockNow, loadPerf } from '../../shared/perf';

export const TOKEN_KEY = 'vx_token';
export const REFRESH_TOKEN_KEY = 'vx_refresh_token';
export const COMPANY_ID_KEY = 'vx_company_id';
export const LOCATION_ID_KEY = 'vx_location_id';
export const LAST_ACTIVITY_KEY = 'vx_last_activity';

export const IDLE_LIMIT_MS = 1_800_000;
export const IDLE_TICK_MS = 30_000;
const API_TIMEOUT_MS = 30_000;
const DOWNLOAD_TIMEOUT_MS = 120_000;

export const LOCAL_HTML_MESSAGE =
  'Not connected to the Local KYD API. Desktop Local must use the local sidecar/MySQL API — not Corvane or the web site.';
export const WEB_HTML_MESSAGE = 'API returned a web page instead of JSON. Check VITE_API_URL / API base URL.';
export const LOCAL_LOGIN_INCOMPLETE =
  'Local API login response was incomplete. Confirm the Local KYD API is running against your MySQL database.';
export const WEB_LOGIN_INCOMPLETE = 'Login response was incomplete. Check the API connection.';
export const IDLE_MESSAGE = 'Session expired due to inactivity';

export interface ApiOptions extends RequestInit {
  /** false: send neither the company nor the branch header. */
  company?: boolean;
  /** false: send no branch header. */
  location?: boolean;
  /** Skip the inactivity check, the 401 refresh-and-retry and the session clearing. */
  raw?: boolean;
  timeoutMs?: number;
}

/** The one error shape of every failed request. */
export class ApiError extends Error {
  status: number;
  timeout: boolean;
  code?: string;
  data?: unknown;

  constructor(message: string, status: number, extra: { timeout?: boolean; code?: string; data?: unknown } = {}) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.timeout = extra.timeout ?? false;
    if (extra.code !== undefined) this.code = extra.code;
    if (extra.data !== undefined) this.data = extra.data;
  }
}

// ---- storage ----------------------------------------------------------------

function read(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string | number | null | undefined): void {
  try {
    if (value === null || value === undefined || value === '') window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, String(value));
  } catch {
    // storage unavailable: the value lives only for this request
  }
}

function readId(key: string): number | null {
  const text = read(key);
  if (text === null) return null;
  const id = Number(text);
  return Number.isFinite(id) ? id : null;
}

export const getToken = () => read(TOKEN_KEY);
export const setToken = (token: string | null | undefined) => write(TOKEN_KEY, token);
export const getRefreshToken = () => read(REFRESH_TOKEN_KEY);
export const setRefreshToken = (token: string | null | undefined) => write(REFRESH_TOKEN_KEY, token);
export const getCompanyId = () => readId(COMPANY_ID_KEY);
export const setCompanyId = (id: number | string | null | undefined) => write(COMPANY_ID_KEY, id);
export const getLocationId = () => readId(LOCATION_ID_KEY);
export const setLocationId = (id: number | string | null | undefined) => write(LOCATION_ID_KEY, id);

/** Window event sent whenever the session is cleared, so the session provider can follow. */
export const SESSION_CLEARED_EVENT = 'kyd:session-cleared';

/** Forgets the tokens and the activity mark; the company and branch stay. */
export function clearSession(): void {
  write(TOKEN_KEY, null);
  write(REFRESH_TOKEN_KEY, null);
  write(LAST_ACTIVITY_KEY, null);
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(SESSION_CLEARED_EVENT));
}

export function touchActivity(): void {
  write(LAST_ACTIVITY_KEY, Date.now());
}

export function isIdleTimedOut(): boolean {
  const mark = read(LAST_ACTIVITY_KEY);
  if (mark === null) return false;
  const at = Number(mark);
  return Number.isFinite(at) && Date.now() - at > IDLE_LIMIT_MS;
}

// ---- base URL -----------------------------------------------------------------

/** The API base at this moment: bridge address, published address, else "/api". */
export function resolveApiBase(): string {
  return getApiBaseUrl();
}

export const API_BASE = resolveApiBase();

// ---- messages -----------------------------------------------------------------

/** One line for a validation summary ({formErrors, fieldErrors, message}). */
export function validationMessage(summary: Record<string, unknown>): string {
  const formErrors = summary.formErrors;
  if (Array.isArray(formErrors)) {
    const first = formErrors.find((entry) => typeof entry === 'string');
    if (typeof first === 'string') return first;
  }
  const fieldErrors = summary.fieldErrors;
  if (fieldErrors && typeof fieldErrors === 'object') {
    for (const [field, value] of Object.entries(fieldErrors as Record<string, unknown>)) {
      if (!Array.isArray(value)) continue;
      const messages = value.filter((entry): entry is string => typeof entry === 'string');
      if (messages.length === 0) continue;
      if (field === 'lines' && messages.some((m) => /at least 1/i.test(m))) {
        return 'Add at least one voucher line with an account and an amount greater than zero.';
      }
      return `${field}: ${messages.join(', ')}`;
    }
  }
  if (typeof summary.message === 'string' && summary.message !== '') return summary.message;
  try {
    return JSON.stringify(summary);
  } catch {
    return 'Request failed';
  }
}

function errorMessage(data: unknown, fallback: string): string {
  if (data && typeof data === 'object' && !Array.isArray(data)) {
    const error = (data as { error?: unknown }).error;
    if (typeof error === 'string') return error;
    if (error && typeof error === 'object' && !Array.isArray(error)) {
      return validationMessage(error as Record<string, unknown>);
    }
  }
  return fallback;
}

function statusFallback(response: Response): string {
  // An HTTP/2 reply has no status text; never show an empty message.
  return response.statusText || `Request failed with status ${response.status}`;
}

// ---- time-out -----------------------------------------------------------------

/**
 * Runs `work` under its own abort signal linked to the caller's. The timer
 * covers the whole exchange, body included; a caller's abort is rethrown as is.
 */
async function withTimeout<T>(
  callerSignal: AbortSignal | null | undefined,
  timeoutMs: number | undefined,
  path: string,
  work: (signal: AbortSignal | undefined) => Promise<T>,
): Promise<T> {
  if (timeoutMs === undefined || timeoutMs === null || !Number.isFinite(timeoutMs)) {
    return work(callerSignal ?? undefined);
  }
  const controller = new AbortController();
  const onCallerAbort = () => controller.abort(callerSignal!.reason);
  if (callerSignal) {
    if (callerSignal.aborted) controller.abort(callerSignal.reason);
    else callerSignal.addEventListener('abort', onCallerAbort, { once: true });
  }
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort(new DOMException('timeout', 'TimeoutError'));
  }, timeoutMs);
  try {
    return await work(controller.signal);
  } catch (error) {
    if (timedOut && !callerSignal?.aborted) {
      throw new ApiError(
        `The server did not respond within ${Math.round(timeoutMs / 1000)}s (${path}). Please retry.`,
        0,
        { timeout: true },
      );
    }
    throw error;
  } finally {
    clearTimeout(timer);
    callerSignal?.removeEventListener('abort', onCallerAbort);
  }
}

// ---- token refresh ----------------------------------------------------------------

let refreshing: Promise<boolean> | null = null;

async function refreshOnce(): Promise<boolean> {
  const refreshToken = getRefreshToken();
  if (!refreshToken) return false;
  let response: Response;
  try {
    response = await fetch(`${resolveApiBase()}/auth/refresh`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ refreshToken }),
    });
  } catch {
    return false;
  }
  if (!response.ok) {
    clearSession();
    return false;
  }
  try {
    const reply = (await response.json()) as { token?: unknown; refreshToken?: unknown } | null;
    if (reply && typeof reply.token === 'string') setToken(reply.token);
    if (reply && typeof reply.refreshToken === 'string') setRefreshToken(reply.refreshToken);
  } catch {
    // an OK reply without a readable body keeps the stored pair
  }
  return true;
}

/** Refreshes the token pair; concurrent callers share one request. */
export function refreshAccessToken(): Promise<boolean> {
  if (!refreshing) {
    const current = refreshOnce();
    refreshing = current;
    void current.finally(() => {
      if (refreshing === current) refreshing = null;
    });
  }
  return refreshing;
}

// ---- requests ----------------------------------------------------------------

function isAuthPath(path: string): boolean {
  return path.startsWith('/auth/login') || path.startsWith('/auth/refresh');
}

function buildHeaders(options: ApiOptions, json: boolean): Headers {
  const headers = new Headers();
  if (json) headers.set('Content-Type', 'application/json');
  new Headers(options.headers ?? undefined).forEach((value, name) => headers.set(name, value));
  const token = getToken();
  if (token) headers.set('Authorization', `Bearer ${token}`);
  if (json && isDesktopLocalMode()) headers.set('X-Kyd-Desktop-Local', '1');
  if (options.company !== false) {
    const companyId = getCompanyId();
    if (companyId !== null) headers.set('X-Company-Id', String(companyId));
    if (options.location !== false) {
      const locationId = getLocationId();
      if (locationId !== null) headers.set('X-Location-Id', String(locationId));
    }
  }
  return headers;
}

function fetchInit(options: ApiOptions, headers: Headers, signal: AbortSignal | undefined): RequestInit {
  const init: RequestInit & Partial<Pick<ApiOptions, 'company' | 'location' | 'raw' | 'timeoutMs'>> = {
    ...options,
    headers,
    signal,
  };
  delete init.company;
  delete init.location;
  delete init.raw;
  delete init.timeoutMs;
  return init;
}

/** Logs a request that received a reply (status "error" means none arrived). */
function logRequest(method: string, path: string, started: number, status: number | string): void {
  if (status === 'error') return;
  loadPerf().then(
    (perf) => perf.perfLog(`API ${method} ${perf.perfSafePath(path)}`, clockNow() - started, String(status)),
    () => undefined,
  );
}

/** Sends once and retries once after a successful token refresh on 401. */
async function exchange(
  path: string,
  options: ApiOptions,
  headers: Headers,
  signal: AbortSignal | undefined,
): Promise<Response> {
  const url = `${resolveApiBase()}${path}`;
  let response = await fetch(url, fetchInit(options, headers, signal));
  if (response.status === 401 && !options.raw && getRefreshToken() && !isAuthPath(path)) {
    if (await refreshAccessToken()) {
      const token = getToken();
      if (token) headers.set('Authorization', `Bearer ${token}`);
      response = await fetch(`${resolveApiBase()}${path}`, fetchInit(options, headers, signal));
    }
  }
  return response;
}

/** Sends a JSON request to `<base><path>` and returns the parsed reply (null for an empty body). */
export async function api<T = unknown>(path: string, options: ApiOptions = {}): Promise<T> {
  if (!options.raw && isIdleTimedOut()) {
    clearSession();
    throw new ApiError(IDLE_MESSAGE, 401);
  }
  touchActivity();
  const method = (options.method ?? 'GET').toUpperCase();
  const headers = buildHeaders(options, true);
  const started = clockNow();
  let status: number | string = 'error';
  try {
    return await withTimeout(options.signal, options.timeoutMs ?? API_TIMEOUT_MS, path, async (signal) => {
      const response = await exchange(path, options, headers, signal);
      status = response.status;
      const text = await response.text();
      let data: unknown = null;
      let notJson = false;
      if (text !== '') {
        try {
          data = JSON.parse(text) as unknown;
        } catch {
          data = text;
          notJson = true;
        }
      }
      const local = isDesktopLocalMode();
      if (text !== '' && (notJson || typeof data === 'string' || /^\s*</.test(text))) {
        throw new ApiError(local ? LOCAL_HTML_MESSAGE : WEB_HTML_MESSAGE, 502, { data });
      }
      if (
        path.startsWith('/auth/login') &&
        response.ok &&
        data !== null &&
        typeof data === 'object' &&
        !Array.isArray(data) &&
        !('user' in data && (data as { user?: unknown }).user)
      ) {
        throw new ApiError(local ? LOCAL_LOGIN_INCOMPLETE : WEB_LOGIN_INCOMPLETE, 502, { data });
      }
      if (!response.ok) {
        if (response.status === 401 && !options.raw && !isAuthPath(path)) clearSession();
        const code = data && typeof data === 'object' ? (data as { code?: unknown }).code : undefined;
        throw new ApiError(errorMessage(data, statusFallback(response)), response.status, {
          code: typeof code === 'string' ? code : undefined,
          data: data ?? undefined,
        });
      }
      return data as T;
    });
  } finally {
    logRequest(method, path, started, status);
  }
}

/** Sends a request and returns the reply body as a blob (exports, backups, files). */
export async function apiDownload(path: string, options: ApiOptions = {}): Promise<Blob> {
  if (!options.raw && isIdleTimedOut()) {
    clearSession();
    throw new ApiError(IDLE_MESSAGE, 401);
  }
  touchActivity();
  const method = (options.method ?? 'GET').toUpperCase();
  const headers = buildHeaders(options, false);
  const started = clockNow();
  let status: number | string = 'error';
  try {
    return await withTimeout(options.signal, options.timeoutMs ?? DOWNLOAD_TIMEOUT_MS, path, async (signal) => {
      const response = await exchange(path, options, headers, signal);
      status = response.status;
      if (!response.ok) {
        if (response.status === 401 && !options.raw) clearSession();
        const text = await response.text().catch(() => '');
        let data: unknown = text;
        try {
          data = JSON.parse(text) as unknown;
        } catch {
          // keep the text
        }
        throw new ApiError(errorMessage(data, response.statusText || 'Download failed'), response.status);
      }
      return response.blob();
    });
  } finally {
    logRequest(method, path, started, status);
  }
}

// ---- inactivity --------------------------------------------------------------------

/** Starts the inactivity watcher; returns the function that stops it. */
export function startIdleWatcher(onTimeout: () => void): () => void {
  const mark = () => touchActivity();
  const events = ['mousemove', 'keydown', 'click', 'scroll', 'touchstart'] as const;
  for (const name of events) window.addEventListener(name, mark, { passive: true });
  touchActivity();
  const timer = window.setInterval(() => {
    if (getToken() && isIdleTimedOut()) {
      clearSession();
      onTimeout();
    }
  }, IDLE_TICK_MS);
  return () => {
    window.clearInterval(timer);
    for (const name of events) window.removeEventListener(name, mark);
  };
}

// ---- images ---------------------------------------------------------------------

/** Image address of a stored company logo or upload. */
export function companyLogoSrc(path: string | null | undefined): string {
  if (!path) return '/erplogo.png';
  if (path.startsWith('http') || path.startsWith('data:')) return path;
  let address: string;
  if (path.startsWith('/uploads/')) address = `${resolveApiBase()}${path}`;
  else if (path.startsWith('/')) return path;
  else address = `${resolveApiBase()}/uploads/${path}`;
  const token = getToken();
  if (token) address += `${address.includes('?') ? '&' : '?'}access_token=${encodeURIComponent(token)}`;
  return address;
}

// Platform helpers, offered here so screens need only this module.
export { getApiBaseUrl, getAppVersion, isDesktop, isWeb } from '../../desktop/bridge';
export { isDesktopLocalMode, isDesktopShell } from '../../desktop/setupRecord';
