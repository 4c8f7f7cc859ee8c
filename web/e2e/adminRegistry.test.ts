// The console's instrument registry and ETF compositions in the browser:
// a bulk switch with one failing save; a fetch that lowers the navigation's
// badge, and a manual ETF profile that the workspace's look-through reads
// after its refresh.

import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call } from './support/api';
import { launchBrowser } from './support/browser';
import { startStandIn, type RunningStandIn } from './support/standIn';
import { setUp, type Setup } from './support/workspacePage';

let standIn: RunningStandIn;
let browser: Browser;
let admin: Setup;

const listing = (ticker: string) => ({ exchangeCode: 'NASDAQ', ticker, currency: 'USD' });
const idOf = (l: { exchangeCode: string; ticker: string; currency: string }) =>
  `lst_${Buffer.from(JSON.stringify([l.exchangeCode, l.ticker, l.currency, 'STANDARD']), 'utf8').toString('base64url')}`;

beforeAll(async () => {
  [standIn, browser] = await Promise.all([startStandIn(['--admin-email', 'chief@example.com']), launchBrowser()]);
  admin = await setUp(standIn, browser, '', 'CLOUD', 'chief@example.com', 'PLN', true);
  for (const ticker of ['AAPL', 'MSFT', 'NVDA']) {
    const response = await fetch(`${standIn.url}/api/v1/market-reference/quote?${new URLSearchParams({ ...listing(ticker), category: 'STANDARD' })}`);
    expect(response.status).toBe(200);
  }
  const portfolio = await admin.data('POST', '/portfolios', { name: 'Main' });
  const account = await admin.data('POST', '/accounts', { portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN', 'USD'], liquidity: 'HIGH' });
  await admin.data('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: '2026-01-02T09:00:00.000Z', currency: 'USD', amount: '5000' });
  await admin.data('POST', '/transactions', {
    accountId: account.id, type: 'BUY', occurredAt: '2026-01-05T10:00:00.000Z', currency: 'USD', ticker: 'CSPX', exchangeCode: 'LON', instrumentCurrency: 'USD',
    instrumentName: 'iShares Core S&P 500 UCITS ETF USD (Acc)', quantity: '2', unitPrice: '500', commission: '0',
  });
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

const registry = async () => (await call(standIn.url, 'GET', '/admin/instruments', undefined, admin.token)) as Array<{ ticker: string; syncEnabled: boolean }>;

describe('instrument registry', () => {
  it('disabling three listings while one save fails keeps that one in the dialog and selected; the others are disabled', async () => {
    const { page } = admin;
    const failing = encodeURIComponent(idOf(listing('MSFT')));
    await page.route(`**/api/v1/admin/instruments/${failing}/sync`, (route) =>
      route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ error: { code: 'INTERNAL', message: 'Storage unavailable.' } }) }),
    );
    await page.goto(`${standIn.url}/admin/external-data/instruments`);
    const table = page.getByRole('table', { name: 'Instruments' });
    await table.locator('tbody tr').first().waitFor();
    for (const ticker of ['AAPL', 'MSFT', 'NVDA']) await page.getByLabel(`Select NASDAQ:${ticker}`).check();
    await page.getByRole('button', { name: 'Disable selected' }).click();

    const dialog = page.getByRole('dialog');
    const submit = dialog.getByRole('button', { name: 'Disable synchronization' });
    await dialog.getByLabel('Reason').fill('  abcd   ');
    expect(await submit.isDisabled()).toBe(true);
    await dialog.getByLabel('Reason').fill('Wrong listing mapping');
    await submit.click();

    await expect.poll(() => dialog.locator('li').evaluateAll((items) => items.map((li) => li.textContent ?? ''))).toEqual([expect.stringContaining('NASDAQ:MSFT')]);
    expect(await dialog.textContent()).toContain('Could not save 1 instrument(s).');
    const states = Object.fromEntries((await registry()).map((l) => [l.ticker, l.syncEnabled]));
    expect(states).toMatchObject({ AAPL: false, MSFT: true, NVDA: false });
    await page.unroute(`**/api/v1/admin/instruments/${failing}/sync`);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    expect(await page.getByLabel('Select NASDAQ:MSFT').isChecked()).toBe(true);
    expect(await page.getByText('Selected: 1').count()).toBe(1);
  });
});

describe('ETF compositions', () => {
  it('a fetch lowers the pending count; a manual profile saved for a held fund is what the look-through reads after its refresh', async () => {
    const { page } = admin;
    const pending = async () => (await call(standIn.url, 'GET', '/admin/external-data/etf-compositions/pending-count', undefined, admin.token)).count as number;
    await page.goto(`${standIn.url}/admin/etfs`);
    await page.waitForURL((url) => url.pathname === '/admin/external-data/etf-compositions');
    const row = page.locator('.etf-table tr[data-ticker="CSPX"]');
    await expect.poll(() => row.getAttribute('data-status')).toBe('MISSING');
    expect(await pending()).toBe(1);
    // The navigation's admin entry carries the number of funds awaiting a profile.
    const badge = page.locator('a[href="/admin"] .nav-badge');
    await expect.poll(() => badge.textContent()).toBe('1');
    await page.getByRole('button', { name: 'Select all (1)' }).click();
    await page.getByRole('button', { name: 'Fetch selected (1)' }).click();
    await expect.poll(() => row.getAttribute('data-status')).toBe('HEALTHY');
    expect(await pending()).toBe(0);
    await expect.poll(() => badge.count()).toBe(0);
    expect(await page.getByTestId('etf-queue-count').textContent()).toBe('0 selected');
    // The fetch is in the section's request ledger, as the section reads it anew.
    await page.reload();
    await expect.poll(() => page.locator('.ext-ledger tbody tr', { hasText: 'LON:CSPX:USD' }).count()).toBeGreaterThan(0);

    await row.getByRole('button', { name: 'Edit' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('TER (%)').fill('0.07');
    await dialog.getByLabel('Countries').fill('Testland | 80\nOtherland 20');
    await dialog.getByRole('button', { name: 'Save ETF profile' }).click();
    await dialog.getByText('Countries, line 2: use “Name | percentage”.').waitFor();
    await dialog.getByLabel('Countries').fill('Testland | 80\nOtherland | 20');
    await dialog.getByLabel('Holdings').fill(' | Cash | 1.5\nAAPL | Apple Inc. | 6.2');
    await dialog.getByRole('button', { name: 'Save ETF profile' }).click();
    await expect.poll(() => row.textContent()).toContain('LON · iShares Core S&P 500 UCITS ETF USD (Acc) · Manual');
    expect(await row.textContent()).toContain('0.07%');

    await admin.data('POST', '/etf-look-through/refresh', {});
    await expect
      .poll(async () => JSON.stringify(await admin.data('GET', '/etf-look-through')))
      .toContain('Testland');
  });
});
