import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installDesktopBridge, platform } from './bridge';
import { applyWindowTitle, windowTitleForMode } from './windowTitle';

type Handler = (command: string, args: object) => Promise<unknown>;

function fakeHost(handler: Handler) {
  const invoke = vi.fn(handler);
  window.__KYD_IPC__ = { invoke };
  return invoke;
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  delete window.__KYD_IPC__;
  delete window.kydDesktop;
  delete window.__KYD_SHELL_API__;
  delete window.__KYD_SHELL_MODE__;
  delete window.__KYD_API_BASE_URL__;
  vi.restoreAllMocks();
});

describe('installDesktopBridge', () => {
  it('in a plain browser installs nothing and the platform falls back to /api', async () => {
    expect(await installDesktopBridge()).toBe(false);
    expect(window.kydDesktop).toBeUndefined();
    expect([platform.isDesktop(), platform.getApiBaseUrl(), platform.getAppVersion()]).toEqual([false, '/api', '']);
    window.__KYD_API_BASE_URL__ = 'https://cloud.example';
    expect(platform.getApiBaseUrl()).toBe('https://cloud.example');
  });

  it('asks the host three questions, then maps methods to commands', async () => {
    const invoke = fakeHost(async (command) => {
      switch (command) {
        case 'get_app_info':
          return { name: 'Vantorbix - KYD (Local)', version: '1.2.3', edition: 'desktop_shell' };
        case 'get_api_base_url':
          return 'http://127.0.0.1:4100';
        case 'get_app_mode':
          return 'local';
        case 'pick_sqlite_database_file':
          return undefined;
        case 'ensure_local_api':
          return { ok: true, message: 'adopted', contents: 'http://127.0.0.1:4200' };
        default:
          return { ok: true };
      }
    });
    expect(await installDesktopBridge()).toBe(true);
    const bridge = window.kydDesktop!;
    expect(invoke.mock.calls.map(([command]) => command)).toEqual(['get_app_info', 'get_api_base_url', 'get_app_mode']);
    expect([bridge.getVersion(), bridge.getAppMode(), bridge.getApiBaseUrl(), bridge.getShell()]).toEqual([
      '1.2.3', 'local', 'http://127.0.0.1:4100', 'shell',
    ]);
    expect(platform.getApiBaseUrl()).toBe('http://127.0.0.1:4100');
    expect(await bridge.pickSqliteDatabaseFile()).toBeNull();
    await bridge.desktopDbTest({ host: 'h' });
    expect(invoke).toHaveBeenLastCalledWith('desktop_db_test', { payload: { host: 'h' } });
    await bridge.writeDesktopConfigFile('a.json', '{}');
    expect(invoke).toHaveBeenLastCalledWith('write_desktop_config_file', { name: 'a.json', contents: '{}' });
    expect(await bridge.restartBackend()).toEqual({ ok: true, message: 'adopted' });
    expect(bridge.getApiBaseUrl()).toBe('http://127.0.0.1:4200');
    // A second installation changes nothing.
    expect(await installDesktopBridge()).toBe(true);
    expect(window.kydDesktop).toBe(bridge);
  });

  it('failing questions leave the stand-by values; restartBackend never rejects', async () => {
    fakeHost(async () => {
      throw 'host is busy';
    });
    expect(await installDesktopBridge()).toBe(true);
    const bridge = window.kydDesktop!;
    expect([bridge.getVersion(), bridge.getAppInfo(), bridge.getAppMode(), bridge.getApiBaseUrl()]).toEqual([
      '0.1.0', { name: 'KYD', version: '0.1.0', edition: 'desktop_shell' }, 'unset', '',
    ]);
    await expect(bridge.probeNode()).rejects.toBe('host is busy');
    expect(await bridge.restartBackend()).toEqual({ ok: false, message: 'host is busy' });
  });

  it('with the timing switch on, each host call logs one perf line, failures too', async () => {
    localStorage.setItem('kyd.perf', '1');
    const info = vi.spyOn(console, 'info').mockImplementation(() => undefined);
    fakeHost(async (command) => {
      if (command === 'probe_node') throw 'no node';
      return '';
    });
    await installDesktopBridge();
    info.mockClear();
    await window.kydDesktop!.probeNode().catch(() => undefined);
    expect(info).toHaveBeenCalledTimes(1);
    expect(info.mock.calls[0][0]).toMatch(/^\[perf\] desktop invoke probe_node: \d+ms$/);
  });
});

describe('window title', () => {
  it.each([
    ['local', 'Vantorbix - KYD (Local)'],
    ['cloud', 'Vantorbix - KYD (Cloud)'],
    ['Local', 'Vantorbix - KYD'],
    [null, 'Vantorbix - KYD'],
  ])('mode %j titles %j', (mode, title) => {
    expect(windowTitleForMode(mode)).toBe(title);
  });

  it('applyWindowTitle sets the document title and swallows a host failure', async () => {
    fakeHost(async (command) => {
      if (command === 'set_window_title') throw 'no window';
      return '';
    });
    await installDesktopBridge();
    expect(await applyWindowTitle('cloud')).toBe('Vantorbix - KYD (Cloud)');
    expect(document.title).toBe('Vantorbix - KYD (Cloud)');
  });
});
