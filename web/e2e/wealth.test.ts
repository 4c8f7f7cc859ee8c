// The wealth pages in chromium over the browser's vault and the stand-in: a
// rented item's monthly cost outside net worth, a same-date valuation that
// replaces the day's value, and the balance sheet that counts the result.

import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { pickDate } from './support/datePicker';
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

describe('wealth pages', () => {
  it.each<Mode>(['PRIVATE', 'CLOUD'])('%s: a rented item costs 100 EUR a month outside net worth; a same-date valuation replaces the value', async (mode) => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `wealth-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    // A workspace with an account is ready; its pages open.
    const portfolio = await setup.data('POST', '/portfolios', { name: 'Main' });
    await setup.data('POST', '/accounts', { portfolioId: portfolio.id, name: 'Bank', kind: 'BALANCE', supportedCurrencies: ['PLN'] });
    const day = '2026-11-02';
    const asset = { type: 'VEHICLE', currency: 'PLN', ownershipPercent: '100', liquidity: 'LOW', ownerName: 'Ala' };
    await setup.data('POST', '/wealth-assets', { ...asset, name: 'Car', holdingType: 'OWNED', valuationDate: day, value: '50000' });
    await setup.data('POST', '/wealth-assets', { ...asset, name: 'Flat in Lisbon', type: 'OTHER', customType: 'Flat', currency: 'EUR', holdingType: 'RENTED', recurringCost: '1200', costFrequency: 'YEARLY' });

    await page.goto(`${standIn.url}/wealth-assets`);
    const rented = page.getByRole('article', { name: 'Flat in Lisbon' });
    await expect.poll(() => rented.getByTestId('monthly-cost').innerText()).toBe('100.00 EUR / month');
    expect(await page.getByRole('region', { name: 'In net worth' }).getByText('Flat in Lisbon').count()).toBe(0);

    await page.getByRole('article', { name: 'Car' }).getByRole('button', { name: /Valuation history \(1\)/ }).click();
    const dialog = page.getByRole('dialog');
    expect(await dialog.getByTestId('valuations').getByRole('button', { name: 'Remove' }).isDisabled()).toBe(true);
    await pickDate(dialog.getByRole('textbox', { name: 'Valuation date' }), day);
    await dialog.getByLabel('Value', { exact: true }).fill('45000');
    await dialog.getByRole('button', { name: 'Add valuation' }).click();
    const stored = async () => ((await setup.data('GET', '/wealth-assets')).assets as Array<{ name: string; valuations: Array<{ effectiveDate: string; value: string }> }>).find((a) => a.name === 'Car')!.valuations.map((v) => `${v.effectiveDate} ${v.value}`);
    await expect.poll(stored).toEqual([`${day} 45000`]);

    await page.goto(`${standIn.url}/net-worth`);
    await expect.poll(() => page.getByTestId('net-worth-equation').innerText()).toBe('Total assets 45,000.00 PLN − Liabilities 0.00 PLN');
    await setup.context.close();
  });
});
