// Every built page at phone, tablet and desktop widths: nothing wider than the
// window, bars as tall as their content, the mobile navigation from 900 px
// down with whole tab labels and one tab row on the FIRE pages, dialogs padded
// with a way to close them, and no shell link that leads to a page that is not
// built.

import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, confirmAddress, registerAccount } from './support/api';
import { launchBrowser } from './support/browser';
import { goInApp, signedInPage } from './support/appPage';
import { startStandIn, type RunningStandIn } from './support/standIn';

let standIn: RunningStandIn;
let browser: Browser;
let page: Page;

const WIDTHS = [390, 900, 1440];
// Each width visits every page: allow for a machine busy with other suites.
const PAGE_LOOP_MS = 240_000;
const SIGNED_OUT_PAGES = ['/login', '/register', '/forgot-password', '/reset-password?token=abc', '/verify-email?token=abc', '/invitations/abc', '/privacy', '/terms', '/cookies', '/supported-markets'];
// Every page a route of the table opens (add a page here when registering it).
const SIGNED_IN_PAGES = [
  '/workspaces',
  '/dashboard',
  '/settings/appearance',
  '/settings/security',
  '/portfolios-accounts/management',
  '/portfolios-accounts/people',
  '/portfolios-accounts/categories',
  '/portfolios-accounts/workspace-settings',
  '/portfolios-accounts/household',
  '/portfolios-accounts/sharing',
  '/settings/ai-apps',
  '/settings/ai',
  '/accounts',
  '/accounts/limits',
  '/accounts/new',
  '/portfolios/new',
  '/papers/assets',
  '/papers/by-account',
  '/papers/account-usage',
  '/transactions/new',
  '/transactions/transactions',
  '/transactions/taxes',
  '/transactions/import',
  '/history/table',
  '/history/transfers',
  '/benchmarks/analysis',
  '/benchmarks',
  '/etf-analysis/structure',
  '/etf-analysis/performance',
  '/allocation-plan',
  '/corporate-actions',
  '/net-worth',
  '/net-worth/history',
  '/properties',
  '/wealth-assets',
  '/balance-accounts',
  '/balances',
  '/fire/plan',
  '/fire/scenarios',
  '/fire/timeline',
  '/fire/life-on-fire',
  '/fire/fire-history',
  '/fire/configuration',
  '/fire/resilience',
  '/support',
  '/supported-markets',
  // The administrator's pages.
  '/reports',
  '/reports/configuration',
  '/support/queue',
  '/admin/users',
  '/environment-features',
  '/admin/workers',
  '/worker-log',
  '/market-quotes/eod',
  '/market-quotes/mql',
  '/market-quotes/fx',
  '/admin/external-data/instruments',
  '/admin/external-data/etf-compositions',
  '/admin/external-data/market-quotes-eod',
  '/admin/authentication',
  '/admin/ai-requests',
];
/** Pages a signed-in user opens outside the shell. */
const SIGNED_IN_OUTSIDE_SHELL = ['/invitations/abc'];

async function dataCall(method: string, path: string, body: unknown, token: string, workspaceId: string) {
  const reply = await fetch(`${standIn.url}/api/v1${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}`, 'X-Workspace-Id': workspaceId },
    body: JSON.stringify(body),
  });
  if (!reply.ok) throw new Error(`${method} ${path}: ${reply.status} ${await reply.text()}`);
  return (await reply.json()).data;
}

beforeAll(async () => {
  standIn = await startStandIn(['--admin-email', 'layla@example.com']);
  browser = await launchBrowser();
  const { accessToken } = await registerAccount(standIn.url, 'layla@example.com', 'Layla Ramírez-Kowalczyk');
  // Confirmed, the address holds the administrator's role.
  await confirmAddress(standIn.url, standIn.outbox('layla@example.com'));
  await call(standIn.url, 'POST', '/workspaces', { name: 'A spare workspace', baseCurrency: 'EUR', timezone: 'Europe/Berlin' }, accessToken);
  const { id } = await call(standIn.url, 'POST', '/workspaces', { name: 'Ramírez-Kowalczyk family finances', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' }, accessToken);
  const portfolio = await dataCall('POST', '/portfolios', { name: 'Long term' }, accessToken, id);
  const person = await dataCall('POST', `/workspaces/${id}/people`, { name: 'Layla', birthMonth: '1985-04', hasEarlyRetirementRights: false }, accessToken, id);
  const account = await dataCall('POST', '/accounts', {
    portfolioId: portfolio.id, name: 'Brokerage', ownerPersonId: person.id, liquidity: 'HIGH', includeInFire: true,
    supportedCurrencies: ['PLN'], kind: 'INVESTMENT', investmentAccountType: 'STANDARD',
  }, accessToken, id);
  // A sale a few days ago: the taxes tab lists it in its table.
  const trade = { accountId: account.id, exchangeCode: 'WSE', ticker: 'CDR', instrumentName: 'CD Projekt', instrumentCurrency: 'PLN', currency: 'PLN', commission: '0', tradeFxRate: '1', fxRateToBase: '1' };
  const daysAgo = (days: number) => `${new Date(Date.now() - days * 86_400_000).toISOString().slice(0, 10)}T12:00:00.000Z`;
  await dataCall('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', amount: '50000', currency: 'PLN', fxRateToBase: '1', occurredAt: daysAgo(3) }, accessToken, id);
  await dataCall('POST', '/transactions', { ...trade, type: 'BUY', quantity: '10', unitPrice: '100', assetClass: 'Akcje', occurredAt: daysAgo(2) }, accessToken, id);
  await dataCall('POST', '/transactions', { ...trade, type: 'SELL', quantity: '5', unitPrice: '130', occurredAt: daysAgo(1) }, accessToken, id);
  page = await signedInPage(browser, standIn.url, 'layla@example.com');
  await page.evaluate((workspaceId) => localStorage.setItem('tallowmere:last-selected-workspace', workspaceId), id);
  await page.goto(`${standIn.url}/app`);
  await page.waitForURL(/\/dashboard$/);
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

/** What the page looks like once settled at the current width. */
function measure(target: Page) {
  return target.evaluate(() => {
    const root = document.documentElement;
    const visible = (selector: string) => {
      const element = document.querySelector<HTMLElement>(selector);
      return element !== null && getComputedStyle(element).display !== 'none' && element.getClientRects().length > 0;
    };
    const bar = document.querySelector<HTMLElement>('.mobile-app-bar');
    const barContent = bar ? Math.max(0, ...[...bar.children].map((child) => child.getBoundingClientRect().height)) : 0;
    const wide = [...document.querySelectorAll<HTMLElement>('body *')]
      .filter((element) => element.getBoundingClientRect().right > root.clientWidth + 0.5 && getComputedStyle(element).position !== 'fixed')
      .slice(0, 3)
      .map((element) => `${element.tagName.toLowerCase()}.${element.className}`);
    // A section name broken over two lines: its text makes more than one line box.
    const wrappedSections = [...document.querySelectorAll<HTMLElement>('.mobile-section-tabs a')]
      .filter((link) => {
        const range = document.createRange();
        range.selectNodeContents(link);
        return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size > 1;
      })
      .map((link) => link.textContent);
    return {
      wrappedSections,
      overflow: root.scrollWidth - root.clientWidth,
      wide,
      mobileNavigation: visible('.mobile-tab-bar'),
      barHeight: bar && visible('.mobile-app-bar') ? Math.round(bar.getBoundingClientRect().height) : null,
      barContent: Math.round(barContent),
    };
  });
}

/**
 * Opens a page of the shell inside the application. The router keeps showing the page before (outside the
 * shell too) until the new one is ready, so nothing is measured before the shell shows the new address.
 */
async function goInShell(target: Page, path: string) {
  await goInApp(target, path);
  await target.waitForFunction(() => document.querySelector<HTMLElement>('#application-content')?.dataset.location === `${location.pathname}${location.search}`);
}

async function settle(target: Page) {
  await target.waitForLoadState('networkidle');
  await target.waitForFunction(() => !document.querySelector('.content-loading-overlay, .content-loading-splash'));
}

/** A dialog fits the window, keeps its content clear of its edges and offers a close button. */
async function checkDialog(target: Page, label: string) {
  const dialog = target.getByRole('dialog').last();
  await dialog.waitFor();
  const shape = await dialog.evaluate((element) => {
    const box = element.getBoundingClientRect();
    // The leaves: text, fields and buttons, not the header, body and footer boxes around them.
    const inner = [...element.querySelectorAll<HTMLElement>('*')]
      .filter((child) => child.children.length === 0)
      .map((child) => child.getBoundingClientRect())
      .filter((rect) => rect.width > 0 && rect.height > 0);
    return {
      fits: box.left >= 0 && box.right <= document.documentElement.clientWidth + 0.5,
      padLeft: Math.round(Math.min(...inner.map((rect) => rect.left - box.left))),
      padRight: Math.round(Math.min(...inner.map((rect) => box.right - rect.right))),
    };
  });
  const padded = shape.padLeft >= 8 && shape.padRight >= 8;
  expect(shape.fits && padded ? label : `${label}: ${JSON.stringify(shape)}`).toBe(label);
  await dialog.getByRole('button', { name: 'Close', exact: true }).click();
  await dialog.waitFor({ state: 'detached' });
}

describe('layout at 390, 900 and 1440 pixels', () => {
  it.each(WIDTHS)('every built page fits %i px, with the mobile navigation up to 900 px and an app bar as tall as its content', async (width) => {
    await page.setViewportSize({ width, height: 900 });
    const problems: unknown[] = [];
    for (const path of SIGNED_IN_PAGES) {
      await goInShell(page, path);
      await settle(page);
      const seen = await measure(page);
      if (seen.overflow > 0) problems.push({ path, overflow: seen.overflow, wide: seen.wide });
      if (seen.mobileNavigation !== width <= 900) problems.push({ path, mobileNavigation: seen.mobileNavigation });
      if (seen.wrappedSections.length > 0) problems.push({ path, wrappedSections: seen.wrappedSections });
      if (seen.barHeight !== null && seen.barHeight > seen.barContent + 24) problems.push({ path, bar: seen.barHeight, content: seen.barContent });
    }
    for (const path of SIGNED_IN_OUTSIDE_SHELL) {
      await goInApp(page, path);
      await settle(page);
      const seen = await measure(page);
      if (seen.overflow > 0) problems.push({ path, overflow: seen.overflow, wide: seen.wide });
    }
    const signedOut = await browser.newPage({ viewport: { width, height: 900 } });
    for (const path of SIGNED_OUT_PAGES) {
      await signedOut.goto(`${standIn.url}${path}`);
      await settle(signedOut);
      const seen = await measure(signedOut);
      if (seen.overflow > 0) problems.push({ path, signedOut: true, overflow: seen.overflow, wide: seen.wide });
    }
    await signedOut.close();
    expect(problems).toEqual([]);
  }, PAGE_LOOP_MS);

  it('switches to the mobile navigation at 900 px, not at 901', async () => {
    await goInShell(page, '/dashboard');
    await page.setViewportSize({ width: 901, height: 900 });
    await settle(page);
    expect((await measure(page)).mobileNavigation).toBe(false);
    await page.setViewportSize({ width: 900, height: 900 });
    await expect.poll(async () => (await measure(page)).mobileNavigation).toBe(true);
  });

  it.each(WIDTHS)('dialogs at %i px are padded, fit the window and close with their button', async (width) => {
    await page.setViewportSize({ width, height: 900 });
    await goInShell(page, '/workspaces');
    await settle(page);
    await page.getByRole('button', { name: 'Create a workspace' }).click();
    await checkDialog(page, 'create');
    await page.getByRole('button', { name: 'Import workspace' }).click();
    await checkDialog(page, 'import');
    await page.locator('.workspace-card-item', { hasText: 'A spare workspace' }).getByRole('button', { name: 'Remove' }).click();
    await checkDialog(page, 'remove');
    await goInShell(page, '/settings/security');
    await settle(page);
    await page.getByRole('button', { name: 'Delete account' }).click();
    await checkDialog(page, 'account deletion');
    await page.locator('h1').first().click();
    await page.keyboard.press('Control+k');
    await checkDialog(page, 'palette');
  }, PAGE_LOOP_MS);
});

describe('links of the shell', () => {
  it('every link of the sidebar, the mobile bars and the More sheet opens a built page', async () => {
    const hrefs = new Set<string>();
    await page.setViewportSize({ width: 1440, height: 900 });
    await goInShell(page, '/dashboard');
    await settle(page);
    for (const href of await page.locator('#application-sidebar a[href]').evaluateAll((links) => links.map((link) => link.getAttribute('href')!))) hrefs.add(href);
    await page.setViewportSize({ width: 390, height: 900 });
    await page.getByRole('button', { name: 'More', exact: true }).click();
    await page.locator('.mobile-more-sheet').waitFor();
    // The sheet is fixed to the window, so the page's scroll width does not show it overflowing.
    expect(await page.locator('.mobile-more-sheet').evaluate((sheet) => sheet.scrollWidth - sheet.clientWidth)).toBe(0);
    const mobile = await page.locator('.mobile-app-bar a[href], .mobile-section-tabs a[href], .mobile-tab-bar a[href], .mobile-more-sheet a[href]').evaluateAll((links) =>
      links.map((link) => link.getAttribute('href')!),
    );
    for (const href of mobile) hrefs.add(href);
    await page.keyboard.press('Escape');
    await page.setViewportSize({ width: 1440, height: 900 });

    const missing: string[] = [];
    for (const href of [...hrefs].filter((href) => href !== '/dashboard')) {
      await page.goto(`${standIn.url}${href}`);
      await page.waitForSelector('#application-content');
      await settle(page);
      // An address without a page falls through "/app" to the dashboard.
      if (new URL(page.url()).pathname === '/dashboard') missing.push(href);
    }
    expect([...hrefs]).toEqual(expect.arrayContaining(['/dashboard', '/portfolios-accounts/management', '/settings', '/workspaces']));
    expect(missing).toEqual([]);
  }, PAGE_LOOP_MS);
});

describe('mobile tab rows', () => {
  it('the tab bar shows every label whole at 360 px in each language', async () => {
    await page.setViewportSize({ width: 360, height: 800 });
    const cut: string[] = [];
    try {
      for (const language of ['en', 'pl', 'de', 'fr']) {
        await page.evaluate((l) => localStorage.setItem('tallowmere:language', l), language);
        await page.goto(`${standIn.url}/dashboard`);
        await settle(page);
        const labels = await page.locator('.mobile-tab-bar a, .mobile-tab-bar button').evaluateAll((items) =>
          items.map((item) => ({ text: item.textContent ?? '', whole: item.scrollWidth <= item.clientWidth && item.scrollHeight <= item.clientHeight })),
        );
        expect(labels.length).toBe(5);
        cut.push(...labels.filter((label) => !label.whole).map((label) => `${language}: ${label.text}`));
      }
    } finally {
      await page.evaluate(() => localStorage.setItem('tallowmere:language', 'en'));
      await page.goto(`${standIn.url}/dashboard`);
    }
    expect(cut).toEqual([]);
  });

  it.each([390, 900])('under /fire at %i px one tab row, the page’s, holds every FIRE view', async (width) => {
    await page.setViewportSize({ width, height: 900 });
    for (const path of ['/fire/plan', '/fire/configuration', '/fire/timeline']) {
      await goInShell(page, path);
      await settle(page);
      const rows = () => page.locator('.mobile-section-tabs, .fire-page > .fire-view-tabs').evaluateAll((strips) =>
        strips.filter((strip) => strip.getClientRects().length > 0).map((strip) => `${strip.classList.contains('fire-view-tabs') ? 'page' : 'sections'}: ${[...strip.querySelectorAll('a, button')].map((tab) => tab.textContent).join(', ')}`),
      );
      await expect.poll(rows, { message: path }).toEqual(['page: Overview, Configuration, Scenarios, Resilience, Timeline, Life on FIRE, FIRE date history']);
    }
  });
});
