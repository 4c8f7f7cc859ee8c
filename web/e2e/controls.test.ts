// One set of controls over the whole application in chromium: every page of a
// CLOUD workspace with data (signed in as an administrator, so the console is
// included) and of a Private Vault, the forms those pages open, the import
// preview and the first-time set-up wizard. No page shows the browser's own
// date or month field, and every shown select and text box is a field of the
// kit (the compact one inside rows), rounded like the kit's controls.

import type { Browser, Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { registerAccount } from './support/api';
import { goInApp, signIn } from './support/appPage';
import { launchBrowser } from './support/browser';
import { KIT_OFFENDERS_SCRIPT } from './support/kitControls';
import { seedFire } from './support/fireFixture';
import { moduleText } from './support/moduleBundle';
import { startStandIn, type RunningStandIn } from './support/standIn';
import { setUp, type Setup } from './support/workspacePage';

let standIn: RunningStandIn;
let browser: Browser;
let vaultCode: string;
let adminRuns = 0;

// Every page and tab of the application with its own controls; ":name" stands for a seeded record.
const WORKSPACE_ROUTES = [
  '/workspaces', '/dashboard', '/settings/appearance', '/settings/security', '/settings/ai-apps', '/settings/ai',
  '/portfolios-accounts/management', '/portfolios-accounts/people', '/portfolios-accounts/categories', '/portfolios-accounts/workspace-settings',
  '/portfolios-accounts/household', '/portfolios-accounts/sharing',
  '/accounts', '/accounts/limits', '/accounts/new', '/accounts/:broker', '/accounts/:broker/edit', '/accounts/portfolio/:portfolio', '/accounts/person/:person',
  '/portfolios/new', '/portfolios/:portfolio/edit', '/balances', '/balance-accounts',
  '/papers/assets', '/papers/by-account', '/papers/account-usage', '/papers/retail-bonds', '/papers/instrument/:instrument',
  '/transactions/new', '/transactions/new?type=BUY', '/transactions/new?type=SELL', '/transactions/new?type=POSITION_TRANSFER',
  '/transactions/transactions', '/transactions/:transaction/edit', '/transactions/taxes', '/transactions/import',
  '/history/table', '/history/transfers', '/benchmarks/analysis', '/benchmarks/comparison',
  '/fire/plan', '/fire/scenarios', '/fire/timeline', '/fire/life-on-fire', '/fire/fire-history', '/fire/configuration', '/fire/resilience',
  '/support', '/net-worth', '/net-worth/history', '/wealth-assets', '/properties', '/corporate-actions',
  '/allocation-plan/groups', '/allocation-plan/shopping', '/etf-analysis/structure', '/etf-analysis/performance',
];
const PRIVATE_ROUTES = ['/private-vault-log', '/private-vault-workers'];
const ADMIN_ROUTES = [
  '/reports', '/reports/configuration', '/support/queue', '/admin/users', '/environment-features', '/admin/workers', '/worker-log',
  '/market-quotes/eod', '/market-quotes/eod/:instrument', '/market-quotes/fx', '/market-quotes/crypto-eod', '/market-quotes/mql',
  '/admin/external-data/instruments', '/admin/external-data/instruments/:instrument', '/admin/external-data/etf-compositions', '/admin/external-data/market-quotes-eod',
  '/admin/authentication', '/admin/ai-requests',
];
const daysAgo = (days: number) => new Date(Date.now() - days * 86_400_000).toISOString().slice(0, 10);

beforeAll(async () => {
  [standIn, browser, vaultCode] = await Promise.all([
    startStandIn(['--admin-email', 'chief1@example.com', '--admin-email', 'chief2@example.com']),
    launchBrowser({ testModules: true }),
    moduleText(new URL('./support/accountsVault.ts', import.meta.url)),
  ]);
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

/** What breaks the one set of controls on the page (see kitControls). */
const offenders = (page: Page): Promise<string[]> => page.evaluate(`(() => { ${KIT_OFFENDERS_SCRIPT} })()`);

async function settle(page: Page) {
  await page.waitForLoadState('networkidle');
  await page.waitForFunction(() => !document.querySelector('.content-loading-overlay, .content-loading-splash'));
}

interface Requests {
  open: Set<unknown>;
  /** When the last one started or ended. */
  last: number;
}
const trackers = new WeakMap<Page, Requests>();

/** The requests of the page still open, followed from the first call on. */
function requestsOf(page: Page): Requests {
  const known = trackers.get(page);
  if (known) return known;
  const seen: Requests = { open: new Set(), last: Date.now() };
  page.on('request', (request) => {
    seen.open.add(request);
    seen.last = Date.now();
  });
  const ended = (request: unknown) => {
    seen.open.delete(request);
    seen.last = Date.now();
  };
  page.on('requestfinished', ended);
  page.on('requestfailed', ended);
  trackers.set(page, seen);
  return seen;
}

const QUIET_MS = 500;

/** Waits until the shell shows the window's address (after any redirect), no request has been open for a while and no loading state shows. */
async function settleInApp(page: Page) {
  const requests = requestsOf(page);
  await expect.poll(async () => {
    const shown = await page.evaluate(() => {
      const content = document.querySelector<HTMLElement>('#application-content');
      return content?.dataset.location === `${location.pathname}${location.search}` && !document.querySelector('.content-loading-overlay, .content-loading-splash');
    });
    return shown && requests.open.size === 0 && Date.now() - requests.last >= QUIET_MS;
  }).toBe(true);
}

/** Opens an address inside the loaded application, as a link does (no page load), and waits until it is settled. */
async function openInApp(page: Page, path: string) {
  requestsOf(page);
  await goInApp(page, path);
  await settleInApp(page);
}

/** Opens each address (the first with a page load, the others inside the application) and answers what is out of place, by address. */
async function sweep(page: Page, routes: string[], ids: Record<string, string>): Promise<Record<string, string[]>> {
  const problems: Record<string, string[]> = {};
  requestsOf(page);
  for (const [index, route] of routes.entries()) {
    const path = route.replace(/:(\w+)/g, (_, key: string) => encodeURIComponent(ids[key]));
    if (index === 0) {
      await page.goto(`${standIn.url}${path}`);
      await settle(page);
    } else {
      await openInApp(page, path);
    }
    const found = await offenders(page);
    if (found.length > 0) problems[route] = found;
  }
  return problems;
}

/** What is out of place once `open` has shown a form of the page at `path`; a form with dates must show them in the kit's picker. */
async function inForm(page: Page, path: string, open: (page: Page) => Promise<unknown>, dates = true): Promise<string[]> {
  await openInApp(page, path);
  await open(page);
  await settleInApp(page);
  const found = await offenders(page);
  if (dates && (await page.locator('.ui-field .app-date-picker-input:visible').count()) === 0) found.push('no date picker shown');
  return found;
}

const click = (locator: Locator) => locator.click();

/** A portfolio, a broker account holding a listed and an own instrument (its purchase to edit), FIRE accounts and plan, and the history calculated. */
async function seed(setup: Setup): Promise<Record<string, string>> {
  // One vault at work while the history is built: the page would run it too.
  await setup.page.goto('about:blank');
  const { personId, accountIds } = await seedFire(setup.data, setup.workspaceId, [{ name: 'Pension', type: 'IKE' }, { name: 'Bonds', type: 'OKI' }]);
  const broker = accountIds.Brokerage;
  const portfolio = (await setup.data('GET', '/portfolios'))[0].id;
  await setup.data('POST', '/transactions', { accountId: broker, type: 'DEPOSIT', occurredAt: `${daysAgo(30)}T09:00:00.000Z`, currency: 'PLN', amount: '5000' });
  const bought = await setup.data('POST', '/transactions', {
    accountId: broker, type: 'BUY', occurredAt: `${daysAgo(20)}T10:00:00.000Z`, currency: 'PLN', instrumentCurrency: 'PLN', exchangeCode: 'WSE', ticker: 'CDR',
    instrumentName: 'CD Projekt', quantity: '5', unitPrice: '200', commission: '0', tradeFxRate: '1', fxRateToBase: '1',
  });
  await setup.data('POST', '/transactions', {
    accountId: broker, type: 'BUY', occurredAt: `${daysAgo(20)}T10:00:00.000Z`, currency: 'PLN', instrumentCurrency: 'PLN', exchangeCode: 'CUSTOM', ticker: 'FLAT',
    instrumentName: 'Flat share', quantity: '1', unitPrice: '1000', commission: '0',
  });
  await setup.data('POST', '/account-history/recalculate', {});
  await expect
    .poll(async () => {
      const answer = await setup.data('GET', '/account-history');
      return answer.recalculation?.state === 'READY' && answer.rows.length > 0;
    })
    .toBe(true);
  const papers = (await setup.data('GET', '/papers')).rows as Array<{ kind: string; ticker: string; instrumentId: string }>;
  const instrument = papers.find((row) => row.kind === 'PAPER' && row.ticker === 'CDR')!.instrumentId;
  return { broker, portfolio, person: personId, instrument, transaction: bought.id };
}

/** The forms that pages open, each with what is out of place once shown. */
async function forms(page: Page): Promise<Record<string, string[]>> {
  const seen: Record<string, string[]> = {
    'add property': await inForm(page, '/properties', (p) => click(p.getByRole('button', { name: 'Add property' }))),
    'add asset': await inForm(page, '/wealth-assets', (p) => click(p.getByRole('button', { name: 'Add', exact: true }))),
    'net worth period': await inForm(page, '/net-worth/history', (p) => click(p.getByRole('button', { name: /^Period/ }))),
    'instrument event': await inForm(page, '/corporate-actions', (p) => click(p.getByRole('button', { name: 'Add event' }))),
    'analysis settings': await inForm(page, '/benchmarks/analysis', async (p) => {
      for (const summary of await p.locator('.history-popover > summary').all()) await summary.click();
    }),
    'loan account': await inForm(page, '/portfolios-accounts/management', async (p) => {
      await p.getByRole('button', { name: '+ Add account' }).click();
      const dialog = p.getByRole('dialog');
      await dialog.getByLabel('Account purpose').selectOption('BALANCE');
      await dialog.locator('[data-position-index="0"]').getByLabel('Position type').selectOption('LOAN');
    }),
    'own valuation': await inForm(page, '/papers/assets', async (p) => {
      await p.locator('tr[data-holding="FLAT"] .holdings-menu > button').click();
      await p.getByRole('menuitem', { name: 'Update valuation' }).click();
    }),
    'allocation group': await inForm(page, '/allocation-plan/groups', async (p) => {
      await p.getByRole('textbox', { name: 'Group name' }).fill('Equity');
      await p.getByRole('button', { name: 'Add asset group' }).click();
      await p.locator('.alloc-group').first().waitFor();
    }, false),
  };
  return Object.fromEntries(Object.entries(seen).filter(([, found]) => found.length > 0));
}

/** What is out of place in the import preview of a template file. */
async function importPreview(page: Page, accountId: string): Promise<string[]> {
  await page.goto(`${standIn.url}/transactions/import`);
  await page.locator('button.import-card[data-source="universal"]').click();
  await page.locator('select[name="importAccount"]').selectOption(accountId);
  await page.locator('select[name="accountCurrency"]').selectOption('PLN');
  const csv = [
    'Data,Rodzaj,Giełda,Ticker,Waluta,Liczba,Cena jednostkowa,Kwota operacji,Prowizja,Kurs do PLN,Suma w PLN,Komentarz',
    '2025-03-03,DEPOSIT,,,PLN,,,1000,,1,,first',
    '2025-03-04,BUY,WSE,CDR,PLN,2,200,,1,1,,',
  ].join('\n');
  await page.locator('input[name="importFile"]').setInputFiles({ name: 'template.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
  await expect.poll(() => page.getByTestId('import-row').count()).toBe(2);
  // The type of each row reads as the transaction type's name; the value sent stays its code.
  expect(await page.locator('select[name="type"]').first().evaluate((select: HTMLSelectElement) => [select.value, select.selectedOptions[0].text])).toEqual(['DEPOSIT', 'Deposit']);
  expect(await page.locator('[data-testid="import-row"] .ui-field-compact .app-date-picker-input').count()).toBe(2);
  return offenders(page);
}

describe('one set of controls', () => {
  it('CLOUD, as an administrator: no page, form or import preview shows a browser date field or a control outside the kit', async () => {
    // A retried run signs up anew: each address on the administrator list serves one run.
    const setup = await setUp(standIn, browser, vaultCode, 'CLOUD', `chief${++adminRuns}@example.com`, 'PLN', true);
    const ids = await seed(setup);
    const { page } = setup;
    await page.setViewportSize({ width: 1440, height: 900 });
    expect(await sweep(page, [...WORKSPACE_ROUTES, ...ADMIN_ROUTES], ids)).toEqual({});
    expect(await forms(page)).toEqual({});
    expect(await importPreview(page, ids.broker)).toEqual([]);
    await setup.context.close();
  });

  it('Private Vault: no page shows a browser date field or a control outside the kit', async () => {
    const setup = await setUp(standIn, browser, vaultCode, 'PRIVATE', `vault-controls-${Date.now()}@example.com`);
    const ids = await seed(setup);
    const { page } = setup;
    await page.setViewportSize({ width: 1440, height: 900 });
    expect(await sweep(page, [...WORKSPACE_ROUTES, ...PRIVATE_ROUTES], ids)).toEqual({});
    await setup.context.close();
  });

  it('the first-time set-up wizard, step by step, on a phone', async () => {
    const email = `new-user-${Date.now()}@example.com`;
    await registerAccount(standIn.url, email, 'Nora Lind');
    const context = await browser.newContext({ viewport: { width: 390, height: 844 } });
    const page = await context.newPage();
    await signIn(page, standIn.url, email);
    await page.waitForURL(/\/workspaces$/);
    const problems: Record<string, string[]> = {};
    const check = async (step: string) => {
      await settle(page);
      const found = await offenders(page);
      if (found.length > 0) problems[step] = found;
    };
    await check('name');
    await page.fill('input[name="workspaceName"]', 'Lind household');
    for (const step of ['currency', 'portfolio', 'people', 'account']) {
      await page.getByRole('button', { name: 'Next' }).click();
      await page.locator('.setup-wizard-steps [aria-current="step"]').filter({ hasText: new RegExp(step === 'currency' ? 'Currency' : step, 'i') }).waitFor();
      await check(step);
      if (step !== 'people') continue;
      // The birth month is chosen in the kit's month picker; on a phone its year is one native select.
      await page.getByRole('textbox', { name: 'Birth month' }).click();
      const popover = page.getByRole('dialog', { name: 'Birth month' });
      expect(await popover.locator('[aria-label="Year"]:visible, .search-select-trigger:visible').count()).toBe(1);
      await popover.getByRole('combobox', { name: 'Year' }).selectOption('1985');
      await popover.getByRole('button', { name: 'April 1985' }).click();
      expect(await page.getByRole('textbox', { name: 'Birth month' }).inputValue()).toBe('April 1985');
      expect(await page.locator('input[type="hidden"][name="birthMonth0"]').inputValue()).toBe('1985-04');
    }
    expect(problems).toEqual({});
    await context.close();
  });
});
