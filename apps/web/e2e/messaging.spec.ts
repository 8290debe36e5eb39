import { expect, test, type Page } from '@playwright/test';

// The messaging helper is reached through the test hook object, which the
// page fills in only when it exists before the page starts.
test.beforeEach(async ({ page }) => {
  await page.addInitScript(() => {
    (window as unknown as { __KYD_TEST_HOOKS__: object }).__KYD_TEST_HOOKS__ = {};
  });
  await page.goto('/login');
  // Let the sign-in form settle first: it focuses its first field when it appears.
  await expect(page.getByRole('heading', { level: 1 })).toHaveText(/^(Welcome back|Create administrator)$/);
  await page.waitForFunction(() => Boolean((window as any).__KYD_TEST_HOOKS__.messaging));
});

/** Opens a request without waiting for the answer; the answer lands in window.__answers. */
async function openConfirm(page: Page, options: object, saveVerb?: string) {
  await page.evaluate(
    ([o, verb]) => {
      const w = window as any;
      w.__answers ??= [];
      const messaging = w.__KYD_TEST_HOOKS__.messaging;
      const request = verb ? messaging.confirmSave({ verb, entity: 'Sales Invoice', details: ['Total 1,180.00'] }) : messaging.confirm(o);
      request.then((yes: boolean) => w.__answers.push(yes));
    },
    [options, saveVerb] as const,
  );
  await expect(page.getByRole('dialog')).toBeVisible();
}

const answers = (page: Page) => page.evaluate(() => (window as any).__answers as boolean[]);

test('toasts: at most five, the newest kept, each with Dismiss, in a polite live region', async ({ page }) => {
  await page.evaluate(() => {
    const m = (window as any).__KYD_TEST_HOOKS__.messaging;
    for (let i = 1; i <= 6; i += 1) m.notify(i === 6 ? 'error' : 'success', `Message ${i}`, i === 6 ? 'Could not save' : undefined);
  });
  const stack = page.locator('.toast-stack');
  await expect(stack).toHaveAttribute('role', 'status');
  await expect(stack).toHaveAttribute('aria-live', 'polite');
  await expect(stack.locator('.toast')).toHaveCount(5);
  await expect(stack.locator('.toast-message')).toHaveText(['Message 2', 'Message 3', 'Message 4', 'Message 5', 'Message 6']);
  await expect(stack.locator('.toast').last()).toContainText('Could not save');
  await stack.locator('.toast').filter({ hasText: 'Message 3' }).getByRole('button', { name: 'Dismiss' }).click();
  await expect(stack.locator('.toast-message')).toHaveText(['Message 2', 'Message 4', 'Message 5', 'Message 6']);
  await page.screenshot({ path: test.info().outputPath('toasts.png') });
});

test('typed confirmation: disabled until the trimmed text matches, then Enter confirms', async ({ page }) => {
  await openConfirm(page, {
    title: 'Delete company',
    message: 'This removes the company for every user.',
    details: ['Company: Acme Trading'],
    confirmLabel: 'Delete',
    tone: 'danger',
    expectedValue: 'ACME',
  });
  const dialog = page.getByRole('dialog');
  const input = dialog.getByLabel('Type ACME to confirm');
  await expect(input).toBeFocused();
  const button = dialog.getByRole('button', { name: 'Delete' });
  await expect(button).toBeDisabled();
  await expect(dialog.getByText('Entry does not match. Type exactly as shown.')).toBeVisible();
  await input.fill('ACM');
  await input.press('Enter');
  await expect(dialog).toBeVisible();
  await input.fill('  ACME ');
  await expect(button).toBeEnabled();
  await expect(dialog.getByText('Entry does not match. Type exactly as shown.')).toHaveCount(0);
  await page.screenshot({ path: test.info().outputPath('typed-confirmation.png') });
  await input.press('Enter');
  await expect(dialog).toHaveCount(0);
  expect(await answers(page)).toEqual([true]);
});

test('confirmation: Escape, the backdrop and a newer request answer no; the confirm button has focus', async ({ page }) => {
  await openConfirm(page, { title: 'Cancel voucher?', message: 'The voucher stays on record.' });
  await expect(page.getByRole('button', { name: 'Confirm' })).toBeFocused();
  await expect(page.getByRole('button', { name: 'Cancel' })).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(page.getByRole('dialog')).toHaveCount(0);

  await openConfirm(page, { title: 'Second', message: 'm' });
  await page.mouse.click(5, 5);
  await expect(page.getByRole('dialog')).toHaveCount(0);

  await openConfirm(page, { title: 'Third', message: 'm' });
  await openConfirm(page, { title: 'Fourth', message: 'm' });
  await expect(page.getByRole('dialog')).toHaveCount(1);
  await expect(page.getByRole('heading', { name: 'Fourth' })).toBeVisible();
  expect(await answers(page)).toEqual([false, false, false]);
  await page.keyboard.press('Enter');
  await expect(page.getByRole('dialog')).toHaveCount(0);
  expect(await answers(page)).toEqual([false, false, false, true]);
});

test('save confirmation: its title, message and Yes/No, Enter for Yes and Escape for No', async ({ page }) => {
  await openConfirm(page, {}, 'post');
  const dialog = page.getByRole('dialog');
  await expect(dialog.getByRole('heading')).toHaveText('Are you sure you want to post?');
  await expect(dialog).toContainText(
    'Please review the sales invoice details below, then press Enter for Yes or choose No to go back.',
  );
  await expect(dialog).toContainText('Total 1,180.00');
  await expect(dialog.getByRole('button', { name: 'Yes' })).toBeFocused();
  await page.keyboard.press('Enter');
  await openConfirm(page, {}, 'save');
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  expect(await answers(page)).toEqual([true, false]);
});
