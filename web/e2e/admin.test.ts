// The administration console in the browser: the users page's counts, the
// environment features page, and a feature switched off leaving the
// navigation of the open page.

import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { registerAccount } from './support/api';
import { launchBrowser } from './support/browser';
import { startStandIn, type RunningStandIn } from './support/standIn';
import { setUp, type Setup } from './support/workspacePage';

let standIn: RunningStandIn;
let browser: Browser;
let admin: Setup;

beforeAll(async () => {
  [standIn, browser] = await Promise.all([startStandIn(['--admin-email', 'chief@example.com', '--test-market-faults']), launchBrowser()]);
  await registerAccount(standIn.url, 'anna@example.com', 'Anna Nowak');
  await registerAccount(standIn.url, 'bart@example.com', 'Bart');
  admin = await setUp(standIn, browser, '', 'CLOUD', 'chief@example.com', 'PLN', true);
  const portfolio = await admin.data('POST', '/portfolios', { name: 'Main' });
  const account = await admin.data('POST', '/accounts', { portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], liquidity: 'HIGH' });
  await admin.data('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: '2026-11-02T08:00:00.000Z', currency: 'PLN', amount: '5000' });
  await admin.data('POST', '/transactions', {
    accountId: account.id, type: 'BUY', occurredAt: '2026-11-03T10:00:00.000Z', currency: 'PLN', instrumentCurrency: 'PLN', exchangeCode: 'WSE', ticker: 'CDR',
    instrumentName: 'CD Projekt', quantity: '5', unitPrice: '200', commission: '0', tradeFxRate: '1', fxRateToBase: '1',
  });
});

const faults = () => join(standIn.dataDir, 'data', 'test-market-faults.json');

/** The worker log's rows once refreshed, as their statuses, newest first. */
async function runStatuses(page: Page): Promise<string[]> {
  await page.getByRole('button', { name: 'Refresh', exact: true }).click();
  await page.getByRole('button', { name: 'Refresh', exact: true }).waitFor();
  return page.locator('.worker-log-table tbody tr').evaluateAll((rows) => rows.map((row) => row.getAttribute('data-status') ?? ''));
}

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

describe('administration console', () => {
  it('"Run now" adds a run whose details show its log; a failing listing fails the run, "Restart" adds one, the issue is ignored and reopened', async () => {
    const { page } = admin;
    await page.goto(`${standIn.url}/worker-log`);
    await page.getByText('No worker runs yet.').waitFor();
    await page.getByRole('region', { name: 'Run worker manually' }).getByRole('button', { name: 'Run now' }).click();
    await expect.poll(() => runStatuses(page)).toEqual(['COMPLETED']);
    // The runs table offers column settings and freezing its leading columns.
    const table = page.locator('table.worker-log-table');
    expect(await table.locator('thead th').allTextContents()).toEqual(['Worker process', 'Started', 'Status', 'Progress', 'First log line', 'Actions']);
    expect(await page.getByRole('button', { name: /Manage columns/ }).textContent()).toMatch(/^Manage columns: 6 of 6 visible$/);
    await page.getByText('Freeze columns', { exact: true }).click();
    await expect.poll(() => table.getAttribute('class')).toMatch(/\bfreeze-columns-\d\b/);
    await page.locator('.worker-log-table tbody tr').first().getByRole('button', { name: 'Details' }).click();
    const log = page.getByRole('region', { name: 'Full worker log' });
    await expect.poll(() => log.textContent()).toMatch(/\] INFO: Progress \d+\/\d+ days/);
    expect(await log.textContent()).toContain('INFO: Valuation history of 1 accounts and 1 instruments.');
    await page.getByRole('button', { name: 'Back to runs' }).click();

    writeFileSync(faults(), JSON.stringify({ failingListings: ['WSE:CDR:PLN'] }));
    await page.getByRole('region', { name: 'Run worker manually' }).getByRole('button', { name: 'Run now' }).click();
    await expect.poll(() => runStatuses(page)).toEqual(['FAILED', 'COMPLETED']);
    await page.locator('.worker-log-table tbody tr[data-status="FAILED"]').getByRole('button', { name: 'Restart' }).click();
    await expect.poll(() => runStatuses(page)).toEqual(['FAILED', 'FAILED', 'COMPLETED']);
    rmSync(faults());

    await page.goto(`${standIn.url}/admin/workers`);
    await page.getByLabel('Problem status').selectOption('ALL');
    const issue = page.locator('.worker-issues tbody tr', { hasText: 'CDR' });
    await expect.poll(() => issue.getAttribute('data-status')).toBe('OPEN');
    // The problem is written by its code and listing, without the raw code.
    expect(await issue.locator('td').nth(1).textContent()).toBe('The market history of CDR (WSE) could not be prepared.');
    await issue.getByRole('button', { name: 'Ignore' }).click();
    await expect.poll(() => issue.getAttribute('data-status')).toBe('IGNORED');
    await issue.getByRole('button', { name: 'Reopen' }).click();
    await expect.poll(() => issue.getAttribute('data-status')).toBe('OPEN');
    expect(await page.locator('.worker-runs tbody tr[data-status="FAILED"]').count()).toBe(2);
    // The pipeline lists the queue's jobs as events and the published rebuild as a valuation generation.
    expect(await page.locator('.pipeline-events tbody tr').count()).toBe(3);
    expect(await page.locator('.pipeline-generations tbody tr').first().textContent()).toContain('Published');
  });

  it('quote browsers: a held listing’s EOD row has ten date columns from yesterday; "Fetch EOD" ends "Updated"; a cancelled full fetch sends nothing; older addresses redirect', async () => {
    const { page } = admin;
    await page.goto(`${standIn.url}/market-quotes`);
    await page.waitForURL(/\/market-quotes\/eod$/);
    const row = page.locator('.eod-matrix tbody tr[data-key="WSE:CDR:PLN"]');
    await row.waitFor();
    const dates = await page.locator('.eod-matrix thead th[data-date]').evaluateAll((cells) => cells.map((c) => c.getAttribute('data-date')));
    const yesterday = new Date(Date.now() - 86_400_000).toISOString().slice(0, 10);
    expect(dates.length).toBe(10);
    expect(dates[0]).toBe(yesterday);
    expect(await page.locator('.eod-matrix thead th[data-date]').first().textContent()).toContain('yesterday');
    expect(await row.locator('td.eod-price').count()).toBe(10);

    const sent: string[] = [];
    page.on('request', (request) => {
      if (request.method() === 'POST' && request.url().includes('/admin/quotes/')) sent.push(new URL(request.url()).pathname);
    });
    page.once('dialog', (dialog) => void dialog.dismiss());
    await row.getByRole('button', { name: 'Fetch full history again' }).click();
    await row.getByRole('button', { name: 'Fetch EOD' }).click();
    await expect.poll(() => row.locator('.eod-refresh').textContent()).toBe('Updated');
    expect(sent.map((p) => p.replace(/eod\/[^/]+\//, 'eod/ID/'))).toEqual(['/api/v1/admin/quotes/eod/ID/refresh']);

    await page.goto(`${standIn.url}/admin/quotes/fx`);
    await page.waitForURL(/\/market-quotes\/fx$/);
    await page.getByRole('heading', { name: 'Latest exchange rates' }).waitFor();
    // A current-quote read leaves its reading in the store the MQL browser lists.
    expect((await fetch(`${standIn.url}/api/v1/market-reference/quote?exchangeCode=WSE&ticker=CDR&currency=PLN`)).status).toBe(200);
    await page.goto(`${standIn.url}/admin/quotes/mql`);
    await page.waitForURL(/\/market-quotes\/mql$/);
    await page.locator('.mql-list tbody tr[data-key="WSE:CDR:PLN"]').waitFor();
    await page.goto(`${standIn.url}/admin/quotes/benchmarks`);
    await page.waitForURL(/\/market-quotes\/eod$/);

    expect((await fetch(`${standIn.url}/api/v1/market-reference/benchmark?code=INDEX:DAX&from=2026-01-01&to=2026-12-31`)).status).toBe(200);
    await page.goto(`${standIn.url}/market-quotes/benchmarks`);
    const dax = page.locator('.benchmark-list tbody tr[data-code="INDEX:DAX"]');
    await dax.waitFor();
    await dax.getByRole('button', { name: 'Reload full history' }).click();
    await expect.poll(async () => (await (await fetch(`${standIn.url}/api/v1/admin/quotes/benchmarks`, { headers: { Authorization: `Bearer ${admin.token}` } })).json()).data?.benchmarks?.[0]?.status).toBe('READY');
    await page.reload();
    await expect.poll(() => dax.getAttribute('data-status')).toBe('READY');
    await dax.getByRole('button', { name: /^View chart / }).click();
    const series = page.getByRole('dialog');
    await series.locator('svg.line-chart, svg[aria-label]').first().waitFor();
    await page.keyboard.press('Escape');
    await series.waitFor({ state: 'detached' });
  });

  it('quote details: "View chart" opens the history expanded until Escape; "View details" lists the history newest first and links back with the filters; older and exchange-rate addresses lead there', async () => {
    const { page } = admin;
    await page.goto(`${standIn.url}/market-quotes/eod?q=cdr`);
    const row = page.locator('.eod-matrix tbody tr[data-key="WSE:CDR:PLN"]');
    await row.getByRole('button', { name: 'View chart CDR' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.locator('svg[aria-label="CDR"]').waitFor();
    expect(await dialog.textContent()).toContain('Latest value');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    await row.getByRole('link', { name: 'View details CDR' }).click();
    await page.waitForURL(/\/market-quotes\/eod\/[^/?]+\?q=cdr$/);
    const detailPath = new URL(page.url()).pathname;
    await page.getByRole('heading', { name: 'WSE:CDR:PLN · CDPROJEKT' }).waitFor();
    const dates = await page.locator('.quote-history-table tbody tr').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-date') ?? ''));
    expect(dates.length).toBeGreaterThan(200);
    expect(dates).toEqual([...dates].sort().reverse());
    expect(await page.getByText(`${dates.length} records`).count()).toBe(1);
    expect(await page.getByRole('link', { name: '← Quotes EOD' }).getAttribute('href')).toBe('/market-quotes/eod?q=cdr');

    await page.goto(`${standIn.url}/admin/quotes/eod/${detailPath.split('/').pop()}`);
    await page.waitForURL((url) => url.pathname === detailPath);

    expect((await fetch(`${standIn.url}/api/v1/market-reference/fx?baseCurrency=PLN&quoteCurrency=EUR&from=2026-11-01&to=2026-11-30`)).status).toBe(200);
    await page.goto(`${standIn.url}/market-quotes/fx`);
    await page.getByRole('link', { name: 'View details EUR/PLN' }).click();
    await page.waitForURL(/\/market-quotes\/fx\/PLN\/EUR$/);
    await page.getByRole('heading', { name: 'EUR/PLN · 1 EUR in PLN' }).waitFor();
    expect(await page.locator('.quote-history-table tbody tr').first().textContent()).toMatch(/^.+1 EUR = \d+\.\d{2,6} PLN/);
    // Current-quote readings: the list's actions lead to the stored readings, newest first.
    expect((await fetch(`${standIn.url}/api/v1/market-reference/quote?exchangeCode=WSE&ticker=CDR&currency=PLN`)).status).toBe(200);
    await page.goto(`${standIn.url}/market-quotes/mql`);
    const reading = page.locator('.mql-list tbody tr[data-key="WSE:CDR:PLN"]');
    await reading.getByRole('button', { name: 'View chart CDR' }).click();
    await page.getByRole('dialog').locator('svg[aria-label="CDR"]').waitFor();
    expect(await page.getByRole('dialog').textContent()).toContain('Last reading');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await reading.getByRole('link', { name: 'View details CDR' }).click();
    await page.waitForURL(/\/market-quotes\/mql\/[^/?]+$/);
    await page.getByRole('heading', { name: 'WSE:CDR:PLN · CDPROJEKT' }).waitFor();
    expect(await page.locator('.quote-history-table tbody tr').count()).toBeGreaterThan(0);
    expect(await page.locator('.quote-history-table tbody tr').first().textContent()).toMatch(/\d+\.\d{2} PLN/);
    expect(await page.getByRole('link', { name: '← Quotes MQL' }).getAttribute('href')).toBe('/market-quotes/mql');
  });

  it('quote browsers: a confirmed delisting has its own view; a failing listing’s current quote shows its next attempt and retry', async () => {
    const { page } = admin;
    expect((await fetch(`${standIn.url}/api/v1/market-reference/eod?exchangeCode=WSE&ticker=CIE&currency=PLN&from=2024-01-01&to=2024-12-31`)).status).toBe(200);
    await page.goto(`${standIn.url}/market-quotes/eod`);
    await page.locator('.eod-matrix tbody tr[data-key="WSE:CDR:PLN"]').waitFor();
    // At 1440 px the ten day columns scroll inside the matrix's box; the page itself keeps its width.
    await page.setViewportSize({ width: 1440, height: 900 });
    const widths = await page.locator('.eod-matrix').evaluate((table) => {
      const box = table.parentElement!;
      return { table: table.scrollWidth, box: box.clientWidth, scrolls: getComputedStyle(box).overflowX, page: document.documentElement.scrollWidth - document.documentElement.clientWidth };
    });
    expect(widths.table).toBeGreaterThan(widths.box);
    expect([widths.scrolls, widths.page]).toEqual(['auto', 0]);
    await page.setViewportSize({ width: 1280, height: 720 });
    // The stand-in's own prices carry the source in the page's words.
    await page.evaluate(() => localStorage.setItem('tallowmere:language', 'pl'));
    await page.reload();
    const own = page.locator('.eod-matrix tbody tr[data-key="WSE:CDR:PLN"] [data-source="internal"]').first();
    expect(await own.textContent()).toBe('wewnętrzne');
    await page.evaluate(() => localStorage.setItem('tallowmere:language', 'en'));
    await page.reload();
    await page.locator('.eod-matrix tbody tr[data-key="WSE:CDR:PLN"]').waitFor();
    const cie = page.locator('.eod-matrix tbody tr[data-key="WSE:CIE:PLN"]');
    expect(await cie.count()).toBe(0);
    expect(await page.getByText(/^Confirmed delistings: 1\. They do not require current quotes\./).count()).toBe(1);
    const listing = page.getByLabel('Listing status');
    expect(await listing.locator('option').allTextContents()).toEqual(['Current quotes required', 'Delisted (1)', 'All']);
    await listing.selectOption('delisted');
    await page.waitForURL(/\/market-quotes\/eod\?listing=delisted$/);
    await cie.waitFor();
    expect(await page.locator('.eod-matrix thead th').allTextContents()).toEqual(['Instrument', 'Listing status', 'Actions']);
    expect(await page.locator('.eod-matrix tbody tr').count()).toBe(1);
    expect(await cie.textContent()).toMatch(/ISIN PLCIECH00018.*Delisted on .*Current quotes not required — provider retrieval disabled\./);
    expect(await cie.getByRole('button', { name: 'Fetch EOD' }).count()).toBe(0);
    // Among all listings a delisted row spans the date columns with one cell.
    await listing.selectOption('all');
    // The delisted view has three cells a row too: the date columns' header marks the switch.
    await expect.poll(() => page.locator('.eod-matrix thead th').count()).toBe(12);
    expect(await cie.locator('td').count()).toBe(3);
    expect(await cie.locator('td').nth(1).getAttribute('colspan')).toBe('10');

    writeFileSync(faults(), JSON.stringify({ failingListings: ['WSE:PKO:PLN'] }));
    expect((await fetch(`${standIn.url}/api/v1/market-reference/quote?exchangeCode=WSE&ticker=PKO&currency=PLN`)).status).toBe(404);
    rmSync(faults());
    await page.goto(`${standIn.url}/market-quotes/mql`);
    const pko = page.locator('.mql-list tbody tr[data-key="WSE:PKO:PLN"]');
    await pko.waitFor();
    const downloaded = (await pko.locator('td').nth(3).textContent()) ?? '';
    expect(downloaded).toMatch(/^Never/);
    expect(downloaded).toMatch(/Next attempt: .+Retry: 1 · provider error$/);
    expect(await pko.locator('.mql-retry').getAttribute('title')).toBe('PKO (WSE): The market data source did not deliver prices for this listing.');
    expect(await pko.getByRole('button', { name: 'View chart PKO' }).isDisabled()).toBe(true);
    expect(await pko.locator('td').nth(1).textContent()).toBe('No MQL reading');
  });

  it('the users page counts customer accounts without administrators and lists everyone', async () => {
    const { page } = admin;
    await page.goto(`${standIn.url}/admin/users`);
    const card = page.locator('.admin-metric', { hasText: 'Customer accounts' });
    await expect.poll(() => card.locator('.admin-metric-value').textContent()).toBe('2');
    await expect.poll(() => page.locator('.admin-table tbody tr').count()).toBe(3);
    // Only the console sections whose page is built are offered.
    expect(await page.getByRole('navigation', { name: 'Console sections' }).getByRole('link').allTextContents()).toEqual(['External data', 'Authentication', 'AI requests', 'Worker activity', 'Users']);
    const chief = page.locator('tr[data-email="chief@example.com"]');
    expect(await chief.getByText('Administrator', { exact: true }).count()).toBe(1);
    expect(await page.locator('tr[data-email="anna@example.com"]').getByText('Not verified', { exact: true }).count()).toBe(1);
    await page.getByLabel('Email verification').selectOption('UNVERIFIED');
    await page.getByRole('button', { name: 'Apply filters' }).click();
    await expect.poll(() => page.locator('.admin-table tbody tr').count()).toBe(2);
  });

  it('the console pages fit a 390 px window: wide filters and tab rows scroll inside their own box', async () => {
    const { page } = admin;
    await page.setViewportSize({ width: 390, height: 900 });
    try {
      const overflow = () => page.evaluate(() => document.scrollingElement!.scrollWidth - innerWidth);
      await page.goto(`${standIn.url}/admin/workers`);
      await page.locator('.admin-metric', { hasText: 'Worker runs' }).waitFor();
      expect(await overflow()).toBeLessThanOrEqual(0);
      await page.goto(`${standIn.url}/environment-features`);
      await page.getByRole('tab', { name: 'External sources' }).click();
      await page.getByRole('tab', { name: 'MQL', exact: true }).waitFor();
      expect(await overflow()).toBeLessThanOrEqual(0);
    } finally {
      await page.setViewportSize({ width: 1280, height: 720 });
    }
  });

  it('switching BENCHMARKS off removes "Portfolio analysis" from the navigation without a reload', async () => {
    const { page } = admin;
    await page.goto(`${standIn.url}/environment-features`);
    const sidebar = page.locator('#application-sidebar');
    await expect.poll(() => sidebar.getByText('Portfolio analysis', { exact: true }).count()).toBe(1);
    await page.evaluate(() => ((window as unknown as { stayed: boolean }).stayed = true));
    const row = page.locator('.admin-switch', { hasText: 'Portfolio comparison with market benchmarks.' });
    await row.getByRole('button', { name: 'Enabled' }).click();
    await expect.poll(() => row.getByRole('button').getAttribute('aria-pressed')).toBe('false');
    await expect.poll(() => sidebar.getByText('Portfolio analysis', { exact: true }).count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { stayed?: boolean }).stayed)).toBe(true);
    const stored = await (await fetch(`${standIn.url}/api/v1/environment-features`)).json();
    expect(stored.data.find((f: { key: string }) => f.key === 'BENCHMARKS').enabled).toBe(false);
  });

  it('the external sources tab shows one source per group and saves the MQL cache duration', async () => {
    const { page } = admin;
    await page.goto(`${standIn.url}/environment-features`);
    await page.getByRole('tab', { name: 'External sources' }).click();
    await page.getByRole('tab', { name: 'MQL', exact: true }).click();
    const cache = page.getByLabel('Cache');
    expect(await cache.locator('option', { hasText: '1.5 hr' }).count()).toBe(1);
    await cache.selectOption({ label: '1.5 hr' });
    await expect
      .poll(async () => (await (await fetch(`${standIn.url}/api/v1/environment-features/sources/mql-cache`, { headers: { Authorization: `Bearer ${admin.token}` } })).json()).data?.ttlMinutes)
      .toBe(90);
  });
});
