// The instrument position page in chromium on a PRIVATE and a CLOUD
// workspace: the account filter narrows the details request and the share of
// portfolio, and a foreign return target never leaves the application.

import { describe, expect, it } from 'vitest';
import type { Mode } from './support/workspacePage';
import { workspaceBrowser } from './support/workspaceBrowser';

const env = workspaceBrowser();

describe('instrument position and assets pages', () => {
  it.each<Mode>(['PRIVATE', 'CLOUD'])('%s: the account filter scopes the details and the share; returnTo=//evil.example leads to the assets page; the assets views merge, split and map holdings', async (mode) => {
    const setup = await env.setUp(mode, `position-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const portfolio = await setup.data('POST', '/portfolios', { name: 'Main' });
    const investment = { portfolioId: portfolio.id, kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], liquidity: 'HIGH' };
    const alpha = await setup.data('POST', '/accounts', { ...investment, name: 'Alpha' });
    const beta = await setup.data('POST', '/accounts', { ...investment, name: 'Beta' });
    const buy = { type: 'BUY', currency: 'PLN', ticker: 'ABC', exchangeCode: 'WSE', instrumentCurrency: 'PLN', commission: '0' };
    for (const account of [alpha, beta]) await setup.data('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: '2026-01-02T09:00:00.000Z', currency: 'PLN', amount: '5000' });
    await setup.data('POST', '/transactions', { ...buy, accountId: alpha.id, occurredAt: '2026-01-05T10:00:00.000Z', quantity: '10', unitPrice: '50' });
    await setup.data('POST', '/transactions', { ...buy, accountId: beta.id, occurredAt: '2026-01-05T11:00:00.000Z', quantity: '5', unitPrice: '52' });
    await setup.data('POST', '/transactions', { ...buy, accountId: beta.id, occurredAt: '2026-01-06T10:00:00.000Z', quantity: '3', unitPrice: '54' });
    const rows = (await setup.data('GET', '/papers')).rows as Array<{ kind: string; accountId: string; instrumentId: string | null; currentValueBase: string | null }>;
    const instrumentId = rows.find((row) => row.kind === 'PAPER')!.instrumentId!;

    const detailRequests: string[] = [];
    setup.context.on('request', (request) => {
      const url = new URL(request.url());
      if (decodeURIComponent(url.pathname).endsWith(`/papers/${instrumentId}/details`)) detailRequests.push(url.search);
    });
    await page.goto(`${env.standIn.url}/papers/instrument/${encodeURIComponent(instrumentId)}?accountId=${alpha.id}&returnTo=${encodeURIComponent('//evil.example')}`);
    // Only the filtered account's lot is listed: the details were read for that account alone.
    await expect.poll(() => page.locator('tr[data-lot-group]').count()).toBe(1);
    expect(await page.locator('tr[data-lot-group]').innerText()).toContain('Alpha');
    if (mode === 'CLOUD') expect(new Set(detailRequests)).toEqual(new Set([`?accountIds=${alpha.id}`]));

    const own = rows.filter((row) => row.accountId === alpha.id);
    const total = own.reduce((sum, row) => sum + Number(row.currentValueBase ?? 0), 0);
    const position = Number(own.find((row) => row.kind === 'PAPER')!.currentValueBase ?? 0);
    const share = total > 0 ? `${((position / total) * 100).toFixed(1)}%` : '—';
    expect(await page.locator('.rd-kpi', { hasText: 'Share of portfolio' }).locator('.rd-kpi-value').innerText()).toBe(share);

    expect(await page.getByRole('link', { name: 'Back to assets' }).getAttribute('href')).toBe('/papers/papers');

    // Without the filter both accounts are listed and the purchases of one day form one group.
    await page.getByRole('button', { name: 'Clear filters' }).click();
    await expect.poll(() => page.locator('tr[data-lot-group]').count()).toBe(2);
    expect(await page.locator('tr[data-lot-group="day:2026-01-05"]').innerText()).toMatch(/Alpha, Beta|Beta, Alpha/);

    // The assets page merges the two accounts' units into one row; by account keeps them apart.
    await page.goto(`${env.standIn.url}/papers?tab=account-papers`);
    await page.waitForURL(/\/papers\/by-account$/);
    await expect.poll(() => page.locator('.holdings-table tbody tr[data-holding="ABC"]').count()).toBe(2);
    await page.getByRole('tab', { name: 'Assets' }).or(page.getByRole('link', { name: 'Assets', exact: true })).first().click();
    await page.waitForURL(/\/papers\/assets$/);
    await expect.poll(() => page.locator('.holdings-table tbody tr[data-holding="ABC"]').count()).toBe(1);
    expect(await page.locator('.holdings-table tbody tr[data-holding="ABC"]').innerText()).toContain('51.22 PLN');
    await page.goto(`${env.standIn.url}/papers/account-usage`);
    await expect.poll(() => page.locator('.holdings-usage tr[data-holding="ABC"] td[data-used="yes"]').count()).toBe(2);
    await setup.context.close();
  });
});
