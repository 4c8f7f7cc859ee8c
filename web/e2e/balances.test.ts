// The balance entry page in chromium: a balance entered by hand, and a CSV
// import that stops at a failing row with the rows before it stored.

import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser } from './support/browser';
import { moduleText } from './support/moduleBundle';
import { startStandIn, type RunningStandIn } from './support/standIn';
import { setUp } from './support/workspacePage';

let standIn: RunningStandIn;
let browser: Browser;
let vaultCode: string;

beforeAll(async () => {
  [standIn, browser, vaultCode] = await Promise.all([startStandIn(), launchBrowser({ testModules: true }), moduleText(new URL('./support/accountsVault.ts', import.meta.url))]);
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

describe('balance entry', () => {
  it('saves a balance by hand; an import stops at the failing second row and keeps the first', async () => {
    const setup = await setUp(standIn, browser, vaultCode, 'CLOUD', 'balances@example.com');
    const { page } = setup;
    const portfolio = await setup.data('POST', '/portfolios', { name: 'Everyday' });
    const account = await setup.data('POST', '/accounts', { portfolioId: portfolio.id, name: 'Bank', kind: 'BALANCE', supportedCurrencies: ['PLN'] });
    const [position] = await setup.data('GET', `/accounts/${account.id}/balance-positions`);
    const snapshots = async () =>
      ((await setup.data('GET', `/accounts/${account.id}/balance-snapshots`)) as Array<{ effectiveDate: string; amount: string }>)
        .map((s) => `${s.effectiveDate} ${s.amount}`)
        .sort();

    await page.goto(`${standIn.url}/balances`);
    await page.waitForURL(new RegExp(`/balances\\?accountId=${account.id}&positionId=${position.id}$`));
    await page.locator('input[name="amount"]').fill('1250.5');
    await page.getByRole('button', { name: 'Save balance' }).click();
    await expect.poll(snapshots).toEqual([`${new Date().toISOString().slice(0, 10)} 1250.5`]);
    await expect.poll(() => page.locator('.balances-history tbody tr').count()).toBe(1);

    let posts = 0;
    await page.route('**/api/v1/accounts/*/balance-snapshots', async (route) => {
      if (route.request().method() === 'POST' && (posts += 1) === 2) {
        await route.fulfill({ status: 503, contentType: 'application/json', body: JSON.stringify({ error: { message: 'Storage is busy.' } }) });
        return;
      }
      await route.continue();
    });
    await page.getByRole('button', { name: 'Import CSV' }).click();
    const csv = ['Konto;Pozycja;Data salda;Waluta;Saldo', 'Bank;Main balance;2026-01-31;PLN;1 000,00 zł', 'Bank;Main balance;2026-02-28;PLN;900', 'Bank;Main balance;2026-03-31;PLN;800'].join('\n');
    await page.getByLabel('CSV file').setInputFiles({ name: 'balances.csv', mimeType: 'text/csv', buffer: Buffer.from(`\uFEFF${csv}`) });
    await expect.poll(() => page.getByRole('button', { name: 'Import balances (3)' }).isEnabled()).toBe(true);
    await page.getByRole('button', { name: 'Import balances (3)' }).click();
    await expect.poll(() => page.getByText('Imported 1 of 3 entries before an error occurred: Storage is busy.').count()).toBe(1);
    expect(await snapshots()).toEqual(['2026-01-31 1000', `${new Date().toISOString().slice(0, 10)} 1250.5`].sort());
    expect(posts).toBe(2);
    await setup.context.close();
  });
});
