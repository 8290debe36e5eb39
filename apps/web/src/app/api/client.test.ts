import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ApiError,
  LOCAL_HTML_MESSAGE,
  WEB_HTML_MESSAGE,
  api,
  apiDownload,
  companyLogoSrc,
  getRefreshToken,
  getToken,
  isIdleTimedOut,
  setCompanyId,
  setLocationId,
  setRefreshToken,
  setToken,
  validationMessage,
} from './client';
import { DESKTOP_SETUP_KEY } from '../../desktop/setupRecord';

type Handler = (url: string, init: RequestInit) => Response | Promise<Response>;

function stubFetch(handler: Handler) {
  const calls: { url: string; init: RequestInit }[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit = {}) => {
      calls.push({ url, init });
      return handler(url, init);
    }),
  );
  return calls;
}

const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

async function failure(promise: Promise<unknown>): Promise<ApiError> {
  try {
    await promise;
  } catch (error) {
    return error as ApiError;
  }
  throw new Error('expected a failure');
}

function enterDesktopLocal() {
  window.__KYD_IPC__ = { invoke: async () => '""' };
  localStorage.setItem(DESKTOP_SETUP_KEY, JSON.stringify({ v: 1, completed: true, mode: 'local' }));
}

beforeEach(() => {
  localStorage.clear();
  delete window.__KYD_IPC__;
  delete window.__KYD_API_BASE_URL__;
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('api replies', () => {
  it.each([
    ['204 without body', () => new Response(null, { status: 204 })],
    ['empty 200', () => new Response('', { status: 200 })],
  ])('%s returns null', async (_name, reply) => {
    stubFetch(reply);
    expect(await api('/items')).toBeNull();
  });

  it.each([
    ['web', false, '<!doctype html><html></html>', WEB_HTML_MESSAGE],
    ['desktop Local', true, '  <!doctype html><html></html>', LOCAL_HTML_MESSAGE],
    ['web, bare JSON string', false, '"hello"', WEB_HTML_MESSAGE],
    ['web, not JSON', false, 'Bad gateway', WEB_HTML_MESSAGE],
  ])('an HTML or non-JSON reply in %s mode is a 502', async (_mode, local, body, message) => {
    if (local) enterDesktopLocal();
    stubFetch(() => new Response(body, { status: 200 }));
    const error = await failure(api('/items'));
    expect(error).toBeInstanceOf(ApiError);
    expect([error.status, error.message]).toEqual([502, message]);
  });

  it('an OK sign-in reply without a user is incomplete', async () => {
    stubFetch(() => json({ token: 't' }));
    const error = await failure(api('/auth/login', { method: 'POST', raw: true }));
    expect([error.status, error.message]).toEqual([502, 'Login response was incomplete. Check the API connection.']);
  });

  it.each([
    [{ error: 'Ledger not found', code: 'LEDGER_MISSING' }, 'Ledger not found', 'LEDGER_MISSING'],
    [{ error: { formErrors: [], fieldErrors: { lines: ['Array must contain at least 1 element(s)'] } } },
      'Add at least one voucher line with an account and an amount greater than zero.', undefined],
    [{ error: { formErrors: [], fieldErrors: { name: ['Required', 'Too short'] } } }, 'name: Required, Too short', undefined],
    [{ error: { formErrors: ['Dates overlap'], fieldErrors: { name: ['Required'] } } }, 'Dates overlap', undefined],
    [{ error: { formErrors: [], fieldErrors: {}, message: 'Invalid body' } }, 'Invalid body', undefined],
    [{ error: { formErrors: [], fieldErrors: { a: [] } } }, '{"formErrors":[],"fieldErrors":{"a":[]}}', undefined],
    [{ nothing: true }, 'Unprocessable Entity', undefined],
  ])('error reply %j reads as %j', async (body, message, code) => {
    stubFetch(() => new Response(JSON.stringify(body), { status: 422, statusText: 'Unprocessable Entity' }));
    const error = await failure(api('/vouchers', { method: 'POST' }));
    expect(error.message).toBe(message);
    expect(error.status).toBe(422);
    expect(error.code).toBe(code);
    expect(error.data).toEqual(body);
  });

  it('validationMessage falls back to "Request failed" when the summary cannot be written', () => {
    const summary: Record<string, unknown> = {};
    summary.self = summary;
    expect(validationMessage(summary)).toBe('Request failed');
  });
});

describe('api headers', () => {
  it.each([
    ['nothing stored', {}, {}, { 'x-company-id': null, 'x-location-id': null, authorization: null }],
    ['everything stored', { token: 'abc', company: 7, location: 3 }, {},
      { 'x-company-id': '7', 'x-location-id': '3', authorization: 'Bearer abc' }],
    ['company false', { company: 7, location: 3 }, { company: false }, { 'x-company-id': null, 'x-location-id': null }],
    ['location false', { company: 7, location: 3 }, { location: false }, { 'x-company-id': '7', 'x-location-id': null }],
    ['branch without company', { location: 3 }, {}, { 'x-company-id': null, 'x-location-id': '3' }],
  ])('%s', async (_name, stored: { token?: string; company?: number; location?: number }, options, expected) => {
    if (stored.token) setToken(stored.token);
    if (stored.company) setCompanyId(stored.company);
    if (stored.location) setLocationId(stored.location);
    const calls = stubFetch(() => json({}));
    await api('/items', options);
    const headers = new Headers(calls[0].init.headers);
    expect(headers.get('content-type')).toBe('application/json');
    for (const [name, value] of Object.entries(expected)) expect(headers.get(name)).toBe(value);
  });

  it('desktop Local mode adds X-Kyd-Desktop-Local and uses the bridge address', async () => {
    enterDesktopLocal();
    window.kydDesktop = { getApiBaseUrl: () => 'http://127.0.0.1:4321' } as never;
    const calls = stubFetch(() => json({ ok: true }));
    await api('/health');
    delete window.kydDesktop;
    expect(calls[0].url).toBe('http://127.0.0.1:4321/health');
    expect(new Headers(calls[0].init.headers).get('x-kyd-desktop-local')).toBe('1');
  });
});

describe('api 401 and refresh', () => {
  it('a 401 on /auth/login neither refreshes nor clears the session', async () => {
    setToken('old');
    setRefreshToken('r1');
    const calls = stubFetch(() => json({ error: 'Invalid credentials' }, 401));
    const error = await failure(api('/auth/login', { method: 'POST' }));
    expect(error.status).toBe(401);
    expect(error.message).toBe('Invalid credentials');
    expect(calls.map((c) => c.url)).toEqual(['/api/auth/login']);
    expect([getToken(), getRefreshToken()]).toEqual(['old', 'r1']);
  });

  it('two requests answered 401 share one refresh and retry once each', async () => {
    setToken('old');
    setRefreshToken('r1');
    let releaseRefresh: () => void = () => undefined;
    const refreshGate = new Promise<void>((resolve) => (releaseRefresh = resolve));
    const calls = stubFetch(async (url, init) => {
      if (url.endsWith('/auth/refresh')) {
        await refreshGate;
        return json({ token: 'new', refreshToken: 'r2' });
      }
      const auth = new Headers(init.headers).get('authorization');
      return auth === 'Bearer new' ? json({ url }) : json({ error: 'expired' }, 401);
    });
    const both = Promise.all([api('/a'), api('/b')]);
    await vi.waitFor(() => expect(calls.filter((c) => c.url.endsWith('/auth/refresh'))).toHaveLength(1));
    releaseRefresh();
    expect(await both).toEqual([{ url: '/api/a' }, { url: '/api/b' }]);
    const refreshCalls = calls.filter((c) => c.url.endsWith('/auth/refresh'));
    expect(refreshCalls).toHaveLength(1);
    expect(JSON.parse(String(refreshCalls[0].init.body))).toEqual({ refreshToken: 'r1' });
    expect(calls.filter((c) => !c.url.endsWith('/auth/refresh')).map((c) => c.url).sort()).toEqual([
      '/api/a', '/api/a', '/api/b', '/api/b',
    ]);
    expect([getToken(), getRefreshToken()]).toEqual(['new', 'r2']);
  });

  it('a failed refresh clears the session and the 401 is thrown', async () => {
    setToken('old');
    setRefreshToken('r1');
    stubFetch((url) => (url.endsWith('/auth/refresh') ? json({ error: 'revoked' }, 401) : json({ error: 'expired' }, 401)));
    const error = await failure(api('/a'));
    expect(error.status).toBe(401);
    expect([getToken(), getRefreshToken()]).toEqual([null, null]);
  });
});

describe('api time-out and activity', () => {
  const silentServer: Handler = (_url, init) =>
    new Promise((_resolve, reject) => {
      init.signal?.addEventListener('abort', () => reject(init.signal?.reason));
    });

  it('a silent server gives the time-out text with the seconds and the whole path', async () => {
    vi.useFakeTimers();
    stubFetch(silentServer);
    const pending = failure(api('/reports/day-book?from=2025-04-01', { timeoutMs: 45_000 }));
    await vi.advanceTimersByTimeAsync(45_000);
    const error = await pending;
    expect([error.status, error.timeout, error.message]).toEqual([
      0, true, 'The server did not respond within 45s (/reports/day-book?from=2025-04-01). Please retry.',
    ]);
  });

  it("a caller's abort is rethrown unchanged", async () => {
    stubFetch(silentServer);
    const caller = new AbortController();
    const pending = failure(api('/items', { signal: caller.signal }));
    const reason = new Error('left the screen');
    caller.abort(reason);
    expect(await pending).toBe(reason);
  });

  it('after 30 idle minutes the request fails and the session is cleared', async () => {
    const calls = stubFetch(() => json({}));
    setToken('t');
    localStorage.setItem('vx_last_activity', String(Date.now() - 1_800_001));
    expect(isIdleTimedOut()).toBe(true);
    const error = await failure(api('/items'));
    expect([error.status, error.message]).toEqual([401, 'Session expired due to inactivity']);
    expect(getToken()).toBeNull();
    expect(calls).toHaveLength(0);
  });
});

describe('timing log', () => {
  it('logs each reply as "API <METHOD> <path without query>" with the status', async () => {
    localStorage.setItem('kyd.perf', '1');
    const info = vi.spyOn(console, 'info').mockImplementation(() => undefined);
    stubFetch(() => json({ error: 'nope' }, 404));
    await failure(api('/items?q=pen', { method: 'post' }));
    await vi.waitFor(() => expect(info).toHaveBeenCalledTimes(1));
    expect(info.mock.calls[0][0]).toMatch(/^\[perf\] API POST \/items: \d+ms \(404\)$/);
    info.mockRestore();
  });
});

describe('apiDownload', () => {
  it('sends no Content-Type and reads the error text', async () => {
    const calls = stubFetch(() => new Response(JSON.stringify({ error: 'No backup' }), { status: 404 }));
    const error = await failure(apiDownload('/backup/export'));
    expect([error.status, error.message]).toEqual([404, 'No backup']);
    expect(new Headers(calls[0].init.headers).get('content-type')).toBeNull();
  });

  it('returns the body as a blob', async () => {
    stubFetch(() => new Response('a,b\n1,2\n', { status: 200 }));
    const blob = await apiDownload('/export.csv');
    expect(await blob.text()).toBe('a,b\n1,2\n');
  });
});

describe('companyLogoSrc', () => {
  it.each([
    ['', null, '/erplogo.png'],
    ['/erplogo.png', 'tok', '/erplogo.png'],
    ['https://cdn.example/logo.png', 'tok', 'https://cdn.example/logo.png'],
    ['data:image/png;base64,AAA', 'tok', 'data:image/png;base64,AAA'],
    ['logo-7.png', 'tok', '/api/uploads/logo-7.png?access_token=tok'],
    ['/uploads/a.png?v=2', 'a b', '/api/uploads/a.png?v=2&access_token=a%20b'],
    ['logo-7.png', null, '/api/uploads/logo-7.png'],
  ])('%j with token %j gives %j', (path, token, expected) => {
    if (token) setToken(token);
    expect(companyLogoSrc(path)).toBe(expected);
  });
});
