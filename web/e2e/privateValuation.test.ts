// Private valuations of user-defined instruments on the assets page, in
// chromium on a PRIVATE and a CLOUD workspace: the age badges, and a price
// typed the Polish way saved as a number; the bounded re-reading of a position without a
// price; and the notice of a listing held in a currency the reference data does not know.

import { describe, expect, it } from 'vitest';
import type { Mode } from './support/workspacePage';
import { workspaceBrowser } from './support/workspaceBrowser';

const env = workspaceBrowser();

const daysAgo = (days: number) => {
  const date = new Date();
  date.setDate(date.getDate() - days);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
};

describe('private valuations', () => {
  it.each<Mode>(['PRIVATE', 'CLOUD'])('%s: 30, 31 and 61 days old show no badge, the 30-day and the 60-day badge; "1 234,5" is saved as 1234.5', async (mode) => {
    const setup = await env.setUp(mode, `valuation-${mode.toLowerCase()}@example.com`);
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

    await page.goto(`${env.standIn.url}/papers/assets`);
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

  it('CLOUD: a position without a price is read again six times, then no more', async () => {
    const setup = await env.setUp('CLOUD', 'retry-cloud@example.com');
    const { page } = setup;
    const portfolio = await setup.data('POST', '/portfolios', { name: 'Main' });
    const account = await setup.data('POST', '/accounts', { portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], liquidity: 'HIGH' });
    const row = {
      kind: 'PAPER', instrumentId: 'NYSE:NOPRICE:USD', accountId: account.id, account: 'Broker', portfolioId: portfolio.id, portfolio: 'Main', ticker: 'NOPRICE', exchangeCode: 'NYSE',
      name: 'No price yet', assetClass: 'Equity', currency: 'USD', quantity: '3', averagePurchasePrice: '10', costBase: '120', currentPrice: null, currentValueBase: null, valuationQuality: 'UNAVAILABLE',
    };
    let reads = 0;
    await page.route('**/api/v1/papers', (route) => {
      reads += 1;
      return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ data: { baseCurrency: 'PLN', rows: [row] } }) });
    });
    await page.clock.install();
    await page.goto(`${env.standIn.url}/papers/assets`);
    await expect.poll(() => page.locator('tr[data-holding="NOPRICE"]').count()).toBe(1);
    const first = reads;
    // 2 + 4 + 8 + 16 + 30 + 30 seconds of retries, then a long quiet stretch.
    for (let step = 0; step < 12; step += 1) {
      await page.clock.runFor(30_000);
      await expect.poll(() => page.locator('tr[data-holding="NOPRICE"]').count()).toBe(1);
    }
    expect(reads - first).toBe(6);
    await setup.context.close();
  });

  it.each<Mode>(['PRIVATE', 'CLOUD'])('%s: a listing the reference data knows only in another currency is flagged on its row and on the page', async (mode) => {
    const setup = await env.setUp(mode, `listing-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const portfolio = await setup.data('POST', '/portfolios', { name: 'Main' });
    const account = await setup.data('POST', '/accounts', { portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], liquidity: 'HIGH' });
    await setup.data('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: '2025-01-02T09:00:00.000Z', currency: 'PLN', amount: '10000' });
    const buy = { accountId: account.id, type: 'BUY', occurredAt: '2025-01-05T10:00:00.000Z', currency: 'PLN', instrumentCurrency: 'PLN', quantity: '2', unitPrice: '100', commission: '0' };
    await setup.data('POST', '/transactions', { ...buy, ticker: 'PKO', exchangeCode: 'WSE' });
    await setup.data('POST', '/transactions', { ...buy, ticker: 'CDR', exchangeCode: 'WSE' });
    // The reference data has since moved one listing to another currency (new transactions in PLN are refused for such a listing).
    await page.route('**/api/v1/market-reference/instrument-status?**', async (route) => {
      const query = new URL(route.request().url()).searchParams;
      if (query.get('ticker') !== 'CDR') return route.continue();
      const body = { publicKey: 'WSE:CDR:PLN', exchangeCode: 'WSE', ticker: 'CDR', requestedCurrency: 'PLN', state: 'REVIEW_REQUIRED', code: 'CURRENCY_MISMATCH', observedCurrencies: ['EUR'] };
      return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ data: body }) });
    });

    await page.goto(`${env.standIn.url}/papers/assets`);
    await expect.poll(() => page.locator('[data-listing-issue]').evaluateAll((notices) => notices.map((n) => n.getAttribute('data-listing-issue')))).toEqual(['WSE:CDR:PLN']);
    // An editor's row carries the mark that opens the settlement-currency correction.
    await page.locator('button[data-listing-issue="WSE:CDR:PLN"]').click();
    await expect.poll(() => page.getByRole('dialog').count()).toBe(1);
    expect(await page.getByText('Some instruments have market data issues.', { exact: false }).count()).toBe(1);
    await setup.context.close();
  });
});
