// The assets page of a PRIVATE workspace in chromium: a change to the ledger
// queues the valuation history update, "Recalculate now" starts it, and the
// notice goes once the history is current again.

import { describe, expect, it } from 'vitest';
import { workspaceBrowser } from './support/workspaceBrowser';

const env = workspaceBrowser();

describe('assets page history notice', () => {
  it('queues the history after a deposit and a purchase, marks the purchased asset, and recalculates on request', async () => {
    const setup = await env.setUp('PRIVATE', 'assets-recalc@example.com');
    const { page } = setup;
    const portfolio = await setup.data('POST', '/portfolios', { name: 'Main' });
    const account = await setup.data('POST', '/accounts', { portfolioId: portfolio.id, kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], liquidity: 'HIGH', name: 'Broker' });
    await setup.data('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: '2026-02-02T08:00:00.000Z', currency: 'PLN', amount: '1000' });
    await setup.data('POST', '/transactions', { accountId: account.id, type: 'BUY', occurredAt: '2026-02-03T10:00:00.000Z', currency: 'PLN', ticker: 'FLAT', exchangeCode: 'CUSTOM', instrumentCurrency: 'PLN', instrumentName: 'Flat', quantity: '1', unitPrice: '500', commission: '0' });

    await page.goto(`${env.standIn.url}/papers/assets`);
    const notice = page.locator('.recalc-banner');
    await expect.poll(() => notice.innerText()).toContain('History update queued');
    // The bought asset carries the marker of a change waiting for the history.
    const marker = page.locator('tr[data-holding="FLAT"] .recalc-marker');
    expect(await marker.getAttribute('title')).toBe('A change to this asset waits for the valuation history update from 2 Feb 2026. Values in this table are already current.');
    // The position page of that asset shows the same notice.
    await page.goto(`${env.standIn.url}/papers/instrument/${encodeURIComponent('CUSTOM:FLAT:PLN')}`);
    await expect.poll(() => page.locator('.recalc-banner').innerText()).toContain('History update queued');
    await page.goto(`${env.standIn.url}/papers/assets`);
    await page.getByRole('button', { name: 'Recalculate now' }).click();
    await expect.poll(() => notice.count()).toBe(0);
    await expect.poll(() => marker.count()).toBe(0);
    expect(await setup.data('GET', '/papers').then((answer: { historyRecalculation: unknown }) => answer.historyRecalculation)).toBeNull();
    await setup.context.close();
  });
});
