// The history pages in chromium, on a PRIVATE workspace (browser vault) and a
// CLOUD one (stand-in): the old analysis address leads to the analysis page
// with its query, the analysis shows the stored history and the benchmark
// series, a Private Vault history write reloads the analysis, the
// diagnostics panel copies its report and downloads the archive, an address
// naming a removed account has a way out, and a benchmark without data shows
// no figures.

import { readFileSync } from 'node:fs';
import { strFromU8, unzipSync } from 'fflate';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser } from './support/browser';
import { moduleText } from './support/moduleBundle';
import { startStandIn, type RunningStandIn } from './support/standIn';
import { setUp, type Mode, type Setup } from './support/workspacePage';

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

const daysAgo = (days: number) => new Date(Date.now() - days * 86_400_000).toISOString().slice(0, 10);

/** A workspace with one account, a deposit and its history calculated. */
async function withHistory(mode: Mode, email: string): Promise<{ setup: Setup; accountId: string }> {
  const setup = await setUp(standIn, browser, vaultCode, mode, email);
  // One vault at work while the history is built: two open pages would each run it and put each other off.
  await setup.page.goto('about:blank');
  const portfolio = await setup.data('POST', '/portfolios', { name: 'Main' });
  const account = await setup.data('POST', '/accounts', { portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], liquidity: 'HIGH' });
  await setup.data('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: `${daysAgo(20)}T09:00:00.000Z`, currency: 'PLN', amount: '1000' });
  await recalculated(setup);
  return { setup, accountId: account.id };
}

async function recalculated(setup: Setup): Promise<void> {
  await setup.data('POST', '/account-history/recalculate', {});
  await expect
    .poll(async () => {
      const answer = await setup.data('GET', '/account-history');
      return answer.recalculation?.state === 'READY' && answer.rows.length > 0;
    })
    .toBe(true);
}

describe('history pages', () => {
  it.each<Mode>(['PRIVATE', 'CLOUD'])('%s: the old analysis address keeps its query, and the analysis shows the history and the benchmarks', async (mode) => {
    const { setup } = await withHistory(mode, `history-analysis-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    await page.goto(`${standIn.url}/history/analysis?x=1`);
    await page.waitForURL((url) => url.pathname === '/benchmarks/analysis');
    expect(new URL(page.url()).search).toBe('?x=1');
    await expect.poll(() => page.getByTestId('closing-value').textContent()).toContain('1,000.00');
    expect(await page.getByTestId('analysis-context').textContent()).toContain('reliable observations');

    await page.getByRole('tab', { name: 'Benchmarks' }).click();
    await expect.poll(() => new URL(page.url()).searchParams.get('view')).toBe('benchmarks');
    await expect.poll(() => page.locator('[data-testid="benchmarks-table"] tr[data-code]').count()).toBe(16);
    expect(await page.locator('[data-testid="benchmarks-table"] tr[data-code="LON:CSPX"]').textContent()).toContain('USD → PLN');
    // Quality and series kind read as words, not codes.
    expect(await page.locator('[data-testid="benchmarks-table"] tr[data-code="LON:CSPX"]').textContent()).toContain('Verified · Fund price');

    // The valuations table; only a Private Vault has the diagnostics panel.
    await page.goto(`${standIn.url}/history/table`);
    await expect.poll(() => page.getByTestId('history-table').locator('tbody tr').count()).toBeGreaterThan(0);
    expect(await page.getByTestId('history-diagnostics').count()).toBe(mode === 'PRIVATE' ? 1 : 0);
    await setup.context.close();
  });

  it('CLOUD: the valuations page has one date range, which the chart shows and a window drawn on the chart sets', async () => {
    const { setup, accountId } = await withHistory('CLOUD', 'history-one-range@example.com');
    const { page } = setup;
    await setup.data('POST', '/transactions', { accountId, type: 'DEPOSIT', occurredAt: `${daysAgo(200)}T09:00:00.000Z`, currency: 'PLN', amount: '500' });
    await recalculated(setup);
    await page.goto(`${standIn.url}/history/table`);
    const table = page.getByTestId('history-table');
    await expect.poll(() => table.locator('tbody tr').count(), { timeout: 30_000 }).toBeGreaterThan(0);
    expect(await page.getByRole('group', { name: 'Chart range' }).count()).toBe(0);
    const range = page.getByRole('group', { name: 'Date range', exact: true });
    expect(await range.count()).toBe(1);

    // The chart's points are the days of the page's range.
    await page.getByRole('button', { name: 'Show chart data' }).click();
    const points = page.locator('.history-data-table tbody tr');
    const days = async () => (await points.allTextContents()).length;
    const threeMonths = await days();
    expect(threeMonths).toBeGreaterThan(85);
    await range.getByRole('button', { name: '1M' }).click();
    await expect.poll(days).toBeLessThanOrEqual(31);
    await range.getByRole('button', { name: 'All' }).click();
    await expect.poll(days).toBeGreaterThan(195);

    // A window drawn over the chart's middle becomes the page's range: no preset, fewer days in the chart and the table.
    const chart = page.locator('.history-chart .line-chart-svg').first();
    await chart.scrollIntoViewIfNeeded();
    const plot = (await chart.boundingBox())!;
    await page.mouse.move(plot.x + plot.width * 0.4, plot.y + plot.height / 2);
    await page.mouse.down();
    await page.mouse.move(plot.x + plot.width * 0.6, plot.y + plot.height / 2, { steps: 8 });
    await page.mouse.up();
    await expect.poll(() => range.locator('[aria-pressed="true"]').count()).toBe(0);
    const drawn = await days();
    expect(drawn).toBeGreaterThan(10);
    expect(drawn).toBeLessThan(120);
    expect(await page.getByText(`Shown ${Math.min(20, drawn)} / ${drawn}`).count()).toBe(1);
    await setup.context.close();
  });

  it('CLOUD: an address naming a removed account offers to reset the filters, which shows all accounts', async () => {
    const { setup } = await withHistory('CLOUD', 'history-gone-account@example.com');
    const { page } = setup;
    await page.goto(`${standIn.url}/benchmarks/analysis?accounts=gone-account`);
    await expect.poll(() => page.getByTestId('history-analysis').textContent()).toContain('Unable to load account history.');
    await page.getByRole('button', { name: 'Reset filters' }).click();
    await expect.poll(() => page.getByTestId('closing-value').textContent()).toContain('1,000.00');
    expect(new URL(page.url()).searchParams.get('accounts')).toBeNull();
    await setup.context.close();
  });

  it('CLOUD: a benchmark without data shows a dash and its message, no bar, and leaves the scale of the others', async () => {
    const { setup } = await withHistory('CLOUD', 'history-unknown-benchmark@example.com');
    const { page } = setup;
    for (const code of ['LON:CSPX', 'WSE:WIG', 'XX:NO-SUCH-SERIES']) await setup.data('POST', '/benchmarks', { code });
    await page.goto(`${standIn.url}/benchmarks/analysis?view=benchmarks`);
    const row = (code: string) => page.locator(`[data-testid="benchmarks-comparison"] tr[data-code="${code}"]`);
    await expect.poll(() => row('XX:NO-SUCH-SERIES').count()).toBe(1);
    const cells = await row('XX:NO-SUCH-SERIES').locator('td').allTextContents();
    expect(cells[0]).toContain('Historical data is temporarily unavailable');
    expect(cells.slice(1)).toEqual(['—', '—', '—', '—']);
    expect(await row('XX:NO-SUCH-SERIES').locator('.bench-relative-bar').count()).toBe(0);
    // The largest bar of the series with data spans the half.
    const widths = await page.locator('[data-testid="benchmarks-comparison"] .bench-relative-bar').evaluateAll((bars) => bars.map((bar) => Number(bar.getAttribute('data-width'))));
    expect(widths.length).toBe(2);
    expect(Math.max(...widths)).toBe(50);
    await setup.context.close();
  });

  it('PRIVATE: a completed history write reloads the analysis', async () => {
    const { setup, accountId } = await withHistory('PRIVATE', 'history-reload@example.com');
    const { page } = setup;
    await page.clock.install();
    await page.goto(`${standIn.url}/benchmarks/analysis`);
    await expect.poll(() => page.getByTestId('closing-value').textContent()).toContain('1,000.00');

    // A deposit written elsewhere leaves the history due in a few minutes; the page's vault runs it when the time comes
    // (and again after a pass that met a concurrent change). Nothing but the completed history write reloads the page.
    await setup.data('POST', '/transactions', { accountId, type: 'DEPOSIT', occurredAt: `${daysAgo(5)}T09:00:00.000Z`, currency: 'PLN', amount: '500' });
    // Only the page under test keeps the vault open from here on.
    for (const other of setup.context.pages()) if (other !== page) await other.close();
    const closing = async () => {
      await page.clock.fastForward('06:00');
      return (await page.getByTestId('closing-value').allTextContents()).join('');
    };
    await expect.poll(closing, { interval: 1_000 }).toContain('1,500.00');
    await setup.context.close();
  });

  it('PRIVATE: the diagnostics panel copies the report and downloads the archive', async () => {
    const { setup } = await withHistory('PRIVATE', 'history-diagnostics@example.com');
    const { page } = setup;
    await setup.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: standIn.url });
    await page.goto(`${standIn.url}/history/table`);
    await page.getByText('Private Vault history diagnostics').click();
    const copy = page.getByRole('button', { name: 'Copy log (JSON)' });
    await expect.poll(() => copy.isEnabled()).toBe(true);

    await copy.click();
    await expect.poll(() => page.getByTestId('history-diagnostics-status').textContent()).toBe('Log copied.');
    const report = JSON.parse(await page.evaluate(() => navigator.clipboard.readText()));
    expect(report).toMatchObject({ version: 1, state: 'READY', appVersion: '0.1.246', emptyReason: 'NOT_EMPTY' });
    expect(Array.isArray(report.market.valuationDays)).toBe(true);
    expect(report.capturedAt).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);

    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Download diagnostic log (ZIP)' }).click()]);
    expect(download.suggestedFilename()).toBe('tallowmere-history-diagnostics.zip');
    const files = unzipSync(new Uint8Array(readFileSync((await download.path()) as string)));
    expect(Object.keys(files)).toContain('summary.json');
    expect(Object.keys(files).at(-1)).toBe('README.txt');
    expect(JSON.parse(strFromU8(files['summary.json'])).version).toBe(1);
    await expect.poll(() => page.getByTestId('history-diagnostics-status').textContent()).toBe('Report downloaded.');
    await setup.context.close();
  });
});
