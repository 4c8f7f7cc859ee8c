// The console's external data statistics in the browser: a failing source
// seen through "Fetch EOD" in the ledger, the minute error log and the EOD
// coverage, and the historical EOD recovery round trip.

import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Locator } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { manualRows, prepare } from '../../scripts/eod-history-prepare.mjs';
import { launchBrowser } from './support/browser';
import { startStandIn, type RunningStandIn } from './support/standIn';
import { setUp, type Setup } from './support/workspacePage';

let standIn: RunningStandIn;
let browser: Browser;
let admin: Setup;

const faults = () => join(standIn.dataDir, 'data', 'test-market-faults.json');
const failing = (...keys: string[]) => writeFileSync(faults(), JSON.stringify({ failingListings: keys }));

beforeAll(async () => {
  [standIn, browser] = await Promise.all([startStandIn(['--admin-email', 'chief@example.com', '--test-market-faults']), launchBrowser()]);
  // The sources fail for both listings from the start, so nothing of them is delivered.
  failing('WSE:PKO:PLN', 'WSE:KGH:PLN');
  admin = await setUp(standIn, browser, '', 'CLOUD', 'chief@example.com', 'PLN', true);
  const portfolio = await admin.data('POST', '/portfolios', { name: 'Main' });
  const account = await admin.data('POST', '/accounts', { portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], liquidity: 'HIGH' });
  await admin.data('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: '2026-11-02T08:00:00.000Z', currency: 'PLN', amount: '9000' });
  for (const [ticker, name] of [['PKO', 'PKO Bank Polski'], ['KGH', 'KGHM']]) {
    await admin.data('POST', '/transactions', {
      accountId: account.id, type: 'BUY', occurredAt: '2026-11-03T10:00:00.000Z', currency: 'PLN', instrumentCurrency: 'PLN', exchangeCode: 'WSE', ticker,
      instrumentName: name, quantity: '10', unitPrice: '50', commission: '0', tradeFxRate: '1', fxRateToBase: '1',
    });
  }
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

/** Opens the error logs of the failing minutes one by one until one lists the attempt. */
async function minuteListing(minutes: Locator, attemptId: string): Promise<boolean> {
  const page = admin.page;
  const count = await minutes.count();
  for (let i = 0; i < count; i += 1) {
    await minutes.nth(i).click();
    const log = page.getByRole('region', { name: 'External request error log' });
    await log.waitFor();
    if ((await log.locator(`li[data-attempt-id="${attemptId}"]`).count()) === 1) return true;
    await log.getByRole('button', { name: 'Close error log' }).click();
  }
  return false;
}

describe('external data console', () => {
  it('"Fetch EOD" for a failing held listing leaves a failed WORKER attempt, a failed minute and a row requiring attention; with the switch off it ends READY and healthy', async () => {
    const { page } = admin;
    await page.goto(`${standIn.url}/admin`);
    await page.waitForURL(/\/admin\/external-data\/market-quotes-eod$/);
    const row = page.locator('.ext-coverage-table tbody tr[data-key="WSE:PKO:PLN"]');
    await row.getByRole('button', { name: 'Fetch EOD' }).click();

    // The refresh's own attempt (a valuation-history run of the workspace may have asked the source too).
    const attempt = page.locator('.ext-ledger tbody tr[data-origin="WORKER"][data-status="FAILED"]', { hasText: 'WSE:PKO:PLN' }).filter({ hasText: 'GET market-data' }).filter({ hasText: /refresh(?!-)/ });
    await expect.poll(() => attempt.count()).toBe(1);
    expect(await attempt.textContent()).toContain('The market data source did not deliver prices for this listing.');
    const attemptId = (await attempt.getAttribute('data-attempt-id'))!;
    expect(await minuteListing(page.locator('.ext-minutes button', { hasText: 'failed · view' }), attemptId)).toBe(true);
    await expect.poll(() => row.getAttribute('data-attention')).toBe('true');
    expect(await page.getByRole('status').filter({ hasText: 'Instruments requiring attention' }).textContent()).toContain('PKO');

    failing('WSE:KGH:PLN');
    await row.getByRole('button', { name: 'Fetch EOD' }).click();
    await expect.poll(() => row.locator('.ext-status').getAttribute('data-status')).toBe('READY');
    await expect.poll(() => row.getAttribute('data-attention')).toBe('false');
    expect(await row.locator('.ext-problem').textContent()).toBe('healthy');
    expect(await page.locator('.ext-ledger tbody tr[data-origin="WORKER"][data-status="SUCCEEDED"]', { hasText: 'WSE:PKO:PLN' }).filter({ hasText: 'GET market-data' }).filter({ hasText: /refresh(?!-)/ }).count()).toBe(1);
  });

  it('EOD recovery: the demand holds the failing listing’s gaps; prepared observations are previewed, imported and answered by the EOD series', async () => {
    const { page } = admin;
    await page.goto(`${standIn.url}/admin/external-data/market-quotes-eod`);
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Download EOD demand' }).click()]);
    expect(download.suggestedFilename()).toBe('tallowmere-eod-history-demand.json');
    const demand = JSON.parse(readFileSync((await download.path())!, 'utf8')) as { items: Array<{ identityKey: string; missingDates: string[] }> };
    expect(demand.items.map((i) => i.identityKey)).toEqual(['WSE:KGH:PLN']);
    const missing = demand.items[0]!.missingDates;
    expect(missing[0]).toBe('2026-11-03');
    const sessions = demand.items.reduce((n, i) => n + i.missingDates.length, 0);
    expect(await page.getByTestId('eod-demand-summary').textContent()).toBe(`1 instruments, ${sessions} missing sessions`);

    // Observations written by hand, prepared as the page's step 2 says: a session outside the demand is left out.
    const prices = ['51.25', '52.5', '49.75'];
    const manual = [
      'identityKey,date,price,source,quality',
      ...missing.slice(0, 3).map((date, i) => `WSE:KGH:PLN,${date},${prices[i]},BROKER_STATEMENT,${i === 2 ? 'ESTIMATED' : 'VERIFIED'}`),
      'WSE:KGH:PLN,2026-11-01,50,BROKER_STATEMENT,VERIFIED',
    ].join('\n');
    const prepared = prepare(demand, manualRows(manual));
    expect([prepared.file.observations.length, prepared.outside]).toEqual([3, 1]);
    await page.getByLabel('Prepared JSON file').setInputFiles({ name: 'observations.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(prepared.file)) });
    await page.getByText('3 ready to import').waitFor();
    await page.getByRole('button', { name: 'Import observations' }).click();
    await page.locator('.ext-result', { hasText: 'Imported 3 EOD observations.' }).waitFor();

    const query = new URLSearchParams({ exchangeCode: 'WSE', ticker: 'KGH', currency: 'PLN', from: missing[0]!, to: missing[2]! });
    const series = await (await fetch(`${standIn.url}/api/v1/market-reference/eod?${query}`)).json();
    expect(series.data.points.map((p: Record<string, string>) => [p.effectiveDate, p.price, p.quality])).toEqual(
      missing.slice(0, 3).map((date, i) => [date, prices[i], i === 2 ? 'ESTIMATED' : 'VERIFIED']),
    );
  });
});
