// The desktop set-up gate: inside the host nothing else is shown until the
// user has decided where the company data lives and the API is reachable.
import { useEffect, useState, type ReactNode } from 'react';
import { desktopBridge } from './bridge';
import { isDesktopShell, loadDesktopSetup, saveDesktopSetup, type DesktopSetupRecord } from './setupRecord';
import { applyWindowTitle } from './windowTitle';
import { LocalSetupScreens } from './LocalSetupScreens';
import { SetupCard } from './SetupCard';
import type { ReadinessResult } from './readiness';
import { clockNow, logPerf } from '../shared/perf';

// Page-level memory: the gate boots once per page, whatever remounts it.
let pageRecord: DesktopSetupRecord | null = null;
let pageReady = false;
let booting: Promise<void> | null = null;

function publishBoth(url: string): void {
  window.__KYD_API_BASE_URL__ = url;
  window.__KYD_SHELL_API__ = url;
}

function publishBridgeAddress(): void {
  const url = desktopBridge()?.getApiBaseUrl?.() ?? '';
  if (url) publishBoth(url);
}

async function boot(): Promise<void> {
  const started = clockNow();
  const record = loadDesktopSetup();
  await applyWindowTitle(record.mode);
  let readiness: Promise<ReadinessResult | null> = Promise.resolve(null);
  // Only a finished Local set-up is started here; a half-finished one goes
  // back through the set-up screens, which start the Local API themselves.
  if (record.mode === 'local' && record.completed) {
    readiness = import('./readiness')
      .then((module) => module.ensureDesktopLocalApi(record.local))
      .catch((): null => null);
  } else if (record.mode === 'cloud' && record.cloud?.apiBaseUrl) {
    window.__KYD_API_BASE_URL__ = record.cloud.apiBaseUrl;
  }
  const result = await readiness;
  if (result?.apiBaseUrl) publishBoth(result.apiBaseUrl);
  else if (record.mode === 'local') publishBridgeAddress();
  saveDesktopSetup(record);
  pageRecord = record;
  pageReady = true;
  logPerf('desktop shell boot', clockNow() - started);
}

/** Forgets the page-level memory (tests start each case afresh). */
export function resetDesktopSetupGate(): void {
  pageRecord = null;
  pageReady = false;
  booting = null;
}

export function DesktopSetupGate({ children }: { children: ReactNode }) {
  const inShell = isDesktopShell();
  const [record, setRecord] = useState<DesktopSetupRecord | null>(() => pageRecord);
  const [ready, setReady] = useState(pageReady);

  useEffect(() => {
    if (!inShell || ready) return;
    let live = true;
    booting ??= boot();
    booting.then(() => {
      if (!live) return;
      setRecord(pageRecord);
      setReady(true);
    });
    return () => {
      live = false;
    };
  }, [inShell, ready]);

  useEffect(() => {
    if (!inShell || !record?.completed) return;
    if (record.mode === 'cloud' && record.cloud?.apiBaseUrl) window.__KYD_API_BASE_URL__ = record.cloud.apiBaseUrl;
    else if (record.mode === 'local') publishBridgeAddress();
  }, [inShell, record]);

  if (!inShell) return <>{children}</>;
  if (!ready || !record) return <SetupCard heading="Starting desktop…" />;
  if (record.completed) return <>{children}</>;
  return (
    <LocalSetupScreens
      phase="first-run"
      onComplete={(next) => {
        pageRecord = next;
        setRecord(next);
      }}
    />
  );
}
