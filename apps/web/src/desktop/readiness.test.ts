import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { desktopLocalConfigKey, ensureDesktopLocalApi, invalidateDesktopLocalApiCache } from './readiness';
import { DESKTOP_SETUP_KEY, type MysqlSettings } from './setupRecord';
import type { DesktopResult, KydDesktopBridge } from './bridge';

const mysql: MysqlSettings = { driver: 'mysql', host: '127.0.0.1', port: 3306, database: 'kyd', user: 'root', password: 'pw1' };

interface FakeHost {
  applyDesktopSetup: ReturnType<typeof vi.fn>;
  ensureLocalApi: ReturnType<typeof vi.fn>;
  getApiBaseUrl: ReturnType<typeof vi.fn>;
}

function installHost(answers: (() => Promise<DesktopResult>)[] = []): FakeHost {
  let call = 0;
  const host: FakeHost = {
    applyDesktopSetup: vi.fn(async () => ({ ok: true })),
    ensureLocalApi: vi.fn(() => {
      const answer = answers[Math.min(call, answers.length - 1)];
      call += 1;
      return answer ? answer() : Promise.resolve({ ok: true, contents: 'http://127.0.0.1:5000/' });
    }),
    getApiBaseUrl: vi.fn(() => ''),
  };
  window.kydDesktop = host as unknown as KydDesktopBridge;
  return host;
}

function deferred<T>() {
  let resolve: (value: T) => void = () => undefined;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

beforeEach(() => {
  invalidateDesktopLocalApiCache();
  localStorage.clear();
  localStorage.setItem(DESKTOP_SETUP_KEY, JSON.stringify({ v: 1, completed: true, mode: 'local', local: mysql }));
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-01-05T10:00:00Z'));
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.kydDesktop;
  delete window.__KYD_API_BASE_URL__;
  delete window.__KYD_SHELL_API__;
});

describe('ensureDesktopLocalApi', () => {
  it('two calls in the same tick share one host round trip and publish the address', async () => {
    const host = installHost();
    const [a, b] = await Promise.all([ensureDesktopLocalApi(), ensureDesktopLocalApi()]);
    expect(a).toBe(b);
    expect(a).toEqual({ ok: true, apiBaseUrl: 'http://127.0.0.1:5000/', message: undefined });
    expect(host.ensureLocalApi).toHaveBeenCalledTimes(1);
    expect(host.applyDesktopSetup).toHaveBeenCalledWith({ mode: 'local', local: mysql });
    expect([window.__KYD_API_BASE_URL__, window.__KYD_SHELL_API__]).toEqual(['http://127.0.0.1:5000', 'http://127.0.0.1:5000']);
  });

  it.each([
    ['10 s later the cached result is used', 10_000, 1],
    ['31 s later the host is asked again', 31_000, 2],
  ])('%s', async (_name, later, hostCalls) => {
    const host = installHost();
    await ensureDesktopLocalApi();
    vi.setSystemTime(Date.now() + later);
    delete window.__KYD_API_BASE_URL__;
    await ensureDesktopLocalApi();
    expect(host.ensureLocalApi).toHaveBeenCalledTimes(hostCalls);
    expect(window.__KYD_API_BASE_URL__).toBe('http://127.0.0.1:5000');
    // Identical settings are never pushed twice, even after the cache expired.
    expect(host.applyDesktopSetup).toHaveBeenCalledTimes(1);
  });

  it('a changed password misses the cache and pushes the settings again', async () => {
    const host = installHost();
    await ensureDesktopLocalApi(mysql);
    const changed = { ...mysql, password: 'pw2' };
    expect(desktopLocalConfigKey(changed)).not.toBe(desktopLocalConfigKey(mysql));
    await ensureDesktopLocalApi(changed);
    expect(host.ensureLocalApi).toHaveBeenCalledTimes(2);
    expect(host.applyDesktopSetup).toHaveBeenCalledTimes(2);
    expect(host.applyDesktopSetup).toHaveBeenLastCalledWith({ mode: 'local', local: changed });
  });

  it('a forced call beside a normal run makes its own round trip; joiners keep the normal result', async () => {
    const slow = deferred<DesktopResult>();
    const host = installHost([() => slow.promise, () => Promise.resolve({ ok: true, contents: 'http://127.0.0.1:6000' })]);
    const normal = ensureDesktopLocalApi();
    const joined = ensureDesktopLocalApi();
    const forced = await ensureDesktopLocalApi(undefined, { force: true });
    expect(forced.apiBaseUrl).toBe('http://127.0.0.1:6000');
    slow.resolve({ ok: true, contents: 'http://127.0.0.1:5000' });
    expect((await normal).apiBaseUrl).toBe('http://127.0.0.1:5000');
    expect(await joined).toBe(await normal);
    expect(host.ensureLocalApi).toHaveBeenCalledTimes(2);
  });

  it('a failure is not remembered: the next call starts a new run', async () => {
    const host = installHost([
      () => Promise.resolve({ ok: false, message: '' }),
      () => Promise.resolve({ ok: true, contents: 'http://127.0.0.1:5000' }),
    ]);
    expect(await ensureDesktopLocalApi()).toEqual({ ok: false, message: 'Embedded Local API is not available' });
    expect((await ensureDesktopLocalApi()).ok).toBe(true);
    expect(host.ensureLocalApi).toHaveBeenCalledTimes(2);
  });

  it('a host rejection becomes a failure with its text', async () => {
    installHost([() => Promise.reject('node was not found')]);
    expect(await ensureDesktopLocalApi()).toEqual({ ok: false, message: 'node was not found' });
  });

  it.each([
    ['a desktop health reply', { ok: true, runtime: 'desktop' }, true],
    ['a web health reply', { ok: true, runtime: 'web' }, false],
  ])('ok without contents falls back to the bridge address and %s', async (_name, health, ok) => {
    const host = installHost([() => Promise.resolve({ ok: true })]);
    host.getApiBaseUrl.mockReturnValue('http://127.0.0.1:7000/');
    const fetchMock = vi.fn(async () => new Response(JSON.stringify(health), { status: 200 }));
    vi.stubGlobal('fetch', fetchMock);
    const result = await ensureDesktopLocalApi();
    expect(fetchMock).toHaveBeenCalledWith('http://127.0.0.1:7000/health');
    expect(result.ok).toBe(ok);
    if (ok) expect(result).toEqual({ ok: true, apiBaseUrl: 'http://127.0.0.1:7000', message: 'Using http://127.0.0.1:7000/' });
    else expect(result.message).toMatch(/^Embedded Local API is not running\./);
  });

  it('outside Local mode it does nothing', async () => {
    localStorage.setItem(DESKTOP_SETUP_KEY, JSON.stringify({ v: 1, completed: true, mode: 'cloud' }));
    const host = installHost();
    expect(await ensureDesktopLocalApi()).toEqual({ ok: true, message: 'Not Local mode' });
    expect(host.ensureLocalApi).not.toHaveBeenCalled();
    expect(host.applyDesktopSetup).not.toHaveBeenCalled();
  });
});

describe('desktopLocalConfigKey', () => {
  it.each([
    [undefined, ''],
    [mysql, 'mysql|127.0.0.1|3306|kyd|root|pw1|'],
    [{ driver: 'sqlite' as const, sqlitePath: '/d/kyd.sqlite' }, 'sqlite||||||/d/kyd.sqlite'],
    [{ host: 'h' }, 'mysql|h|||||'],
  ])('%j → %j', (local, key) => {
    expect(desktopLocalConfigKey(local)).toBe(key);
  });
});
