// First run of the web edition against a fresh database, then the session
// rules. The file name sorts first, so the database is still empty here.
import { expect, test, type Page } from '@playwright/test';
import { ADMIN, COMPANY, enterCompany, signInAsAdmin } from './accounts';

// Viewport shots: a full-page shot resizes the viewport, which the device-mode
// measurement may catch half-way and re-render the whole application.
const shot = (page: Page, name: string) => page.screenshot({ path: test.info().outputPath(`${name}.png`) });

// Serial: each test builds on the database the first one set up. The first-run
// path makes many round trips, so the tests get more time than the default.
test.describe.configure({ mode: 'serial', timeout: 90_000 });

test('fresh database: create administrator, sign in, Indian GST company, branch, year, accounting home', async ({ page, request }) => {
  const status = await request.get('/api/auth/bootstrap-status');
  expect(status.ok()).toBe(true);
  expect(await status.json()).toMatchObject({ needed: true });

  // The sign-in page becomes "Create administrator".
  await page.goto('/login');
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Create administrator');
  await expect(page.getByText('Create the first administrator for this deployment.')).toBeVisible();
  const create = page.getByRole('button', { name: 'Create administrator' });
  await page.getByLabel('Full name').fill(ADMIN.name);
  await page.getByLabel('Work email').fill(`  ${ADMIN.email.toUpperCase()} `);
  await page.locator('#admin-password').fill('short');
  await expect(page.getByText('Password must be at least 10 characters')).toBeVisible();
  await page.locator('#admin-password').fill(ADMIN.password);
  await page.locator('#admin-confirm').fill(`${ADMIN.password}!`);
  await expect(page.getByText('Passwords do not match.')).toBeVisible();
  await expect(create).toBeDisabled();
  await page.locator('#admin-confirm').fill(ADMIN.password);
  await expect(create).toBeEnabled();
  await shot(page, '01-create-administrator');
  await create.click();

  // The administrator is signed in; with no company yet the selection page offers to create one.
  await expect(page).toHaveURL(/\/companies\/select$/);
  await expect(page.getByRole('heading', { name: 'No companies assigned' })).toBeVisible();
  await expect(page.getByRole('link', { name: '+ New company' })).toBeVisible();
  expect(await page.evaluate(() => localStorage.getItem('vx_token'))).toBeTruthy();

  // Bootstrap is refused for good now.
  expect((await (await request.get('/api/auth/bootstrap-status')).json()).needed).toBe(false);
  const again = await request.post('/api/auth/bootstrap-admin', {
    data: { name: 'Intruder', email: 'intruder@kyd.test', password: 'Another-Pass-99' },
  });
  expect(again.ok()).toBe(false);

  // Sign out, then sign in with the new password.
  await page.getByRole('button', { name: 'Log out' }).click();
  await expect(page).toHaveURL(/\/login$/);
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Welcome back');
  expect(await page.evaluate(() => localStorage.getItem('vx_token'))).toBeNull();
  // A system administrator without a company is sent to company creation.
  await signInAsAdmin(page);
  await expect(page).toHaveURL(/\/companies\/new$/);

  // Company creation: India with GST by default, the year start from the API.
  await expect(page.getByLabel('Operating country')).toHaveValue('IN');
  await expect(page.getByRole('radio', { name: /^GST/ })).toBeChecked();
  await expect(page.getByLabel('Currency symbol')).toHaveValue('₹');
  await expect(page.getByLabel('State')).toHaveValue('Delhi');
  await expect(page.getByLabel('Financial year start')).toHaveValue(/^\d{4}-04-01$/);
  await page.getByLabel('Operating country').selectOption('AE');
  await expect(page.getByRole('radio', { name: /^VAT/ })).toBeChecked();
  await expect(page.getByLabel('Financial year start')).toHaveValue(/^\d{4}-01-01$/);
  await expect(page.getByLabel('GSTIN', { exact: true })).toHaveCount(0);
  await page.getByLabel('Operating country').selectOption('IN');
  await expect(page.getByRole('radio', { name: /^GST/ })).toBeChecked();
  const fyStart = await page.getByLabel('Financial year start').inputValue();
  expect(fyStart).toMatch(/-04-01$/);
  await page.getByLabel('Company name').fill(COMPANY.name);
  await page.getByLabel('Short name').fill(COMPANY.shortName);
  await page.getByLabel('Address').fill('14 Chandni Chowk, Delhi');
  await page.getByLabel('GSTIN', { exact: true }).fill(COMPANY.gstin);
  await expect(page.getByLabel('GSTIN', { exact: true })).toHaveValue(COMPANY.gstin.toUpperCase());
  await shot(page, '02-new-company');
  await page.getByRole('button', { name: 'Create company' }).click();

  // The new company opens with its first branch and first year, on the accounting home.
  await expect(page).toHaveURL(/\/accounting$/);
  await expect(page.getByRole('heading', { level: 1 })).toHaveText(COMPANY.name);
  await expect(page.getByText(`${COMPANY.name} is ready`)).toBeVisible();
  const branchName = (await page.locator('.context-button-branch').textContent()) ?? '';
  expect(branchName).not.toBe('');
  expect(branchName).not.toBe('Select branch');
  const label = `${fyStart.slice(0, 4)}-${String(Number(fyStart.slice(0, 4)) + 1).slice(-2)}`;
  await expect(page.getByLabel('Financial year')).toHaveValue(/\d+/);
  await expect(page.getByLabel('Financial year').locator('option:checked')).toHaveText(label);
  await expect(page.locator('.home-facts')).toContainText(label);
  await expect(page.locator('.home-facts')).toContainText('INR');
  const stored = await page.evaluate(() => [localStorage.getItem('vx_company_id'), localStorage.getItem('vx_location_id')]);
  expect(stored[0]).toMatch(/^\d+$/);
  expect(stored[1]).toMatch(/^\d+$/);
  await shot(page, '03-accounting-home');

  // Branch: the only branch is chosen by itself.
  await page.goto('/locations/select');
  await expect(page).toHaveURL(/\/accounting$/);
  await expect(page.getByText(`Working in ${branchName}`)).toBeVisible();

  // Year: the first year is current and open.
  await page.goto('/settings/financial-year');
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Financial Year');
  await expect(page.getByRole('status').filter({ hasText: 'Current financial year:' })).toContainText(label);
  const row = page.getByRole('row', { name: new RegExp(label) });
  await expect(row).toContainText('★');
  await expect(row).toContainText(fyStart);
  await expect(row).toContainText('OPEN');
  await shot(page, '04-financial-year');
});

test('a reload keeps the session and the working context', async ({ page }) => {
  await enterCompany(page);
  const before = await page.locator('.context-button-branch').textContent();
  await page.reload();
  await expect(page).toHaveURL(/\/accounting$/);
  await expect(page.getByRole('heading', { level: 1 })).toHaveText(COMPANY.name);
  await expect(page.locator('.context-button-branch')).toHaveText(before ?? '');
  await page.goto('/settings/financial-year');
  await page.reload();
  await expect(page).toHaveURL(/\/settings\/financial-year$/);
  // The URL is there before the application has mounted; wait for the page
  // itself so that its keyboard shortcuts are listening.
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Financial Year');

  // F2 sets the current date of the company, shown in its date format, kept for the browser session.
  await page.keyboard.press('F2');
  const dialog = page.getByRole('dialog', { name: 'Current date' });
  await dialog.getByLabel('Date').fill('2026-05-20');
  await expect(dialog).toContainText('20/05/2026');
  await dialog.getByRole('button', { name: 'Accept' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.locator('.context-date-value')).toHaveText('20/05/2026');
  await page.reload();
  await expect(page.locator('.context-date-value')).toHaveText('20/05/2026');
});

test("a wrong password and an unknown user show the API's own text", async ({ page, request }) => {
  const refused = await request.post('/api/auth/login', {
    data: { login: ADMIN.email, email: ADMIN.email, password: 'Wrong-Password-1' },
  });
  expect(refused.status()).toBe(401);
  const text = (await refused.json()).error as string;
  expect(text).toBeTruthy();

  await page.goto('/login');
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Welcome back');
  for (const email of [ADMIN.email, 'nobody@kyd.test']) {
    await page.getByLabel('Work email').fill(email);
    await page.locator('#login-password').fill('Wrong-Password-1');
    await page.getByRole('button', { name: 'Sign in', exact: true }).click();
    await expect(page.locator('.auth-error')).toHaveText(text);
    await expect(page).toHaveURL(/\/login$/);
  }
  expect(await page.evaluate(() => localStorage.getItem('vx_token'))).toBeNull();
});

test('thirty idle minutes sign the user out', async ({ page }) => {
  await page.clock.install();
  await enterCompany(page);
  await page.clock.fastForward('29:00');
  await expect(page).toHaveURL(/\/accounting$/);
  expect(await page.evaluate(() => localStorage.getItem('vx_token'))).toBeTruthy();
  await page.clock.fastForward('01:30');
  await expect(page).toHaveURL(/\/login$/);
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Welcome back');
  expect(await page.evaluate(() => localStorage.getItem('vx_token'))).toBeNull();
});

test('single sign-on that this server does not offer keeps the sign-in page and says so', async ({ page, request }) => {
  const start = await request.get('/api/auth/start', { maxRedirects: 0 });
  expect(start.status()).toBeGreaterThanOrEqual(400);
  const text = (await start.json()).error as string;
  await page.goto('/login');
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Welcome back');
  await page.getByRole('button', { name: 'Continue with Corvane' }).click();
  await expect(page.locator('.auth-error')).toHaveText(text);
  await expect(page).toHaveURL(/\/login$/);
});

test('forgot password stays truthful when this server cannot send mail', async ({ page, request }) => {
  const reply = await (await request.post('/api/public/forgot-password', { data: { email: 'nobody@kyd.test' } })).json();
  const expected =
    reply.mailConfigured === false && typeof reply.message === 'string'
      ? reply.message
      : 'If that email is registered, a reset link is on its way.';
  await page.goto('/forgot-password');
  await page.getByLabel('Email').fill(ADMIN.email);
  await page.getByRole('button', { name: 'Send reset link' }).click();
  await expect(page.locator('.notice-line')).toHaveText(expected);
});

test('financial-year controls: next year, lock and unlock with a reason, current year, close', async ({ page }) => {
  await enterCompany(page);
  await page.goto('/settings/financial-year');
  const first = page.locator('tbody tr').first();
  await expect(first).toContainText('★');
  const firstName = ((await first.locator('td').first().textContent()) ?? '').replace('★', '').trim();
  const firstStart = Number(firstName.slice(0, 4));
  const next = `${firstStart + 1}-${String(firstStart + 2).slice(-2)}`;

  // The next year starts the day after the first listed one ends.
  await expect(page.locator('.field-static')).toHaveText(next);
  await page.getByRole('button', { name: 'Create financial year' }).click();
  await expect(page.getByText(`Financial year ${next} created`)).toBeVisible();
  const row = page.getByRole('row', { name: new RegExp(`^${next}`) });
  await expect(row).toContainText('OPEN');

  // Lock and unlock need a reason.
  await row.getByRole('button', { name: 'Lock' }).click();
  const panel = page.getByRole('region', { name: `Lock ${next}` });
  await panel.getByRole('button', { name: 'Lock year' }).click();
  await expect(panel.getByText('Reason is required')).toBeVisible();
  await panel.getByLabel('Reason').fill('Audit in progress');
  await panel.getByRole('button', { name: 'Lock year' }).click();
  await expect(page.getByText(`${next} locked`)).toBeVisible();
  await expect(row).toContainText('LOCKED');
  await row.getByRole('button', { name: 'Unlock' }).click();
  const unlock = page.getByRole('region', { name: `Unlock ${next}` });
  await expect(unlock).toContainText('Unlocking is audited. Provide a reason.');
  await unlock.getByLabel('Reason').fill('Audit finished');
  await unlock.getByRole('button', { name: 'Unlock year' }).click();
  await expect(page.getByText(`${next} unlocked`)).toBeVisible();
  await expect(row).toContainText('OPEN');

  // The current year: from the table, then back from the header select.
  await row.getByRole('button', { name: 'Set current' }).click();
  await expect(page.getByText(`Current year set to ${next}`)).toBeVisible();
  await expect(page.getByRole('status').filter({ hasText: 'Current financial year:' })).toContainText(next);
  await expect(page.getByLabel('Financial year').locator('option:checked')).toHaveText(next);
  await page.getByLabel('Financial year').selectOption({ label: firstName });
  await expect(page.getByRole('status').filter({ hasText: 'Current financial year:' })).toContainText(firstName);

  // Closing the first year, now that the next one exists.
  const firstRow = page.getByRole('row', { name: new RegExp(`^${firstName}`) });
  await firstRow.getByRole('button', { name: 'Close' }).click();
  const dialog = page.getByRole('dialog');
  await expect(dialog).toContainText(`Close ${firstName}?`);
  await dialog.getByRole('button', { name: 'Close financial year' }).click();
  await expect(page.getByText(`${firstName} closed`)).toBeVisible();
  await expect(firstRow).toContainText('CLOSED');
  await shot(page, '05-financial-year-controls');
});
