import { expect, type Page } from '@playwright/test';

// The first administrator of the test database. Whichever test meets a fresh
// database creates it with these details, so later tests can sign in.
export const ADMIN = {
  name: 'Asha Rao',
  email: 'owner@kyd.test',
  password: 'Ledger-Keeper-42',
};

export const COMPANY = {
  name: 'Sharma Traders',
  shortName: 'Sharma',
  gstin: '07aabcs1429b1zb',
};

/** Signs the administrator in from the sign-in page and returns where the page went. */
export async function signInAsAdmin(page: Page): Promise<void> {
  await page.goto('/login');
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Welcome back');
  await page.getByLabel('Work email').fill(ADMIN.email);
  await page.locator('#login-password').fill(ADMIN.password);
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
}

/** Signs in and opens the test company, ending on the accounting home. */
export async function enterCompany(page: Page): Promise<void> {
  await signInAsAdmin(page);
  await expect(page).toHaveURL(/\/companies\/select$/);
  await page.getByRole('button', { name: new RegExp(COMPANY.name) }).click();
  await expect(page).toHaveURL(/\/accounting$/);
  await expect(page.getByRole('heading', { level: 1 })).toHaveText(COMPANY.name);
}
