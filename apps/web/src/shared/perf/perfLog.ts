// The opt-in timing log. Loaded on first use as its own chunk (see ./index).
import '../../desktop/globals';

/** On when `window.__KYD_PERF__` is exactly true or local storage "kyd.perf" is "1". */
export function perfEnabled(): boolean {
  if (typeof window === 'undefined') return false;
  if (window.__KYD_PERF__ === true) return true;
  try {
    return window.localStorage.getItem('kyd.perf') === '1';
  } catch {
    return false;
  }
}

/** Writes "[perf] <label>: <ms>ms (<detail>)" when the log is on. */
export function perfLog(label: string, ms: number, detail?: string): void {
  if (!perfEnabled()) return;
  const suffix = detail !== undefined && detail !== '' ? ` (${detail})` : '';
  console.info(`[perf] ${label}: ${Math.round(ms)}ms${suffix}`);
}

function now(): number {
  return typeof performance !== 'undefined' && typeof performance.now === 'function'
    ? performance.now()
    : Date.now();
}

/** Runs `action` and logs its duration, also when it fails. */
export async function perfTime<T>(label: string, action: () => Promise<T> | T, detail?: string): Promise<T> {
  const started = now();
  try {
    return await action();
  } finally {
    perfLog(label, now() - started, detail);
  }
}

/** The path without its query. */
export function perfSafePath(path: string): string {
  const at = path.indexOf('?');
  return at < 0 ? path : path.slice(0, at);
}
