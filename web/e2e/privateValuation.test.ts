// Private valuations of user-defined instruments on the assets page, in
// chromium on a PRIVATE and a CLOUD workspace: the age badges, and a price
// typed the Polish way saved as a number.

import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser } from './support/browser';
import { moduleText } from './support/moduleBundle';
import { startStandIn, type RunningStandIn } from './support/standIn';
import { setUp, type Mode } from './support/workspacePage';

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

const daysAgo = (days: number) => {
  const date = new Date();
  date.setDate(date.getDate() - days);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
};

describe('private valuations', () => {
  it.each<Mode>(['PRIVATE', 'CLOUD'])('%s: 30, 31 and 61 days old show no badge, the 30-day and the 60-day badge; "1 234,5" is saved as 1234.5', async (mode) => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `valuation-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const portfolio = await setup.data('POST', '/portfolios', { name: 'Main' });
    const account = await setup.data('POST', '/accounts', { portfolioId: portfolio.id, name: 'Private', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], liquidity: 'LOW' });
    await setup.data('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: '2025-01-02T09:00:00.000Z', currency: 'PLN', amount: '100000' });
    const ages: Record<string, number> = { FLAT30: 30, FLAT31: 31, FLAT61: 61 };
    for (const ticker of Object.keys(ages)) {
      await setup.data('POST', '/transactions', { accountId: account.id, type: 'BUY', occurredAt: '2025-01-05T10:00:00.000Z', currency: 'PLN', ticker, exchangeCode: 'CUSTOM', instrumentCurrency: 'PLN', instrumentName: `Flat ${ticker}`, quantity: '1', unitPrice: '1000', commission: '0' });
    }
    const papers = async () => ((await setup.data('GET', '/papers')).rows as Array<{ kind: string; ticker: string; instrumentId: string; currentPrice: string | null; assetClass: string }>).filter((row) => row.kind === 'PAPER');
    for (const row of await papers()) {
      await setup.data('PATCH', `/instruments/${encodeURIComponent(row.instrumentId)}`, { name: `Flat ${row.ticker}`, assetClass: row.assetClass, customValuationDate: daysAgo(ages[row.ticker]), customValuationPrice: '1100' });
    }

    await page.goto(`${standIn.url}/papers/assets`);
    const badge = (ticker: string) => page.locator(`tr[data-holding="${ticker}"] [data-valuation-age]`);
    await expect.poll(() => badge('FLAT61').getAttribute('data-valuation-age')).toBe('60');
    expect(await badge('FLAT31').getAttribute('data-valuation-age')).toBe('30');
    expect(await badge('FLAT30').count()).toBe(0);

    await page.locator('tr[data-holding="FLAT30"] .holdings-menu > button').click();
    await page.getByRole('menuitem', { name: 'Update valuation' }).click();
    await page.getByLabel('Unit price in PLN').fill('1 234,5');
    await page.getByRole('button', { name: 'Save valuation' }).click();
    await expect.poll(async () => (await papers()).find((row) => row.ticker === 'FLAT30')?.currentPrice).toBe('1234.5');
    await setup.context.close();
  });
});
