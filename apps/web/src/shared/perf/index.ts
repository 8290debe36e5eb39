// Lazy access to the timing log: the logger itself is a separate chunk that is
// fetched the first time anything is timed.
type PerfModule = typeof import('./perfLog');

let loading: Promise<PerfModule> | null = null;

export function loadPerf(): Promise<PerfModule> {
  loading ??= import('./perfLog');
  return loading;
}

/** Fire-and-forget log line; never throws. */
export function logPerf(label: string, ms: number, detail?: string): void {
  loadPerf().then(
    (perf) => perf.perfLog(label, ms, detail),
    () => undefined,
  );
}

/** Times `action` through the lazily loaded logger. */
export async function timed<T>(label: string, action: () => Promise<T>, detail?: string): Promise<T> {
  let perf: PerfModule | null;
  try {
    perf = await loadPerf();
  } catch {
    perf = null;
  }
  return perf ? perf.perfTime(label, action, detail) : action();
}

export function clockNow(): number {
  return typeof performance !== 'undefined' && typeof performance.now === 'function'
    ? performance.now()
    : Date.now();
}
