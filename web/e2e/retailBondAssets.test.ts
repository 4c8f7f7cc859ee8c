// Retail bonds on the assets page in chromium, on a PRIVATE workspace (the
// browser's vault) and a CLOUD one (the stand-in): a bond bought moments ago
// shows its dates, rate and payout on its tab, and the table views count it in
// a total equal to net worth's assets, as one row leading to the tab.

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

const plain = (text: string | null) => (text ?? '').replace(/\s/g, ' ');

describe.each<Mode>(['PRIVATE', 'CLOUD'])('retail bonds on the assets page (%s)', (mode) => {
  it('the tab shows the bond\'s terms at once, and the assets total equals net worth\'s assets', async () => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `bond-assets-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const portfolio = await setup.data('POST', '/portfolios', { name: 'Main' });
    const account = await setup.data('POST', '/accounts', { portfolioId: portfolio.id, name: 'Bonds', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'] });
    await setup.data('POST', '/transactions', { type: 'DEPOSIT', accountId: account.id, amount: '20000', currency: 'PLN', fxRateToBase: '1', occurredAt: '2025-01-02T12:00:00.000Z' });
    await setup.data('POST', '/transactions', { type: 'BUY', accountId: account.id, retailBondType: 'EDO', quantity: '100', currency: 'PLN', fxRateToBase: '1', occurredAt: '2025-03-04T12:00:00.000Z' });

    await page.goto(`${standIn.url}/papers/retail-bonds`);
    const row = page.locator('tr[data-series="EDO0335"]');
    await expect.poll(async () => plain(await row.textContent())).toContain('Capitalized until maturity');
    const text = plain(await row.textContent());
    for (const shown of ['04/03/2025', 'until 04/03/2035', '6.05%', 'nominal PLN 100.00']) expect(text).toContain(shown);
    expect(plain(await page.locator('.retail-bond-figures').textContent())).not.toContain('Accrued interestPLN 0.00');

    const assets = Number((await setup.data('GET', '/net-worth')).totals.assetsBase);
    expect(assets).toBeGreaterThan(20000);
    await page.goto(`${standIn.url}/papers/assets`);
    const total = assets.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
    await expect.poll(() => page.locator('.rd-kpi-hero .rd-kpi-amount').textContent()).toBe(total);
    const bonds = page.locator('tr[data-holding="Retail Treasury bonds"]');
    expect(plain(await bonds.textContent())).toContain('1 series');
    await bonds.getByRole('link', { name: 'Retail Treasury bonds' }).click();
    await page.waitForURL((url) => url.pathname === '/papers/retail-bonds');
    await setup.context.close();
  });
});
