import { expect, test, type Page } from '@playwright/test';

/** Every URL the page shows, history-API changes included. */
function trackUrls(page: Page): string[] {
  const urls: string[] = [];
  page.on('framenavigated', (frame) => {
    if (frame === page.mainFrame()) urls.push(new URL(frame.url()).pathname + new URL(frame.url()).search + new URL(frame.url()).hash);
  });
  return urls;
}

/** The sign-in page, or the first-administrator screen while the database has no user. */
const SIGN_IN_HEADING = /^(Welcome back|Create administrator)$/;

const deviceMode = (page: Page) => page.evaluate(() => document.documentElement.dataset.deviceMode);

test.describe('root switch', () => {
  for (const [width, mode] of [
    [1024, 'desktop'],
    [768, 'tablet'],
  ] as const) {
    test(`at ${width} px a phone path opens the main application without the query`, async ({ page }) => {
      const urls = trackUrls(page);
      await page.setViewportSize({ width, height: 800 });
      await page.goto('/m/login/sso?x=1#top');
      // The single sign-on return without its fragment gives up and says so on the sign-in page.
      await expect(page).toHaveURL(/\/login\?sso=failed$/);
      expect(urls).toContain('/login/sso');
      await expect(page.getByRole('heading', { level: 1 })).toHaveText(SIGN_IN_HEADING);
      await expect(page.locator('.m-app')).toHaveCount(0);
      expect(await deviceMode(page)).toBe(mode);
    });
  }

  test('at 767 px a main path opens the phone layout, keeping query and hash', async ({ page }) => {
    await page.setViewportSize({ width: 767, height: 800 });
    const urls = trackUrls(page);
    await page.goto('/login/sso?x=1#top');
    await expect.poll(() => urls).toContain('/m/login/sso?x=1#top');
    // The phone sign-in pages are the same pages: a return without its tokens gives up.
    await expect(page).toHaveURL(/\/m\/login\?sso=failed$/);
    await expect(page.locator('.m-app').getByRole('heading', { level: 1 })).toHaveText(SIGN_IN_HEADING);
    expect(await deviceMode(page)).toBe('phone');
  });

  test('narrowing the window moves to the phone layout and widening moves back', async ({ page }) => {
    await page.setViewportSize({ width: 1024, height: 800 });
    await page.goto('/login');
    await expect(page.getByRole('heading', { level: 1 })).toHaveText(SIGN_IN_HEADING);
    await page.setViewportSize({ width: 767, height: 800 });
    await expect(page).toHaveURL(/\/m\/login$/);
    await expect(page.locator('.m-app')).toBeVisible();
    await page.setViewportSize({ width: 1024, height: 800 });
    await expect(page).toHaveURL(/\/login$/);
    await expect(page.locator('.m-app')).toHaveCount(0);
  });
});

test.describe('deep links', () => {
  test('a phone deep link on a wide screen lands on its main path, then on sign-in when signed out', async ({ page }) => {
    const urls = trackUrls(page);
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto('/m/vouchers/sales/42?x=1');
    await expect(page).toHaveURL(/\/login$/);
    expect(urls).toContain('/vouchers/sales/42');
    expect(urls.indexOf('/vouchers/sales/42')).toBeLessThan(urls.lastIndexOf('/login'));
  });

  test('a deep link served by the web edition starts the application; unknown paths go home', async ({ page }) => {
    const urls = trackUrls(page);
    const response = await page.goto('/reports/trial-balance');
    expect(response?.status()).toBe(200);
    await expect(page).toHaveURL(/\/login$/);
    await expect(page).toHaveTitle('KyD Accounts by Vantorbix');
    await page.goto('/no/such/page');
    await expect(page).toHaveURL(/\/login$/);
    expect(urls).toContain('/');
  });

  test('/welcome goes to sign-in and a public page keeps the product-site frame', async ({ page }) => {
    await page.goto('/welcome');
    await expect(page).toHaveURL(/\/login$/);
    await page.goto('/forgot-password');
    await expect(page.getByRole('heading', { level: 1 })).toHaveText('Forgot password');
    await expect(page.getByRole('link', { name: 'Sign in', exact: true })).toBeVisible();
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--accent').trim())).toBe('#0044e3');
  });
});
