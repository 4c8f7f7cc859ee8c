// Instrument events in chromium on a cloud workspace: the automatic check finds
// the data set's split of a held listing, its preview shows the units after the
// split at the same cost, and approving posts it into the ledger.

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

describe('instrument events', () => {
  it('previews a detected 2:1 split of 10 units as 20 at the same cost and posts it', async () => {
    const setup = await setUp(standIn, browser, vaultCode, 'CLOUD', 'events-cloud@example.com');
    const { page } = setup;
    const portfolio = await setup.data('POST', '/portfolios', { name: 'Main' });
    const account = await setup.data('POST', '/accounts', { portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], liquidity: 'HIGH' });
    await setup.data('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: '2026-05-01T09:00:00.000Z', currency: 'PLN', amount: '5000' });
    await setup.data('POST', '/transactions', {
      accountId: account.id, type: 'BUY', currency: 'PLN', ticker: 'CDR', exchangeCode: 'WSE', instrumentCurrency: 'PLN', commission: '0', occurredAt: '2026-05-04T10:00:00.000Z', quantity: '10', unitPrice: '100',
    });

    await page.goto(`${standIn.url}/corporate-actions`);
    await page.getByRole('button', { name: 'Check automatically' }).click();
    const card = page.getByRole('article', { name: 'Share split CDR' });
    await card.waitFor();
    await card.getByRole('button', { name: 'Preview' }).click();
    const rows = page.getByTestId('event-preview').locator('tbody tr');
    await expect.poll(() => rows.allInnerTexts()).toEqual(['Broker\t10\t20\t1000.00\t1000.00\t0.00\t0.00\t0.00']);
    await page.getByRole('button', { name: 'Approve and post' }).click();
    await expect.poll(async () => (await setup.data('GET', '/corporate-actions')).find((e: { type: string }) => e.type === 'SPLIT')?.status).toBe('APPLIED');
    await expect.poll(() => card.getByText('Posted').count()).toBe(1);
    const papers = await setup.data('GET', '/papers');
    expect(papers.rows.filter((r: { ticker?: string }) => r.ticker === 'CDR').map((r: { quantity: unknown }) => Number(r.quantity))).toEqual([20]);
    await page.goto(`${standIn.url}/papers`);
    const holding = page.locator('tr', { hasText: 'CDR' }).first();
    // The assets page prices 20 units at an average cost of 1,000 / 20.
    await expect.poll(() => holding.innerText().then((text) => text.includes('50.00 PLN'))).toBe(true);
    await setup.context.close();
  });
});
