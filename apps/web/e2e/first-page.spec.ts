import { expect, test } from '@playwright/test';

test('the web edition serves the UI and the API from one origin', async ({ page, request }) => {
  const health = await request.get('/api/health');
  expect(health.status()).toBe(200);
  expect(await health.json()).toMatchObject({ ok: true, runtime: 'web' });

  // Signed out, "/" leads to the sign-in page; the title comes from /branding.json.
  await page.goto('/');
  await expect(page).toHaveURL(/\/login$/);
  await expect(page.getByRole('heading', { level: 1 })).toHaveText(/^(Welcome back|Create administrator)$/);
  await expect(page).toHaveTitle('KyD Accounts by Vantorbix');
});
