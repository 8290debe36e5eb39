import type { Page } from '@playwright/test';

// A scripted desktop host for the set-up screens in Chromium: the page sees
// the same transport the real host injects (window.__KYD_IPC__), answering
// from a table. The real host is exercised by the desktop end-to-end tests.

export interface HostScenario {
  /** Reply per command; an object with `byDatabase` answers per payload.database. */
  replies: Record<string, unknown>;
  /** Commands whose first N calls wait for `release(page, command)`. */
  hold?: Record<string, number>;
  /** Commands that reject with this text. */
  failures?: Record<string, string>;
}

export async function installFakeHost(page: Page, scenario: HostScenario): Promise<void> {
  await page.addInitScript((s: HostScenario) => {
    const w = window as any;
    const held: Record<string, number> = { ...(s.hold ?? {}) };
    const waiting: Record<string, (() => void)[]> = {};
    w.__hostCalls = [];
    // Releases the held calls; a release before the call cancels its hold.
    w.__releaseHost = (command: string) => {
      const queue = waiting[command] ?? [];
      if (queue.length === 0 && (held[command] ?? 0) > 0) held[command] -= 1;
      for (const go of queue) go();
      waiting[command] = [];
    };
    w.__KYD_IPC__ = {
      async invoke(command: string, args: any) {
        w.__hostCalls.push({ command, args });
        if ((held[command] ?? 0) > 0) {
          held[command] -= 1;
          await new Promise<void>((resolve) => (waiting[command] ??= []).push(resolve));
        }
        if (s.failures && command in s.failures) throw s.failures[command];
        if (command === 'ensure_local_api' && !(command in s.replies)) {
          return { ok: true, message: 'Local API ready', contents: `${location.origin}/api` };
        }
        let reply = s.replies[command];
        if (reply && typeof reply === 'object' && 'byDatabase' in reply) {
          reply = (reply as any).byDatabase[args?.payload?.database];
        }
        return reply === undefined ? { ok: true } : JSON.parse(JSON.stringify(reply));
      },
    };
  }, scenario);
}

export function releaseHost(page: Page, command: string): Promise<void> {
  return page.evaluate((c) => (window as any).__releaseHost(c), command);
}

export function hostCalls(page: Page, command?: string): Promise<{ command: string; args: any }[]> {
  return page.evaluate(
    (c) => ((window as any).__hostCalls as { command: string; args: any }[]).filter((call) => !c || call.command === c),
    command,
  );
}

export function setupRecord(page: Page): Promise<any> {
  return page.evaluate(() => JSON.parse(localStorage.getItem('kyd.desktop.setup.v1') ?? 'null'));
}
