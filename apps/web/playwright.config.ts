import { defineConfig } from '@playwright/test';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

// Runs against the built UI served by a real kyd-api from the staged install,
// on a fresh SQLite database. The browser is Debian's Chromium; Playwright
// never downloads its own. Workers inherit these variables, so the port and
// data folder are chosen once.
const stage = process.env.KYD_STAGE ?? resolve(dirname(fileURLToPath(import.meta.url)), '../../build/stage');
process.env.KYD_E2E_PORT ??= String(20000 + Math.floor(Math.random() * 20000));
process.env.KYD_E2E_DATA ??= mkdtempSync(join(tmpdir(), 'kyd-e2e-'));
const port = process.env.KYD_E2E_PORT;
const api = join(stage, 'resources/sidecar/api/bin/kyd-api');
// KYD_WEB_ROOT serves another UI build (apps/web/dist while working on the UI).
const webRoot = process.env.KYD_WEB_ROOT ?? join(stage, 'web');

export default defineConfig({
  testDir: './e2e',
  timeout: 30_000,
  retries: 0,
  workers: 1,
  reporter: [['list'], ['json', { outputFile: process.env.KYD_PW_JSON ?? 'test-results/results.json' }]],
  webServer: {
    command: `"${api}" serve --runtime web --host 127.0.0.1 --port ${port} --web-root "${webRoot}" --sqlite-path "${join(process.env.KYD_E2E_DATA, 'kyd.sqlite')}"`,
    url: `http://127.0.0.1:${port}/api/health`,
    reuseExistingServer: false,
    timeout: 30_000,
    stdout: 'ignore',
    stderr: 'pipe',
  },
  use: {
    baseURL: `http://127.0.0.1:${port}`,
    launchOptions: {
      executablePath: process.env.KYD_CHROMIUM ?? '/usr/bin/chromium',
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    },
  },
});
