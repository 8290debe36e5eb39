// Local API readiness: makes sure the host has the current local settings,
// asks it to adopt or start the Local API and publishes the address for the
// API client. Loaded lazily by the set-up gate and screens.
import './globals';
import { errorText } from './ipc';
import { isDesktopLocalMode, loadDesktopSetup, type LocalSettings } from './setupRecord';
import type { DesktopResult } from './bridge';
import { clockNow, logPerf } from '../shared/perf';

export interface ReadinessResult {
  ok: boolean;
  apiBaseUrl?: string;
  message?: string;
}

const CACHE_LIFETIME_MS = 30_000;
const NOT_RUNNING =
  'Embedded Local API is not running. Complete MySQL setup — the app starts the Local API itself (Node.js must be on PATH). Reinstall if this build is missing the packed API.';

let inFlight: Promise<ReadinessResult> | null = null;
let cache: { result: ReadinessResult; at: number; configKey: string } | null = null;
let lastAppliedKey: string | null = null;

/** Identity of a set of local settings; holds the password, so memory only. */
export function desktopLocalConfigKey(local: LocalSettings | null | undefined): string {
  if (!local) return '';
  const s = local as Record<string, unknown>;
  const text = (value: unknown) => (value === undefined || value === null ? '' : String(value));
  return [
    text(s.driver) || 'mysql',
    text(s.host),
    text(s.port),
    text(s.database),
    text(s.user),
    text(s.password),
    text(s.sqlitePath),
  ].join('|');
}

export function invalidateDesktopLocalApiCache(): void {
  inFlight = null;
  cache = null;
  lastAppliedKey = null;
}

function publish(url: string): string {
  const base = url.replace(/\/+$/, '');
  if (base !== '') {
    window.__KYD_API_BASE_URL__ = base;
    window.__KYD_SHELL_API__ = base;
  }
  return base;
}

async function healthy(url: string): Promise<boolean> {
  try {
    const response = await fetch(`${url.replace(/\/+$/, '')}/health`);
    if (response.status < 200 || response.status > 299) return false;
    const body = (await response.json()) as { ok?: unknown; runtime?: unknown } | null;
    return Boolean(body && body.ok) && body!.runtime === 'desktop';
  } catch {
    return false;
  }
}

async function attempt(local: LocalSettings | undefined, key: string): Promise<ReadinessResult> {
  if (!isDesktopLocalMode() && !local) return { ok: true, message: 'Not Local mode' };
  const settings = local ?? loadDesktopSetup().local;
  const bridge = window.kydDesktop;

  if (settings && bridge && typeof bridge.applyDesktopSetup === 'function') {
    if (key !== '' && key === lastAppliedKey) {
      logPerf('desktop applyDesktopSetup', 0, 'skipped duplicate');
    } else {
      try {
        await bridge.applyDesktopSetup({ mode: 'local', local: settings });
        lastAppliedKey = key === '' ? null : key;
      } catch (error) {
        return { ok: false, message: errorText(error) };
      }
    }
  }

  if (bridge && typeof bridge.ensureLocalApi === 'function') {
    let answer: DesktopResult | null | undefined;
    try {
      answer = await bridge.ensureLocalApi();
    } catch (error) {
      return { ok: false, message: errorText(error) };
    }
    if (answer && answer.ok && typeof answer.contents === 'string' && answer.contents !== '') {
      publish(answer.contents);
      return { ok: true, apiBaseUrl: answer.contents, message: answer.message };
    }
    if (answer && answer.ok === false) {
      return { ok: false, message: answer.message || 'Embedded Local API is not available' };
    }
  }

  const url = bridge && typeof bridge.getApiBaseUrl === 'function' ? bridge.getApiBaseUrl() : '';
  if (url && (await healthy(url))) {
    return { ok: true, apiBaseUrl: publish(url), message: `Using ${url}` };
  }
  return { ok: false, message: NOT_RUNNING };
}

async function run(local: LocalSettings | undefined, key: string): Promise<ReadinessResult> {
  const started = clockNow();
  let result: ReadinessResult;
  try {
    result = await attempt(local, key);
  } catch (error) {
    result = { ok: false, message: errorText(error) };
  }
  logPerf('ensureDesktopLocalApi', clockNow() - started, result.ok ? 'ok' : 'fail');
  if (result.ok) cache = { result, at: Date.now(), configKey: key };
  else cache = null;
  return result;
}

/**
 * Ensures the Local API runs and its address is published. Concurrent calls
 * join one run, a success is reused for 30 s for the same settings, and
 * `force` starts a fresh run beside any other. Never throws.
 */
export function ensureDesktopLocalApi(
  local?: LocalSettings,
  options: { force?: boolean } = {},
): Promise<ReadinessResult> {
  const force = Boolean(options.force);
  const settings = local ?? loadDesktopSetup().local;
  const key = desktopLocalConfigKey(settings);

  if (!force && cache && cache.configKey === key && Date.now() - cache.at < CACHE_LIFETIME_MS && cache.result.ok) {
    logPerf('ensureDesktopLocalApi', 0, 'session cache hit');
    if (cache.result.apiBaseUrl) publish(cache.result.apiBaseUrl);
    return Promise.resolve(cache.result);
  }
  if (!force && inFlight) {
    logPerf('ensureDesktopLocalApi', 0, 'join in-flight');
    return inFlight;
  }
  if (force) {
    cache = null;
    lastAppliedKey = null;
    return run(local, key);
  }
  const current = run(local, key);
  inFlight = current;
  void current.finally(() => {
    if (inFlight === current) inFlight = null;
  });
  return current;
}
