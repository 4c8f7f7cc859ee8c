// The dashboard in chromium on a PRIVATE and a CLOUD workspace: a customised
// layout survives a reload (and, for CLOUD, cleared storage), a failed save
// keeps the editor open, a workspace without FIRE access draws the net worth
// alone in its row, a 900 px window shows one column in phone order, a
// Private Vault never sends its layout to the server; the value chart marks
// deposits on the dashboard and the account page, a position without a price
// marks the total incomplete until it is valued, and history gaps of the
// summary are listed under the chart with a link to the instrument.

import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, confirmAddress, registerAccount } from './support/api';
import { signIn } from './support/appPage';
import { launchBrowser } from './support/browser';
import { moduleText } from './support/moduleBundle';
import { startStandIn, type RunningStandIn } from './support/standIn';
import { setUp, type Mode, type Setup } from './support/workspacePage';

let standIn: RunningStandIn;
let browser: Browser;
let vaultCode: string;

beforeAll(async () => {
  [standIn, browser, vaultCode] = await Promise.all([startStandIn(['--test-market-faults']), launchBrowser({ testModules: true }), moduleText(new URL('./support/accountsVault.ts', import.meta.url))]);
  // The market source never delivers this listing, so a position in it has no price.
  writeFileSync(join(standIn.dataDir, 'data', 'test-market-faults.json'), JSON.stringify({ failingListings: ['NASDAQ:ZZQX:USD'] }));
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

const CONSENT = encodeURIComponent(JSON.stringify({ version: 1, preferences: true, decidedAt: '2026-12-01T10:00:00.000Z' }));

/** A signed-in owner with one funded investment account, preference storage allowed, watching layout requests. */
async function dashboardOf(mode: Mode, email: string): Promise<Setup & { layoutRequests: string[] }> {
  const setup = await setUp(standIn, browser, vaultCode, mode, email);
  await setup.context.addCookies([{ name: 'tallowmere_cookie_consent', value: CONSENT, url: standIn.url }]);
  const portfolio = await setup.data('POST', '/portfolios', { name: 'Main' });
  const account = await setup.data('POST', '/accounts', {
    portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], liquidity: 'HIGH',
  });
  await setup.data('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: '2026-02-02T08:00:00.000Z', currency: 'PLN', amount: '1000' });
  const layoutRequests: string[] = [];
  setup.context.on('request', (request) => {
    if (request.url().includes('/dashboard-layouts/')) layoutRequests.push(`${request.method()} ${new URL(request.url()).pathname}`);
  });
  return { ...setup, layoutRequests };
}

/** The drawn rows as "preset: tile, tile" (an empty slot as "-"). */
const drawnRows = (page: Page) =>
  page.locator('.tm-dash .tm-dash-row').evaluateAll((rows) =>
    rows.map((row) => `${(row as HTMLElement).dataset.preset}: ${[...row.querySelectorAll('.tm-dash-slot')].map((slot) => (slot as HTMLElement).dataset.tile ?? '-').join(', ')}`),
  );

async function openDashboard(page: Page) {
  await page.goto(`${standIn.url}/dashboard`);
  await expect.poll(() => page.locator('.tm-dash .tm-dash-row').count()).toBeGreaterThan(0);
}

describe('dashboard layout', () => {
  it.each<Mode>(['PRIVATE', 'CLOUD'])('%s: a saved layout survives a reload; a failed save keeps the editor open', async (mode) => {
    const setup = await dashboardOf(mode, `dash-layout-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    await page.setViewportSize({ width: 1440, height: 1000 });
    await openDashboard(page);
    expect((await drawnRows(page))[0]).toBe('twoThirdsOneThird: accountValue, periodResults');

    await page.getByRole('button', { name: 'Customize dashboard' }).click();
    await page.locator('.dash-editor-row[data-row="1"] button[data-preset="full"]').click();
    await expect.poll(() => page.getByTestId('editor-notice').innerText()).toBe('Results by period: moved to a new row below.');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(() => page.locator('.dash-editor').count()).toBe(0);
    const saved = ['full: accountValue', 'full: periodResults', 'halves: netWorth, fire'];
    expect((await drawnRows(page)).slice(0, 3)).toEqual(saved);

    await page.reload();
    await expect.poll(async () => (await drawnRows(page)).slice(0, 3)).toEqual(saved);

    if (mode === 'PRIVATE') {
      // The layout names the vault's accounts and securities: it never leaves the device.
      expect(setup.layoutRequests).toEqual([]);
    } else {
      const stored = await call(standIn.url, 'GET', `/auth/me/dashboard-layouts/${setup.workspaceId}`, undefined, setup.token);
      expect(stored.layout.rows.slice(0, 2).map((row: { preset: string; tiles: string[] }) => `${row.preset}: ${row.tiles.join(', ')}`)).toEqual(saved.slice(0, 2));
      // With the device copy gone, the account's copy comes back.
      await page.evaluate(() => {
        for (const key of Object.keys(localStorage)) if (key.startsWith('tallowmere.dashboard.layout:')) localStorage.removeItem(key);
      });
      await page.reload();
      await expect.poll(async () => (await drawnRows(page)).slice(0, 3)).toEqual(saved);

      await page.route('**/api/v1/auth/me/dashboard-layouts/**', (route) =>
        route.request().method() === 'PUT'
          ? route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ error: { code: 'INTERNAL_ERROR', message: 'The request could not be completed.' } }) })
          : route.continue(),
      );
      await page.getByRole('button', { name: 'Customize dashboard' }).click();
      await page.getByRole('button', { name: 'Restore default' }).click();
      await page.getByRole('button', { name: 'Save', exact: true }).click();
      await expect.poll(() => page.getByTestId('layout-save-failed').innerText()).toBe(
        'The layout could not be saved to your account. It already works on this device; try saving again.',
      );
      expect(await page.locator('.dash-editor').count()).toBe(1);
      // The device copy is in force: after "Cancel" the grid draws the restored default.
      await page.getByRole('button', { name: 'Cancel' }).click();
      await expect.poll(async () => (await drawnRows(page))[0]).toBe('twoThirdsOneThird: accountValue, periodResults');
      await page.unroute('**/api/v1/auth/me/dashboard-layouts/**');
    }
    await setup.context.close();
  });

  it.each<Mode>(['PRIVATE', 'CLOUD'])('%s: at 900 px one column in phone order with period chips in the account value', async (mode) => {
    const setup = await dashboardOf(mode, `dash-phone-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    await page.setViewportSize({ width: 900, height: 1000 });
    await openDashboard(page);
    // The default layout without the period tile (hidden on phones) and properties (none recorded).
    await expect.poll(() => drawnRows(page)).toEqual([
      'full: accountValue', 'full: netWorth', 'full: fire', 'full: performanceChart', 'full: structure', 'full: allocation', 'full: retirementLimits', 'full: portfolios',
    ]);
    expect(await page.locator('.tm-dash-slot[data-tile="accountValue"] [data-testid="period-chips"]').count()).toBe(1);
    expect(await page.getByRole('button', { name: 'Customize dashboard' }).count()).toBe(0);
    if (mode === 'PRIVATE') expect(setup.layoutRequests).toEqual([]);
    await setup.context.close();
  });

  it('PRIVATE: without FIRE access the row of net worth and FIRE draws net worth alone', async () => {
    const setup = await dashboardOf('PRIVATE', 'dash-nofire-private@example.com');
    const { page } = setup;
    await page.setViewportSize({ width: 1440, height: 1000 });
    await page.evaluate(() => localStorage.setItem('tallowmere:last-selected-workspace-fire-access', 'false'));
    await openDashboard(page);
    const rows = await drawnRows(page);
    expect(rows[1]).toBe('full: netWorth');
    expect(rows.join('|')).not.toContain('fire');
    expect(setup.layoutRequests).toEqual([]);
    await setup.context.close();
  });

  it('CLOUD: a viewer without FIRE access sees net worth alone in its row', async () => {
    const setup = await dashboardOf('CLOUD', 'dash-nofire-owner@example.com');
    await confirmAddress(standIn.url, standIn.outbox('dash-nofire-owner@example.com'));
    const { invitationPath } = await call(standIn.url, 'POST', `/workspaces/${setup.workspaceId}/invitations`, { email: 'dash-viewer@example.com', role: 'VIEWER', canAccessFire: false, language: 'en' }, setup.token);
    const viewer = await registerAccount(standIn.url, 'dash-viewer@example.com');
    await call(standIn.url, 'POST', `/workspaces/invitations/${invitationPath.split('/').pop()}/accept`, undefined, viewer.accessToken);
    const context = await browser.newContext({ viewport: { width: 1440, height: 1000 } });
    const page = await context.newPage();
    await page.goto(`${standIn.url}/login`);
    await page.evaluate((id) => {
      localStorage.setItem('tallowmere:last-selected-workspace', id);
      localStorage.setItem('tallowmere:last-selected-workspace-storage-mode', 'CLOUD');
      localStorage.setItem('tallowmere:last-selected-workspace-role', 'VIEWER');
      localStorage.setItem('tallowmere:last-selected-workspace-fire-access', 'false');
    }, setup.workspaceId);
    await signIn(page, standIn.url, 'dash-viewer@example.com');
    await openDashboard(page);
    const rows = await drawnRows(page);
    expect(rows[1]).toBe('full: netWorth');
    expect(rows.join('|')).not.toContain('fire');
    await context.close();
    await setup.context.close();
  });

  it.each<Mode>(['PRIVATE', 'CLOUD'])('%s: the FIRE tile shows the estimated date of the saved plan', async (mode) => {
    const setup = await dashboardOf(mode, `dash-fire-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const person = await setup.data('POST', `/workspaces/${setup.workspaceId}/people`, { name: 'Ala', birthMonth: '1985-04', hasEarlyRetirementRights: false });
    await setup.data('PUT', '/fire-plan', {
      expectedAnnualReturn: '6', annualInflation: '2.5', safeWithdrawalRate: '4', desiredMonthlySpending: '7000', desiredMonthlySpendingBaseDate: '2026-01-01',
      projectionEndMonth: '2085-12', householdSize: 1, includePropertyIncome: true, householdPersonIds: [person.id],
      contributionPhases: [{ fromMonth: '2026-01', toMonth: '2045-12', monthlyAmount: '5000' }],
    });
    const projectionReads: string[] = [];
    page.on('request', (request) => {
      if (request.url().includes('/fire-plan/projection')) projectionReads.push(new URL(request.url()).search);
    });
    await page.setViewportSize({ width: 1440, height: 1000 });
    await openDashboard(page);
    const date = page.getByTestId('dashboard-fire-date');
    await expect.poll(() => date.count()).toBe(1);
    expect(await date.innerText()).toMatch(/^[A-Z][a-z]+ \d{4}$/);
    if (mode === 'PRIVATE') {
      const runs = await page.evaluate((id) => JSON.parse(localStorage.getItem(`tallowmere.private-vault-worker-log.${id}`) ?? '[]'), setup.workspaceId);
      expect(runs).toEqual(expect.arrayContaining([expect.objectContaining({ kind: 'DASHBOARD_FIRE', status: 'COMPLETE' })]));
      expect(projectionReads).toEqual([]);
    } else {
      // A CLOUD workspace reads the server's projection summary.
      expect(projectionReads).toContain('?detail=summary');
    }
    await setup.context.close();
  });
});

/** A fresh address part, so a retried test registers anew. */
const unique = () => Math.random().toString(36).slice(2, 10);
const daysAgo = (days: number) => new Date(Date.now() - days * 86_400_000).toISOString().slice(0, 10);

/** Starts the history recalculation and waits until the history is current and has rows. */
async function recalculated(setup: Setup): Promise<void> {
  await setup.data('POST', '/account-history/recalculate', {});
  await expect
    .poll(async () => {
      const answer = await setup.data('GET', '/account-history');
      return answer.recalculation?.state === 'READY' && answer.rows.length > 0;
    })
    .toBe(true);
}

/** Texts of the deposit and withdrawal markers' labels of the chart in `scope`. */
const markerLabels = (page: Page, scope: string) => page.locator(`${scope} .line-chart-event-label text`).allTextContents();

describe('value and result chart', () => {
  it.each<Mode>(['PRIVATE', 'CLOUD'])('%s: a second deposit is marked on the dashboard and the account page; the tooltip and MWR presentation', async (mode) => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `dash-chart-${mode.toLowerCase()}-${unique()}@example.com`);
    const { page } = setup;
    // One vault at work while the history is built.
    await page.goto('about:blank');
    const portfolio = await setup.data('POST', '/portfolios', { name: 'Main' });
    const account = await setup.data('POST', '/accounts', {
      portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], liquidity: 'HIGH',
    });
    const second = daysAgo(10);
    await setup.data('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: `${daysAgo(20)}T09:00:00.000Z`, currency: 'PLN', amount: '1000' });
    await setup.data('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: `${second}T09:00:00.000Z`, currency: 'PLN', amount: '500' });
    await recalculated(setup);
    const label = `${second.slice(8, 10)}.${second.slice(5, 7)}.${second.slice(2, 4)} · Deposit: 500 PLN`;

    await page.setViewportSize({ width: 1440, height: 1000 });
    await openDashboard(page);
    const tile = '.tm-dash-slot[data-tile="performanceChart"]';
    await expect.poll(() => page.locator(`${tile} .line-chart-event.is-deposit`).count()).toBe(1);
    expect(await markerLabels(page, tile)).toEqual([label]);
    expect(await page.locator(`${tile} [data-testid="value-chart-info"]`).innerText()).toBe('Net deposits: 1,500 PLN · Account value: 1,500 PLN');
    await page.locator(`${tile} svg.line-chart-svg`).hover();
    await expect
      .poll(async () => (await page.locator('.value-chart-tooltip div').allInnerTexts()).map((line) => line.split(':')[0]))
      .toEqual(['Net paid', 'Current value', 'Diff', 'Diff %']);

    await page.locator(tile).getByRole('button', { name: 'MWR', exact: true }).click();
    expect(await page.locator(tile).getByRole('button', { name: 'Annualized' }).getAttribute('aria-pressed')).toBe('true');
    const info = page.locator(`${tile} [data-testid="metric-chart-info"]`);
    await expect.poll(() => info.innerText()).toMatch(/^Annualized: /);
    await page.locator(tile).getByRole('button', { name: 'Cumulative' }).click();
    await expect.poll(() => info.innerText()).toMatch(/^Cumulative: /);

    await page.goto(`${standIn.url}/accounts/${account.id}`);
    await expect.poll(() => markerLabels(page, '.accounts-page')).toEqual([label]);
    await setup.context.close();
  });

  it.each<Mode>(['PRIVATE', 'CLOUD'])('%s: a position without a price marks the total incomplete until it is valued', async (mode) => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `dash-unpriced-${mode.toLowerCase()}-${unique()}@example.com`);
    const { page } = setup;
    await page.goto('about:blank');
    const portfolio = await setup.data('POST', '/portfolios', { name: 'Main' });
    const account = await setup.data('POST', '/accounts', {
      portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], liquidity: 'HIGH',
    });
    await setup.data('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: `${daysAgo(5)}T08:00:00.000Z`, currency: 'PLN', amount: '1000' });
    // A listing no market source knows has no price.
    const bought = await setup.data('POST', '/transactions', {
      accountId: account.id, type: 'BUY', occurredAt: `${daysAgo(4)}T10:00:00.000Z`, currency: 'PLN', ticker: 'ZZQX', exchangeCode: 'NASDAQ', instrumentCurrency: 'USD', instrumentName: 'Undelivered listing', quantity: '1', unitPrice: '100', commission: '0', tradeFxRate: '4', fxRateToBase: '1',
    });
    const summary = await setup.data('GET', '/dashboard/summary');
    expect(summary.chart).toEqual([]);
    expect(summary.missingMarketData.map((entry: { instrumentTicker: string }) => entry.instrumentTicker)).toEqual(['ZZQX']);

    await page.setViewportSize({ width: 1440, height: 1000 });
    await openDashboard(page);
    const notice = page.locator('.tm-dash-slot[data-tile="performanceChart"] .market-data-notice');
    await expect.poll(() => notice.innerText()).toContain('NASDAQ:ZZQX');
    expect(await page.getByTestId('account-value-incomplete').innerText()).toBe('Incomplete · 1 position without a price');
    expect(await page.locator('.tm-dash-slot[data-tile="performanceChart"] .chart-card').innerText()).toContain('Daily valuations are still being calculated.');

    await page.goto('about:blank');
    // Without the unpriced position every row is valued.
    await setup.data('DELETE', `/transactions/${encodeURIComponent(bought.id)}`);
    await recalculated(setup);
    expect((await setup.data('GET', '/dashboard/summary')).missingMarketData).toEqual([]);
    await openDashboard(page);
    await expect.poll(() => page.locator('.tm-dash-slot[data-tile="performanceChart"] .line-chart-svg').count()).toBe(1);
    expect(await notice.count()).toBe(0);
    expect(await page.getByTestId('account-value-incomplete').count()).toBe(0);
    await setup.context.close();
  });

  it('CLOUD: history gaps of the summary show under "Valuation history" and lead to the instrument page', async () => {
    const setup = await dashboardOf('CLOUD', `dash-gaps-cloud-${unique()}@example.com`);
    const { page } = setup;
    const summary = await setup.data('GET', '/dashboard/summary');
    const chart = [
      { date: '2026-03-02', accountValueBase: '1000', netDepositsBase: '1000', profitLossBase: '0', valuationQuality: 'COMPLETE', riskMetricsReliable: true },
      { date: '2026-03-03', accountValueBase: '1000', netDepositsBase: '1000', profitLossBase: '0', valuationQuality: 'INCOMPLETE', riskMetricsReliable: false },
      { date: '2026-03-04', accountValueBase: '1010', netDepositsBase: '1000', profitLossBase: '10', valuationQuality: 'COMPLETE', riskMetricsReliable: false },
    ];
    const gap = { kind: 'PRICE', exchangeCode: 'XWAR', ticker: 'PKO', name: 'PKO Bank Polski', currency: 'PLN', from: '2026-03-03', to: '2026-03-03', days: 1 };
    await page.route('**/api/v1/dashboard/summary**', (route) =>
      route.request().method() === 'GET'
        ? route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ data: { ...summary, chart, historyMissingMarketData: [gap], recalculation: null } }) })
        : route.continue(),
    );
    await page.setViewportSize({ width: 1440, height: 1000 });
    await openDashboard(page);
    const section = page.locator('.tm-dash-slot[data-tile="performanceChart"] [data-testid="history-gaps"]');
    await expect.poll(() => section.innerText()).toContain('Valuation history');
    expect(await section.innerText()).toContain('XWAR:PKO · PKO Bank Polski — No price or exchange rate: 3 Mar 2026 – 3 Mar 2026 · days: 1');
    await section.getByRole('link', { name: 'XWAR:PKO · PKO Bank Polski' }).click();
    await page.waitForURL((url) => url.pathname === `/papers/instrument/${encodeURIComponent('XWAR:PKO:PLN')}`);
    expect(new URL(page.url()).searchParams.get('returnTo')).toBe('/dashboard');
    await setup.context.close();
  });
});
