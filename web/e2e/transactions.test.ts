// The transaction form and the transaction list in chromium, on a PRIVATE
// workspace (the browser's vault) and a CLOUD one (the stand-in).

import { readFileSync } from 'node:fs';
import * as XLSX from '@e965/xlsx';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call } from './support/api';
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

const today = () => new Date().toISOString().slice(0, 10);
const dayBefore = (date: string) => new Date(Date.parse(`${date}T12:00:00Z`) - 86_400_000).toISOString().slice(0, 10);

async function investmentAccount(setup: Setup, name: string, type = 'STANDARD', currencies = ['PLN', 'USD', 'EUR']) {
  const portfolio = await setup.data('POST', '/portfolios', { name: `${name} portfolio` });
  return setup.data('POST', '/accounts', { portfolioId: portfolio.id, name, kind: 'INVESTMENT', investmentAccountType: type, supportedCurrencies: currencies });
}

/** Writes of the page to transaction paths, "METHOD path". */
function transactionWrites(page: Page): string[] {
  const writes: string[] = [];
  page.on('request', (request) => {
    const path = new URL(request.url()).pathname.replace('/api/v1', '');
    if (request.method() !== 'GET' && path.startsWith('/transactions')) writes.push(`${request.method()} ${path}`);
  });
  return writes;
}

const stored = async (setup: Setup) => (await setup.data('GET', '/transactions')) as any[];

/** The data rows (from row 5) of an exported import-template workbook. */
function workbookRows(bytes: Uint8Array): string[][] {
  const book = XLSX.read(bytes, { type: 'buffer' });
  const rows = XLSX.utils.sheet_to_json<string[]>(book.Sheets.Import, { header: 1, raw: false, defval: '' });
  return rows.slice(4).map((row) => row.map(String));
}

/** The server's export of the same ledger, kept in a CLOUD workspace of the same owner. */
async function cloudExportRows(token: string, ledger: (accountId: string) => object[]): Promise<string[][]> {
  const workspace = await call(standIn.url, 'POST', '/workspaces', { name: 'CLOUD twin', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'CLOUD' }, token);
  const send = async (method: string, path: string, body?: unknown) => {
    const reply = await fetch(`${standIn.url}/api/v1${path}`, {
      method,
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}`, 'X-Workspace-Id': workspace.id },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!reply.ok) throw new Error(`${method} ${path}: ${reply.status} ${await reply.text()}`);
    return reply;
  };
  const portfolio = (await (await send('POST', '/portfolios', { name: 'Twin' })).json()).data;
  const account = (await (await send('POST', '/accounts', { portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN', 'USD', 'EUR'] })).json()).data;
  for (const transaction of ledger(account.id)) await send('POST', '/transactions', transaction);
  const file = await send('GET', `/transactions/export?format=import-template&accountId=${account.id}`);
  return workbookRows(new Uint8Array(await file.arrayBuffer()));
}

describe.each<Mode>(['PRIVATE', 'CLOUD'])('transaction form (%s)', (mode) => {
  it('saves a deposit by its base value, a foreign trade with the rate of the day before, and sale lots that add up', async () => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `form-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const account = await investmentAccount(setup, 'Broker');
    await setup.data('POST', '/transactions', { type: 'DEPOSIT', accountId: account.id, amount: '5000', currency: 'USD', fxRateToBase: '4', occurredAt: '2026-01-05T12:00:00.000Z' });
    const writes = transactionWrites(page);

    // A deposit of 1,000 EUR worth 4,300 PLN.
    await page.goto(`${standIn.url}/transactions/new?type=DEPOSIT&accountId=${account.id}&returnTo=${encodeURIComponent('/transactions?account=' + account.id)}`);
    await page.locator('select[name="cashCurrency"]').selectOption('EUR');
    await page.locator('input[name="amount"]').fill('1000');
    await page.getByRole('button', { name: 'Enter value in PLN' }).click();
    await page.locator('input[name="baseValue"]').fill('4 300');
    await expect.poll(() => page.getByTestId('calculated-rate').textContent()).toBe('Calculated FX rate: 4.3');
    await page.getByRole('button', { name: 'Save deposit' }).click();
    await page.waitForURL(`**/transactions/transactions?account=${account.id}`);
    const deposit = (await stored(setup)).find((t) => t.type === 'DEPOSIT' && t.currency === 'EUR');
    expect(deposit).toMatchObject({ amount: '1000', fxRateToBase: '4.3' });

    // A buy settled in USD without a download carries the rate of the day before; a double press records it once.
    await page.goto(`${standIn.url}/transactions/new?type=BUY&accountId=${account.id}`);
    await page.locator('select[name="exchange"]').selectOption('NASDAQ');
    await page.locator('input[name="ticker"]').fill('AAPL');
    await page.locator('input[name="instrumentName"]').fill('Apple Inc.');
    await page.locator('select[name="paperCurrency"]').selectOption('USD');
    await page.locator('select[name="accountMoney"]').selectOption('USD');
    await page.locator('input[name="quantity"]').fill('5');
    await page.locator('input[name="unitPrice"]').fill('100');
    await page.getByRole('button', { name: 'Save buy' }).dblclick();
    await page.waitForURL('**/transactions/transactions');
    const rate = await setup.data('GET', `/fx-rates/yesterday?currency=USD&date=${dayBefore(today())}`);
    const buys = (await stored(setup)).filter((t) => t.type === 'BUY');
    expect(buys).toHaveLength(1);
    expect(buys[0]).toMatchObject({ ticker: 'AAPL', currency: 'USD', fxRateToBase: rate.rate });
    if (mode === 'CLOUD') expect(writes.filter((w) => w === 'POST /transactions')).toHaveLength(2);

    // A second lot, then a sale of 5 from lots of 3 and 2; 3 and 1.9 are refused without a request.
    await setup.data('POST', '/transactions', { type: 'BUY', accountId: account.id, exchangeCode: 'NASDAQ', ticker: 'AAPL', instrumentName: 'Apple Inc.', instrumentCurrency: 'USD', currency: 'USD', quantity: '4', unitPrice: '90', commission: '0', tradeFxRate: '1', fxRateToBase: '4', occurredAt: '2026-01-10T12:00:00.000Z' });
    await page.goto(`${standIn.url}/transactions/new?type=SELL&accountId=${account.id}`);
    await page.locator('select[name="exchange"]').selectOption('NASDAQ');
    await page.locator('select[name="heldInstrument"]').selectOption({ index: 1 });
    await page.locator('select[name="accountMoney"]').selectOption('USD');
    await page.locator('select[name="saleLotMethod"]').selectOption('SPECIFIC_LOTS');
    await page.locator('input[name="quantity"]').fill('5');
    await page.locator('input[name="unitPrice"]').fill('120');
    const lotInputs = page.getByRole('textbox', { name: /^Units to sell/ });
    await expect.poll(() => lotInputs.count()).toBe(2);
    await lotInputs.nth(0).fill('3');
    await lotInputs.nth(1).fill('1.9');
    const before = writes.length;
    await page.getByRole('button', { name: 'Save sell' }).click();
    await expect.poll(() => page.locator('.transaction-footer [role="status"]').textContent()).toBe('The total of the selected lots must equal the number of units sold.');
    expect(writes.length).toBe(before);
    expect((await stored(setup)).filter((t) => t.type === 'SELL')).toEqual([]);
    await lotInputs.nth(1).fill('2');
    await page.getByRole('button', { name: 'Save sell' }).click();
    await page.waitForURL('**/transactions/transactions');
    const sale = (await stored(setup)).find((t) => t.type === 'SELL');
    expect(sale.saleAllocations.map((a: any) => String(a.quantity)).sort()).toEqual(['2', '3']);
    await setup.context.close();
  });

  it('buys retail bonds by type: the summary prices the series and the purchase is stored as that series', async () => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `bonds-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const account = await investmentAccount(setup, 'Bonds', 'STANDARD', ['PLN']);
    const resolved = await fetch(`${standIn.url}/api/v1/market-reference/retail-bonds/resolve/by-purchase?type=COI&purchaseDate=${today()}`);
    const series = ((await resolved.json()) as { data: { series: string } }).data.series;
    expect(series).toMatch(/^COI\d{4}$/);
    await page.goto(`${standIn.url}/transactions/new?type=BUY&accountId=${account.id}`);
    await page.getByRole('radio', { name: /Polish retail Treasury bond/ }).check();
    await page.locator('select[name="retailBondType"]').selectOption('COI');
    await page.locator('input[name="quantity"]').fill('3');
    await page.locator('input[name="retailBondDiscounted"]').check();
    const summary = page.getByRole('complementary', { name: 'Summary' });
    await expect.poll(() => summary.locator('dt').first().textContent()).toBe('3 × 99.90');
    await page.getByRole('button', { name: 'Save buy' }).click();
    await page.waitForURL('**/transactions/transactions');
    const [bond] = await stored(setup);
    expect(bond).toMatchObject({ ticker: series, exchangeCode: 'PL_RETAIL', retailBondType: 'COI', unitPrice: '99.90', cashAmount: '-299.7', currency: 'PLN' });
    await setup.context.close();
  });

  it('asks before an IKE deposit over the limit and sends nothing when declined', async () => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `limit-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const account = await investmentAccount(setup, 'My IKE', 'IKE', ['PLN']);
    const writes = transactionWrites(page);
    // In the cloud the limit settings are held until after the click: the save waits for them and still asks.
    let release = () => {};
    if (mode === 'CLOUD') {
      const held = new Promise<void>((resolve) => (release = resolve));
      await page.route('**/retirement-contributions/settings**', async (route) => {
        await held;
        await route.continue();
      });
    }
    await page.goto(`${standIn.url}/transactions/new?type=DEPOSIT&accountId=${account.id}`);
    await page.locator('input[name="amount"]').fill('999999');
    await page.getByRole('button', { name: 'Save deposit' }).click();
    release();
    const dialog = page.getByRole('dialog');
    await expect.poll(() => dialog.textContent()).toMatch(/This deposit will exceed the person’s annual limit by [\d,.\s]+ PLN\. Save anyway\?/);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    expect(writes).toEqual([]);
    expect(await stored(setup)).toEqual([]);
    await setup.context.close();
  });

  // The limit settings are held by the stand-in's route only in the cloud.
  it.runIf(mode === 'CLOUD')('a deposit saved while the limits load is still sent when the user leaves the form, and the user stays where they went', async () => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `limit-leave-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const account = await investmentAccount(setup, 'My IKE', 'IKE', ['PLN']);
    const writes = transactionWrites(page);
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    await page.route('**/retirement-contributions/settings**', async (route) => {
      await held;
      await route.continue();
    });
    await page.goto(`${standIn.url}/transactions/new?type=DEPOSIT&accountId=${account.id}`);
    await page.locator('input[name="amount"]').fill('999999');
    await page.getByRole('button', { name: 'Save deposit' }).click();
    await page.getByRole('link', { name: 'Import from file' }).click();
    await page.waitForURL('**/transactions/import');
    await expect.poll(async () => (await stored(setup)).map((t) => [t.type, t.amount])).toEqual([['DEPOSIT', '999999']]);
    expect(writes).toEqual(['POST /transactions']);
    expect(new URL(page.url()).pathname).toBe('/transactions/import');
    release();
    await setup.context.close();
  });
});

describe('rates to base of the transaction form (CLOUD, PLN workspace)', () => {
  let rateCases = 0;
  const tradeBody = (accountId: string, extra: Record<string, string>) => ({ type: 'BUY', accountId, exchangeCode: 'NASDAQ', ticker: 'AAPL', instrumentName: 'Apple Inc.', instrumentCurrency: 'USD', quantity: '1', unitPrice: '100', commission: '0', occurredAt: '2026-02-02T12:00:00.000Z', ...extra });
  it.each([
    {
      name: 'a foreign deposit with the rate left empty is refused and nothing is sent',
      run: async (setup: Setup, writes: string[]) => {
        const account = await investmentAccount(setup, 'Cash box');
        await setup.page.goto(`${standIn.url}/transactions/new?type=DEPOSIT&accountId=${account.id}`);
        await setup.page.locator('select[name="cashCurrency"]').selectOption('EUR');
        await setup.page.locator('input[name="amount"]').fill('1000');
        expect(await setup.page.locator('input[name="fxRateToBase"]').inputValue()).toBe('');
        await setup.page.getByRole('button', { name: 'Save deposit' }).click();
        await expect.poll(() => setup.page.locator('.transaction-footer [role="status"]').textContent()).toBe('Enter a valid FX rate or a positive value in the workspace base currency.');
        expect(writes).toEqual([]);
        expect(await stored(setup)).toEqual([]);
      },
    },
    {
      name: 'a buy form turned into a euro deposit does not keep a rate of 1',
      run: async (setup: Setup, writes: string[]) => {
        const account = await investmentAccount(setup, 'Euro box', 'STANDARD', ['EUR']);
        await setup.page.goto(`${standIn.url}/transactions/new?type=BUY&accountId=${account.id}`);
        await expect.poll(() => setup.page.locator('select[name="accountMoney"]').inputValue()).toBe('EUR');
        await setup.page.getByRole('button', { name: /^Deposit/ }).click();
        await setup.page.locator('input[name="amount"]').fill('1000');
        expect(await setup.page.locator('input[name="fxRateToBase"]').inputValue()).toBe('');
        await setup.page.getByRole('button', { name: 'Save deposit' }).click();
        await expect.poll(() => setup.page.locator('.transaction-footer [role="status"]').textContent()).toBe('Enter a valid FX rate or a positive value in the workspace base currency.');
        expect(writes).toEqual([]);
        expect(await stored(setup)).toEqual([]);
      },
    },
    {
      name: 'a rate downloaded for another account money gives way to the day-before rate, and a hidden trade rate is sent as 1',
      run: async (setup: Setup) => {
        const eur = await investmentAccount(setup, 'Euro broker', 'STANDARD', ['EUR']);
        const usd = await investmentAccount(setup, 'Dollar broker', 'STANDARD', ['USD']);
        const { page } = setup;
        await page.goto(`${standIn.url}/transactions/new?type=BUY&accountId=${eur.id}`);
        await page.locator('select[name="exchange"]').selectOption('NASDAQ');
        await page.locator('input[name="ticker"]').fill('AAPL');
        await page.locator('input[name="instrumentName"]').fill('Apple Inc.');
        await page.locator('select[name="paperCurrency"]').selectOption('USD');
        await page.getByRole('button', { name: 'Download yesterday\'s FX rate' }).click();
        await expect.poll(() => page.locator('input[name="tradeFxRate"]').inputValue()).not.toBe('1');
        await page.locator('select[name="accountId"]').selectOption(usd.id);
        await expect.poll(() => page.locator('input[name="tradeFxRate"]').count()).toBe(0);
        await page.locator('input[name="quantity"]').fill('1');
        await page.locator('input[name="unitPrice"]').fill('100');
        await page.getByRole('button', { name: 'Save buy' }).click();
        await page.waitForURL('**/transactions/transactions');
        const rate = await setup.data('GET', `/fx-rates/yesterday?currency=USD&date=${dayBefore(today())}`);
        const [buy] = await stored(setup);
        expect(buy).toMatchObject({ accountId: usd.id, currency: 'USD', fxRateToBase: rate.rate, tradeFxRate: '1', cashAmount: '-100' });
      },
    },
    {
      name: 'an edited foreign buy keeps its stored rate when only the commission changes',
      run: async (setup: Setup) => {
        const account = await investmentAccount(setup, 'Broker', 'STANDARD', ['PLN', 'USD']);
        const saved = await setup.data('POST', '/transactions', tradeBody(account.id, { currency: 'USD', tradeFxRate: '1', fxRateToBase: '3.9' }));
        const { page } = setup;
        await page.goto(`${standIn.url}/transactions/${saved.id}/edit`);
        await expect.poll(() => page.locator('input[name="commission"]').inputValue()).toBe('0');
        await page.locator('input[name="commission"]').fill('2');
        await page.getByRole('button', { name: 'Save changes' }).click();
        await page.waitForURL('**/transactions/transactions');
        const [buy] = await stored(setup);
        expect(buy).toMatchObject({ id: saved.id, commission: '2', fxRateToBase: '3.9' });
      },
    },
  ])('$name', async ({ run }) => {
    const setup = await setUp(standIn, browser, vaultCode, 'CLOUD', `rates-${++rateCases}-${Date.now()}@example.com`);
    try {
      await run(setup, transactionWrites(setup.page));
    } finally {
      await setup.context.close();
    }
  });
});

describe.each<Mode>(['PRIVATE', 'CLOUD'])('transaction list (%s)', (mode) => {
  it('groups one day’s orders, totals, deletes a row, and enables export for one account', async () => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `list-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const account = await investmentAccount(setup, 'Broker');
    const day = `${today()}T12:00:00.000Z`;
    const buy = (quantity: string, unitPrice: string) => ({ type: 'BUY', accountId: account.id, exchangeCode: 'WSE', ticker: 'CDR', instrumentName: 'CDPROJEKT', instrumentCurrency: 'PLN', currency: 'PLN', quantity, unitPrice, commission: '0', tradeFxRate: '1', fxRateToBase: '1', occurredAt: day });
    const ledger = (accountId: string) => [
      { type: 'DEPOSIT', accountId, amount: '1000', currency: 'PLN', fxRateToBase: '1', occurredAt: day },
      { type: 'WITHDRAWAL', accountId, amount: '100', currency: 'PLN', fxRateToBase: '1', occurredAt: day },
      { ...buy('1', '100'), accountId },
      { ...buy('3', '200'), accountId },
    ];
    for (const transaction of ledger(account.id)) await setup.data('POST', '/transactions', transaction);
    const exportRequests: string[] = [];
    page.on('request', (request) => {
      if (new URL(request.url()).pathname.includes('/transactions/export')) exportRequests.push(request.url());
    });

    await page.goto(`${standIn.url}/transactions`);
    await page.waitForURL('**/transactions/transactions');
    const groups = page.getByTestId('activity-group');
    await expect.poll(() => groups.count()).toBe(3);
    const tradeGroup = groups.filter({ hasText: '2 orders' });
    await expect.poll(() => tradeGroup.locator('.activity-quantity').textContent()).toBe('4 × 175.00 PLN');
    await expect.poll(() => page.getByTestId('activity-totals').textContent()).toContain('+200.00 PLN');

    // Export waits for exactly one account.
    await page.getByRole('button', { name: /^Filters/ }).click();
    const exportButton = page.getByRole('button', { name: 'Export for import' });
    expect(await exportButton.isDisabled()).toBe(true);
    await page.locator('select[name="account"]').selectOption(account.id);
    await expect.poll(() => exportButton.isDisabled()).toBe(false);
    const [download] = await Promise.all([page.waitForEvent('download'), exportButton.click()]);
    expect(download.suggestedFilename()).toMatch(/^tallowmere-import-transactions-\d{4}-\d{2}-\d{2}\.xlsx$/);
    const exported = workbookRows(readFileSync((await download.path())!));
    expect(exported.map((row) => row[1])).toEqual(['DEPOSIT', 'WITHDRAWAL', 'BUY', 'BUY']);
    if (mode === 'PRIVATE') {
      // Written on the device, never asked of the server, and the same rows as the server's file of the same ledger.
      expect(exportRequests).toEqual([]);
      expect(exported).toEqual(await cloudExportRows(setup.token, ledger));
    }

    // Delete the withdrawal: its row leaves the list and the store.
    const withdrawal = groups.filter({ hasText: 'Withdraw' });
    await withdrawal.getByRole('button', { name: 'Delete transaction' }).click();
    await withdrawal.getByRole('button', { name: 'Delete', exact: true }).click();
    await expect.poll(() => groups.count()).toBe(2);
    expect((await stored(setup)).map((t) => t.type).sort()).toEqual(['BUY', 'BUY', 'DEPOSIT']);

    // Edit the deposit: the form returns to the filtered list it was opened from.
    const listUrl = page.url();
    await groups.filter({ hasText: 'Deposit' }).getByRole('link', { name: 'Edit' }).click();
    await page.waitForURL('**/transactions/*/edit?returnTo=*');
    await expect.poll(() => page.locator('input[name="amount"]').inputValue()).toBe('1000.00');
    await page.locator('input[name="amount"]').fill('1500');
    await page.getByRole('button', { name: 'Save changes' }).click();
    await page.waitForURL(listUrl);
    await expect.poll(async () => (await stored(setup)).find((t) => t.type === 'DEPOSIT')?.cashAmount).toBe('1500');
    await setup.context.close();
  });
});

describe('landing on the list after a save', () => {
  it('a deposit dated 5 May 2026 leads to a list whose range starts that day, showing it', async () => {
    const setup = await setUp(standIn, browser, vaultCode, 'CLOUD', 'landing@example.com');
    const { page } = setup;
    const account = await investmentAccount(setup, 'Broker', 'STANDARD', ['PLN']);
    await page.goto(`${standIn.url}/transactions/new?type=DEPOSIT&accountId=${account.id}`);
    await page.locator('input[name="amount"]').fill('1000');
    await page.getByRole('textbox', { name: 'Date', exact: true }).click();
    const day = page.locator('.app-date-picker-popover button[data-date="2026-05-05"]');
    while ((await day.count()) === 0) await page.getByRole('button', { name: 'Previous month' }).click();
    await day.click();
    await expect.poll(() => page.locator('input[name="date"]').inputValue()).toBe('2026-05-05');
    await page.getByRole('button', { name: 'Save deposit' }).click();
    await page.waitForURL((url) => url.pathname === '/transactions/transactions');
    await expect.poll(() => new URL(page.url()).searchParams.get('from')).toBe('2026-05-05');
    await expect.poll(() => page.getByTestId('activity-group').count(), { timeout: 20_000 }).toBe(1);
    expect(await page.getByTestId('activity-group').textContent()).toContain('1,000.00');
    // The range is in the address: a reload shows the same list.
    await page.reload();
    await expect.poll(() => page.getByTestId('activity-group').count(), { timeout: 20_000 }).toBe(1);
    await setup.context.close();
  });
});

describe('taxes tab', () => {
  it('explains that automatic PIT-38 needs a PLN base currency and shows the OKI panel after it', async () => {
    const setup = await setUp(standIn, browser, vaultCode, 'CLOUD', 'taxes-eur@example.com', 'EUR');
    const { page } = setup;
    await investmentAccount(setup, 'Broker', 'STANDARD', ['EUR']);
    await investmentAccount(setup, 'Asset-value account', 'OKI', ['PLN']);
    await page.goto(`${standIn.url}/transactions/taxes`);
    const notice = page.getByText('Automatic PIT-38 calculation is currently available for areas with PLN as the base currency.');
    await expect.poll(() => notice.count()).toBe(1);
    await expect.poll(() => page.locator('.taxes-tab > *').last().getAttribute('class')).toContain('oki-panel');
    await setup.context.close();
  });
});

describe.each<Mode>(['PRIVATE', 'CLOUD'])('held instruments and typed tickers (%s)', (mode) => {
  const cdr = (accountId: string, extra: Record<string, unknown> = {}) => ({
    type: 'BUY', accountId, exchangeCode: 'WSE', ticker: 'CDR', instrumentName: 'CD Projekt', instrumentCurrency: 'PLN', currency: 'PLN',
    quantity: '10', unitPrice: '100', commission: '0', tradeFxRate: '1', fxRateToBase: '1', occurredAt: '2026-01-05T12:00:00.000Z', ...extra,
  });
  const heldOptions = (page: Page) => page.locator('select[name="heldInstrument"] option').allTextContents();
  const classOf = async (setup: Setup, ticker: string) =>
    ((await setup.data('GET', '/papers')).rows as any[]).filter((row) => row.ticker === ticker).map((row) => row.assetClass);

  it('a sale keeps the class, the Sell list keeps to the account, and a purchase of a held paper starts from its class', async () => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `held-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const a = await investmentAccount(setup, 'Broker A', 'STANDARD', ['PLN']);
    const b = await investmentAccount(setup, 'Broker B', 'STANDARD', ['PLN']);
    for (const id of [a.id, b.id]) await setup.data('POST', '/transactions', { type: 'DEPOSIT', accountId: id, amount: '5000', currency: 'PLN', fxRateToBase: '1', occurredAt: '2026-01-02T12:00:00.000Z' });
    await setup.data('POST', '/transactions', cdr(a.id, { assetClass: 'Akcje' }));
    await setup.data('POST', '/transactions', cdr(b.id, { ticker: 'PKO', instrumentName: 'PKO BP', assetClass: 'Akcje' }));
    const bodies: any[] = [];
    page.on('request', (request) => {
      if (request.method() === 'POST' && new URL(request.url()).pathname.endsWith('/transactions')) bodies.push(request.postDataJSON());
    });

    // Account B holds PKO only: its Sell list offers no CDR.
    await page.goto(`${standIn.url}/transactions/new?type=SELL&accountId=${b.id}`);
    await expect.poll(() => heldOptions(page)).toEqual(['Choose a paper', 'PKO · PLN · PKO BP']);

    // Account A sells CDR from its list: nothing names a class, and CDR stays "Akcje".
    await page.goto(`${standIn.url}/transactions/new?type=SELL&accountId=${a.id}`);
    await expect.poll(() => heldOptions(page)).toEqual(['Choose a paper', 'CDR · PLN · CD Projekt']);
    await page.locator('select[name="heldInstrument"]').selectOption({ index: 1 });
    await page.locator('input[name="quantity"]').fill('2');
    await page.locator('input[name="unitPrice"]').fill('120');
    await page.getByRole('button', { name: 'Save sell' }).click();
    await page.waitForURL('**/transactions/transactions');
    expect((await stored(setup)).filter((t) => t.type === 'SELL')).toHaveLength(1);
    expect(await classOf(setup, 'CDR')).toEqual(['Akcje']);
    if (mode === 'CLOUD') expect(bodies.filter((body) => body.type === 'SELL').map((body) => 'assetClass' in body)).toEqual([false]);

    // A purchase of the held CDR starts from "Akcje", typed or chosen; a new class chosen there reclassifies it.
    await page.goto(`${standIn.url}/transactions/new?type=BUY&accountId=${a.id}`);
    await page.locator('select[name="exchange"]').selectOption('WSE');
    await expect.poll(() => heldOptions(page)).toContain('CDR · PLN · CD Projekt');
    await page.locator('input[name="ticker"]').fill('cdr');
    await page.locator('input[name="ticker"]').press('Tab');
    await expect.poll(() => page.locator('input[name="assetClass"]').inputValue()).toBe('Akcje');
    expect(await page.locator('input[name="instrumentName"]').inputValue()).toBe('CD Projekt');
    await page.goto(`${standIn.url}/transactions/new?type=BUY&accountId=${a.id}`);
    await page.locator('select[name="exchange"]').selectOption('WSE');
    await expect.poll(() => heldOptions(page)).toContain('CDR · PLN · CD Projekt');
    await page.locator('select[name="heldInstrument"]').selectOption({ label: 'CDR · PLN · CD Projekt' });
    expect(await page.locator('input[name="assetClass"]').inputValue()).toBe('Akcje');
    await page.locator('input[name="assetClass"]').fill('Gry');
    await page.locator('input[name="quantity"]').fill('1');
    await page.locator('input[name="unitPrice"]').fill('110');
    await page.getByRole('button', { name: 'Save buy' }).click();
    await page.waitForURL('**/transactions/transactions');
    await expect.poll(() => classOf(setup, 'CDR')).toEqual(['Gry']);
    await setup.context.close();
  });

  it('a ticker typed on Xetra fills the listing\'s currency and name; an unknown one leaves a hint', async () => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `typed-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const account = await investmentAccount(setup, 'Broker', 'STANDARD', ['PLN', 'EUR']);
    await page.goto(`${standIn.url}/transactions/new?type=BUY&accountId=${account.id}`);
    await page.locator('select[name="exchange"]').selectOption('ETR');
    await page.locator('input[name="ticker"]').fill('VWCE');
    await page.locator('input[name="ticker"]').press('Tab');
    await expect.poll(() => page.locator('select[name="paperCurrency"]').inputValue()).toBe('EUR');
    expect(await page.locator('input[name="instrumentName"]').inputValue()).toBe('Vanguard FTSE All-World UCITS ETF USD Accumulating');

    await page.locator('input[name="ticker"]').fill('NOPE1');
    await page.locator('input[name="ticker"]').press('Tab');
    await expect
      .poll(() => page.getByText('No listing NOPE1 is known on ETR.').count())
      .toBe(1);
    expect(await page.locator('input[name="ticker"]').inputValue()).toBe('NOPE1');
    await setup.context.close();
  });
});
