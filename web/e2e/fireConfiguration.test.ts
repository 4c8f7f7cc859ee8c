import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, registerAccount } from './support/api';
import { launchBrowser } from './support/browser';
import { cloudCall, goInApp, seedFire, signIn } from './support/fireFixture';
import { startStandIn, type RunningStandIn } from './support/standIn';

let standIn: RunningStandIn;
let browser: Browser;

beforeAll(async () => {
  [standIn, browser] = await Promise.all([startStandIn(), launchBrowser()]);
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

// A new address for every run of a test, so that a test run again after a failure can register anew.
const freshEmail = (name: string) => `${name}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}@example.com`;

const problem = (page: Page) => page.locator('[data-testid="fire-config-problem"]');
const saveButton = (page: Page) => page.locator('[data-testid="fire-save"]');

async function problemText(page: Page): Promise<string | null> {
  return (await problem(page).count()) === 0 ? null : problem(page).textContent();
}

describe('FIRE plan configuration', () => {
  it('edits, checks and saves the plan; a dirty draft holds link clicks', async () => {
    const coraEmail = freshEmail('cora');
    const owner = await registerAccount(standIn.url, coraEmail, 'Cora');
    const ws = (await call(standIn.url, 'POST', '/workspaces', { name: 'Config home', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' }, owner.accessToken)) as { id: string };
    const request = cloudCall(standIn.url, owner.accessToken, ws.id);
    const seeded = await seedFire(request, ws.id, [{ name: 'Second brokerage', type: 'STANDARD' }, { name: 'Payroll PPK', type: 'PPK' }]);
    const page = await signIn(browser, standIn.url, coraEmail, { id: ws.id, storageMode: 'CLOUD' });
    await goInApp(page, '/fire/configuration');
    await page.locator('[data-testid="fire-configuration"]').waitFor();

    // A dirty draft: a link click asks first; Escape stays, "Discard changes" follows the link.
    const returnField = page.locator('[data-testid="fire-cfg-return"]');
    await returnField.fill('1,5');
    await returnField.press('Enter');
    expect(await returnField.inputValue()).toBe('1.5');
    expect(await saveButton(page).isEnabled()).toBe(true);
    const dashboardLink = page.locator('a[href="/dashboard"]:visible').first();
    await dashboardLink.click();
    const dialog = page.getByRole('dialog');
    await expect.poll(() => dialog.getByText('Leave without saving?').count()).toBe(1);
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog.count()).toBe(0);
    expect(new URL(page.url()).pathname).toBe('/fire/configuration');
    expect(await returnField.inputValue()).toBe('1.5');
    await dashboardLink.click();
    await dialog.getByRole('button', { name: 'Discard changes' }).click();
    await page.waitForURL(/\/dashboard$/);
    await goInApp(page, '/fire/configuration');
    await returnField.waitFor();
    expect(await returnField.inputValue()).toBe('6');
    expect(await saveButton(page).isEnabled()).toBe(false);

    // Contribution periods: overlap, and the 50-year bound.
    await returnField.fill('1,5');
    await returnField.press('Tab');
    await page.getByRole('tab', { name: 'Contribution schedule' }).click();
    await page.locator('[data-testid="fire-phase-from-0"]').fill('2027-01');
    await page.locator('[data-testid="fire-phase-to-0"]').fill('2027-06');
    await page.getByRole('button', { name: '+ Add contribution period' }).click();
    await page.locator('[data-testid="fire-phase-from-1"]').fill('2027-06');
    expect(await problemText(page)).toBe('Contribution periods cannot overlap.');
    expect(await saveButton(page).isEnabled()).toBe(false);
    await page.locator('[data-testid="fire-phase-from-1"]').fill('2027-07');
    expect(await problemText(page)).toBeNull();
    await page.locator('[data-testid="fire-phase-to-1"]').fill('2077-07');
    expect(await problemText(page)).toBe('A single period can last a maximum of 50 years.');
    await page.locator('[data-testid="fire-phase-to-1"]').fill('2077-06');
    expect(await problemText(page)).toBeNull();
    expect(await page.locator('[data-testid="fire-schedule-footer"]').textContent()).toBe('50.5 years of planned contributions in total. Breaks are months without contributions.');

    // Routing: the queue fills with the PPK account on 2 % and 1.5 %; custom shares must add up to 100.
    await page.getByRole('tab', { name: 'Accounts and limits' }).click();
    await page.getByText('Route contributions into accounts with their limits').click();
    await page.locator('[data-testid="fire-queue-entry"]').first().waitFor();
    const employer = page.locator('[data-testid="fire-ppk-employer"]');
    expect(await employer.inputValue()).toBe('1.5');
    await employer.focus();
    await employer.press('Enter');
    expect(await employer.inputValue()).toBe('1.5');
    await page.getByLabel('Custom proportions').check();
    const first = page.locator(`[data-testid="fire-share-${seeded.accountIds.Brokerage}"]`);
    const second = page.locator(`[data-testid="fire-share-${seeded.accountIds['Second brokerage']}"]`);
    await first.fill('60');
    await first.press('Enter');
    await second.fill('39');
    await second.press('Enter');
    expect(await problemText(page)).toBe('Custom surplus allocations must include all selected accounts and total 100%.');
    await second.fill('40');
    await second.press('Enter');
    expect(await problemText(page)).toBeNull();

    // Saving sends the whole plan; the server holds it and the page shows it as saved.
    await saveButton(page).click();
    await expect.poll(async () => (await request('GET', '/fire-plan')).expectedAnnualReturn).toBe('1.5');
    const stored = await request('GET', '/fire-plan');
    expect(stored.contributionPhases).toEqual([
      { fromMonth: '2027-01', toMonth: '2027-06', monthlyAmount: '5000' },
      { fromMonth: '2027-07', toMonth: '2077-06', monthlyAmount: '5000' },
    ]);
    const routing = stored.contributionRoutingSettings;
    expect(routing.enabled).toBe(true);
    expect(routing.entries).toEqual([expect.objectContaining({ accountId: seeded.accountIds['Payroll PPK'], mode: 'PPK_PAYROLL', ppkEmployeePercent: 2, ppkEmployerPercent: 1.5 })]);
    expect(routing.standardAccountAllocations.map((a: { accountId: string; weight: unknown }) => [a.accountId, Number(a.weight)])).toEqual([
      [seeded.accountIds.Brokerage, 60], [seeded.accountIds['Second brokerage'], 40],
    ]);
    await expect.poll(() => saveButton(page).isEnabled()).toBe(false);
    await page.reload();
    await returnField.waitFor();
    expect(await returnField.inputValue()).toBe('1.5');

    // The saved routing flows into the accounts year by year; the withdrawal settings are compared in the worker.
    await page.getByRole('tab', { name: 'Accounts and limits' }).click();
    const flow = page.locator('[data-testid="fire-contribution-flow"]');
    await flow.locator('summary').click();
    const firstYear = flow.locator('[data-testid="fire-flow-year"]').first();
    await firstYear.waitFor();
    expect(await firstYear.getByRole('row', { name: /STANDARD · Brokerage/ }).textContent()).toContain('surplus account');
    // The PPK account has no activity yet; its payroll entry is still routed.
    expect(await firstYear.getByRole('row', { name: /PPK · Payroll PPK/ }).count()).toBe(1);
    await page.getByRole('tab', { name: 'Withdrawals and taxes' }).click();
    await page.locator('[data-testid="fire-withdrawal-impact"]').waitFor();
    expect(await page.locator('[data-testid="fire-wd-optimal"]').textContent()).toBe('Tax-optimized');
    // Each source names its owner, data quality and contribution years; in a custom order a card is dragged into place.
    const sources = page.locator('[data-testid="fire-source-entry"]');
    expect(await sources.count()).toBeGreaterThan(1);
    expect(await sources.first().getByTestId('fire-source-facts').textContent()).toMatch(/^Data quality: \S+ · Contribution years: /);
    await page.getByRole('radio', { name: 'Custom order' }).check();
    const heads = async () => sources.locator('.fire-config-queue-head strong').allTextContents();
    const before = await heads();
    await sources.nth(1).locator('.fire-drag-handle').dragTo(sources.first());
    await expect.poll(heads).toEqual([before[1], before[0], ...before.slice(2)]);
    await page.context().close();
  });
});
