// The ETF analysis in chromium, on a PRIVATE workspace (browser vault) and a
// CLOUD one (stand-in): once the valuation history is built, the look-through
// shows the held fund's exposures, and the returns list its calendar years.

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

describe('ETF analysis', () => {
  it.each<Mode>(['PRIVATE', 'CLOUD'])('%s: the look-through of a held fund and its annual returns', async (mode) => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `etf-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const portfolio = await setup.data('POST', '/portfolios', { name: 'Main' });
    const account = await setup.data('POST', '/accounts', { portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN', 'USD'], liquidity: 'HIGH' });
    await setup.data('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: '2026-01-02T09:00:00.000Z', currency: 'USD', amount: '5000' });
    await setup.data('POST', '/transactions', { accountId: account.id, type: 'BUY', occurredAt: '2026-01-05T10:00:00.000Z', currency: 'USD', ticker: 'CSPX', exchangeCode: 'LON', instrumentCurrency: 'USD', instrumentName: 'iShares Core S&P 500 UCITS ETF USD (Acc)', quantity: '2', unitPrice: '500', commission: '0' });

    // The look-through is calculated together with the valuation history.
    await page.goto('about:blank');
    await setup.data('POST', '/account-history/recalculate', {});
    await expect
      .poll(async () => {
        const answer = await setup.data('GET', '/account-history');
        return answer.recalculation?.state === 'READY' && answer.rows.length > 0;
      })
      .toBe(true);

    await page.goto(`${standIn.url}/etf-analysis`);
    await page.waitForURL((url) => url.pathname === '/etf-analysis/structure');
    await expect.poll(() => page.locator('[data-card="countries"] li').count()).toBeGreaterThan(0);
    expect(await page.getByTestId('etf-funds').locator('tr[data-ticker="CSPX"]').textContent()).toContain('iShares Core S&P 500');

    await page.getByRole('link', { name: 'ETF returns' }).click();
    await expect.poll(() => page.getByTestId('etf-returns').locator('tr[data-ticker="CSPX"] td.history-return-cell').count()).toBeGreaterThan(5);
    await setup.context.close();
  });
});
