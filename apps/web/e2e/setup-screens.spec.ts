import { expect, test, type Page } from '@playwright/test';
import { hostCalls, installFakeHost, releaseHost, setupRecord } from './fakeHost';

const shot = (page: Page, name: string) => page.screenshot({ path: test.info().outputPath(`${name}.png`) });
const card = (page: Page) => page.locator('.setup-card');

const SQLITE_PATH = '/home/user/.local/share/kyd/kyd.sqlite';

test('first start: SQLite with the default path, inspection, confirmation, then the application', async ({ page }) => {
  await installFakeHost(page, {
    replies: {
      get_app_info: { name: 'Vantorbix - KYD', version: '0.1.0', edition: 'desktop_shell' },
      get_api_base_url: '',
      get_app_mode: 'unset',
      get_default_sqlite_path: SQLITE_PATH,
      desktop_sqlite_inspect: {
        ok: true, classification: 'EMPTY', sqlitePath: SQLITE_PATH, fileExists: false,
        pendingMigrations: 0, appliedMigrations: 0, totalMigrations: 40,
      },
      probe_node: { ok: true, message: 'Node.js v20.19.0' },
    },
    hold: { set_window_title: 1, ensure_local_api: 1 },
  });
  await page.setViewportSize({ width: 1100, height: 760 });
  await page.goto('/');
  await expect(card(page).getByRole('heading', { level: 1 })).toHaveText('Starting desktop…');
  await shot(page, '01-starting');
  await releaseHost(page, 'set_window_title');

  await expect(card(page).getByRole('heading', { level: 1 })).toHaveText('Vantorbix - KYD');
  await expect(card(page)).toContainText('Choose how KYD will operate on this Windows computer.');
  await shot(page, '02-choose');

  await card(page).getByRole('button', { name: /SQLite/ }).click();
  await expect(card(page).getByRole('heading', { level: 1 })).toHaveText('Vantorbix - KYD (Local)');
  await expect(card(page).getByRole('heading', { name: 'Local SQLite' })).toBeVisible();
  await expect(card(page).getByRole('button', { name: 'Inspect' })).toBeDisabled();
  await shot(page, '03-sqlite');

  await card(page).getByRole('button', { name: 'Use default path' }).click();
  await expect(card(page).getByRole('heading', { name: 'SQLite inspection' })).toBeVisible();
  await expect(card(page)).toContainText(`File: ${SQLITE_PATH}`);
  await expect(card(page)).toContainText('This file does not exist yet. Continuing will create it when the Local API starts.');
  await expect(card(page)).toContainText('Empty database');
  await shot(page, '04-sqlite-inspect');

  await card(page).getByRole('button', { name: 'Continue', exact: true }).click();
  await expect(card(page).getByRole('heading', { name: 'Confirm SQLite database' })).toBeVisible();
  await expect(card(page)).toContainText('Database typeSQLite');
  await shot(page, '05-sqlite-confirm');

  await card(page).getByRole('button', { name: 'Continue with this database' }).click();
  await expect(card(page).getByRole('button', { name: 'Starting…' })).toBeDisabled();
  await expect(card(page).locator('.status-line')).toHaveText('2/3 Saving database settings and starting Local API…');
  await shot(page, '06-starting-local-api');
  await releaseHost(page, 'ensure_local_api');

  await expect(page).toHaveURL(/\/login$/);
  await expect(page.getByRole('heading', { level: 1 })).toHaveText(/^(Welcome back|Create administrator)$/);
  expect(await setupRecord(page)).toEqual({
    v: 1, completed: true, mode: 'local', dbConfigured: true, local: { driver: 'sqlite', sqlitePath: SQLITE_PATH },
  });
  const applied = (await hostCalls(page, 'apply_desktop_setup')).map((call) => call.args.payload);
  // The choice, stage 2/3, then the forced readiness run pushes the settings again.
  const settings = { mode: 'local', local: { driver: 'sqlite', sqlitePath: SQLITE_PATH } };
  expect(applied).toEqual([{ mode: 'local' }, settings, settings]);
  expect((await hostCalls(page, 'set_window_title')).map((call) => call.args.title)).toContain('Vantorbix - KYD (Local)');
  expect(await page.evaluate(() => window.__KYD_API_BASE_URL__)).toBe(`${new URL(page.url()).origin}/api`);

  // A second start goes straight to the application and asks the host for the Local API.
  await page.reload();
  await releaseHost(page, 'set_window_title');
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Starting desktop…');
  await expect.poll(() => hostCalls(page, 'ensure_local_api')).toHaveLength(1);
  await releaseHost(page, 'ensure_local_api');
  await expect(page.getByRole('heading', { level: 1 })).toHaveText(/^(Welcome back|Create administrator)$/);
});

test('MySQL: connection check, blocked and pending databases, create, confirm and a Node.js failure', async ({ page }) => {
  await installFakeHost(page, {
    replies: {
      desktop_db_test: { ok: true, serverVersion: '10.11.6-MariaDB' },
      desktop_db_list: { ok: true, databases: ['acme_books', 'legacy_erp'] },
      desktop_db_create: { ok: true, alreadyExisted: true },
      desktop_db_inspect: {
        byDatabase: {
          legacy_erp: { ok: true, classification: 'NOT_KYD' },
          acme_books: { ok: true, classification: 'KYD_PENDING_MIGRATIONS', pendingMigrations: 2, appliedMigrations: 38, totalMigrations: 40 },
        },
      },
      probe_node: { ok: false, message: 'Node.js 18 or newer was not found.' },
    },
  });
  await page.setViewportSize({ width: 1100, height: 800 });
  await page.goto('/');
  await card(page).getByRole('button', { name: /MySQL/ }).click();
  await expect(card(page)).toContainText('Enter MySQL server credentials. Test the connection before choosing a database.');
  await card(page).getByLabel('Port').fill('0');
  await card(page).getByRole('button', { name: 'Test connection' }).click();
  await expect(card(page).getByRole('alert')).toHaveText('Enter host, port (1–65535), and user.');
  expect(await hostCalls(page, 'desktop_db_test')).toHaveLength(0);
  await shot(page, '11-mysql-form-error');

  await card(page).getByLabel('Port').fill('3306');
  await card(page).getByLabel('Password').fill('secret');
  await card(page).getByLabel('Password').press('Enter');
  await expect(card(page).getByRole('heading', { name: 'Choose database' })).toBeVisible();
  await expect(card(page)).toContainText('Server 127.0.0.1:3306 · MySQL 10.11.6-MariaDB');
  expect((await hostCalls(page, 'desktop_db_test'))[0].args.payload).toEqual({ host: '127.0.0.1', port: 3306, user: 'root', password: 'secret' });
  await shot(page, '12-mysql-databases');

  await card(page).getByRole('button', { name: 'legacy_erp' }).click();
  await expect(card(page)).toContainText('Not an KYD database');
  await expect(card(page).getByRole('button', { name: 'Continue', exact: true })).toBeDisabled();
  await expect(card(page)).toContainText('Choose a different database to continue. KYD will not migrate blocked databases.');
  await shot(page, '13-mysql-blocked');

  await card(page).getByRole('button', { name: 'Back' }).click();
  await card(page).getByRole('button', { name: 'Create new database' }).click();
  const name = card(page).getByLabel('New database name');
  await name.fill('my-db');
  await card(page).getByRole('button', { name: 'Create & inspect' }).click();
  await expect(card(page).getByRole('alert')).toHaveText('Use 1–64 letters, digits, or underscores only (no spaces or symbols).');
  await name.fill('acme_books');
  await card(page).getByRole('button', { name: 'Create & inspect' }).click();
  await expect(card(page).getByRole('heading', { name: 'Database inspection' })).toBeVisible();
  await expect(card(page)).toContainText('KYD database (updates pending)');
  await expect(card(page)).toContainText('This KYD database has 2 pending migrations.');
  await expect(card(page)).toContainText('Pending: 2 of 40 migrations');
  await expect(card(page)).toContainText('Applied 38 / 40 known migrations');
  await shot(page, '14-mysql-inspect');

  await card(page).getByRole('button', { name: 'Continue', exact: true }).click();
  await expect(card(page).getByRole('heading', { name: 'Confirm MySQL database' })).toBeVisible();
  for (const text of ['Host127.0.0.1:3306', 'Databaseacme_books', 'Userroot', 'ClassificationKYD database (updates pending)', 'Pending migrations2']) {
    await expect(card(page).locator('.summary')).toContainText(text);
  }
  await expect(card(page)).not.toContainText('secret');
  await card(page).getByRole('button', { name: 'Continue with this database' }).click();
  await expect(card(page).getByRole('alert')).toHaveText('Node.js 18 or newer was not found. Fix Node.js / MySQL, then try again.');
  await expect(card(page).getByRole('heading', { name: 'Confirm MySQL database' })).toBeVisible();
  await shot(page, '15-mysql-node-failure');
  expect((await setupRecord(page)).completed).toBe(false);

  // Editing the password clears the test results.
  await card(page).getByRole('button', { name: 'Back' }).click();
  await card(page).getByRole('button', { name: 'Back' }).click();
  await card(page).getByRole('button', { name: 'Back' }).click();
  await expect(card(page)).toContainText('Last successful test: MySQL 10.11.6-MariaDB');
  await card(page).getByLabel('Password').fill('other');
  await expect(card(page)).not.toContainText('Last successful test');
});

test('Cloud: HTTPS is required, a bare host gets https:// and the application opens', async ({ page }) => {
  await installFakeHost(page, { replies: {} });
  await page.goto('/');
  await card(page).getByRole('button', { name: /Cloud \/ API/ }).click();
  await expect(card(page).getByRole('heading', { level: 1 })).toHaveText('Vantorbix - KYD (Cloud)');
  const url = card(page).getByLabel('API URL');
  await expect(url).toHaveValue('https://');
  await card(page).getByRole('button', { name: 'Continue' }).click();
  await expect(card(page).getByRole('alert')).toHaveText('Enter a valid API URL.');
  await url.fill('http://192.168.1.20:8080');
  await card(page).getByRole('button', { name: 'Continue' }).click();
  await expect(card(page).getByRole('alert')).toHaveText('Cloud API URL must use HTTPS (localhost HTTP allowed for development).');
  await shot(page, '21-cloud-error');
  await url.fill('api.example.com/');
  await card(page).getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByRole('heading', { level: 1 })).toHaveText(/^(Welcome back|Create administrator)$/);
  expect(await setupRecord(page)).toMatchObject({ completed: true, mode: 'cloud', cloud: { apiBaseUrl: 'https://api.example.com' } });
  expect((await hostCalls(page, 'apply_desktop_setup')).map((c) => c.args.payload)).toEqual([
    { mode: 'cloud' },
    { mode: 'cloud', cloud: { apiBaseUrl: 'https://api.example.com' } },
  ]);
  expect(await page.evaluate(() => window.__KYD_API_BASE_URL__)).toBe('https://api.example.com');
});
