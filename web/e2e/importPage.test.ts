// The statement import page in chromium, on a CLOUD workspace of the stand-in and on a
// PRIVATE one in the browser's vault: sources, destinations, previews, missing accounts and
// asset classes, repeated files, and the statement families of the broker readers.

import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, confirmAddress, registerAccount } from './support/api';
import { launchBrowser } from './support/browser';
import { moduleText } from './support/moduleBundle';
import { startStandIn, type RunningStandIn } from './support/standIn';
import { setUp, signIn, type Mode, type Setup } from './support/workspacePage';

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

const fixture = (name: string) => new URL(`./fixtures/${name}`, import.meta.url).pathname;
const readerFixture = (name: string) => new URL(`../src/imports/readers/fixtures/${name}`, import.meta.url).pathname;

async function investmentAccount(setup: Setup, name: string, currencies: string[], type = 'STANDARD') {
  const portfolios = (await setup.data('GET', '/portfolios')) as Array<{ id: string }>;
  const portfolio = portfolios[0] ?? (await setup.data('POST', '/portfolios', { name: 'Main' }));
  return setup.data('POST', '/accounts', { portfolioId: portfolio.id, name, kind: 'INVESTMENT', investmentAccountType: type, supportedCurrencies: currencies });
}

const rows = (page: Page) => page.getByTestId('import-row');
const status = (page: Page) => page.getByTestId('import-status').textContent();
const fileInput = (page: Page) => page.locator('input[name="importFile"]');

async function openSource(page: Page, source: string) {
  await page.goto(`${standIn.url}/transactions/import`);
  await page.locator(`button.import-card[data-source="${source}"]`).click();
  await page.locator(`section.import-selected[data-source="${source}"]`).waitFor();
}

/** Accepts the preview once it may be committed, and waits for the transaction list (its range opened to the imported dates). */
async function accept(page: Page) {
  const button = page.getByRole('button', { name: 'Accept import' });
  await expect.poll(() => button.isEnabled()).toBe(true);
  await button.click();
  await page.waitForURL((url) => url.pathname === '/transactions/transactions');
}

const stored = async (setup: Setup) => (await setup.data('GET', '/transactions')) as any[];

describe.each<Mode>(['CLOUD', 'PRIVATE'])('statement import page (%s)', (mode) => {
  it('keeps an XTB drop zone shut until the currency is chosen, imports the workbook, and marks a repeat as saved', async () => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `xtb-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const account = await investmentAccount(setup, 'XTB', ['PLN', 'USD']);

    await openSource(page, 'xtbXlsx');
    await page.locator('select[name="importAccount"]').selectOption(account.id);
    expect(await fileInput(page).isDisabled()).toBe(true);
    expect(await page.getByTestId('drop-hint').textContent()).toBe('Select the destination account and its XTB account currency before choosing a file.');
    await page.locator('select[name="accountCurrency"]').selectOption('USD');
    expect(await fileInput(page).isDisabled()).toBe(false);

    await fileInput(page).setInputFiles(fixture('xtb-usd.xlsx'));
    await expect.poll(() => status(page)).toBe('4 XTB transactions are ready to import into XTB.');
    expect(await rows(page).count()).toBe(4);
    await accept(page);
    const saved = await stored(setup);
    expect(saved.map((t) => [t.type, t.ticker ?? null, t.currency, t.occurredAt.slice(0, 10)]).sort()).toEqual([
      ['BUY', 'AAPL', 'USD', '2025-03-05'],
      ['COST', null, 'USD', '2025-03-12'],
      ['DEPOSIT', null, 'USD', '2025-03-04'],
      ['DIVIDEND', null, 'USD', '2025-03-12'],
    ]);

    // The same file again: every row matches a saved transaction.
    await openSource(page, 'xtbXlsx');
    await page.locator('select[name="importAccount"]').selectOption(account.id);
    await page.locator('select[name="accountCurrency"]').selectOption('USD');
    await fileInput(page).setInputFiles(fixture('xtb-usd.xlsx'));
    await expect.poll(() => page.locator('[data-testid="row-status"][data-duplicate="SAVED"]').count()).toBe(4);
    expect(await rows(page).count()).toBe(4);
    expect(await page.getByRole('button', { name: 'Accept import' }).isDisabled()).toBe(true);
    expect(await stored(setup)).toHaveLength(4);
    await setup.context.close();
  });

  it('reads a PKO export again when the deposit option changes', async () => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `pko-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const account = await investmentAccount(setup, 'Bonds', ['PLN']);
    await openSource(page, 'pkoBondsXls');
    await page.locator('select[name="importAccount"]').selectOption(account.id);
    await fileInput(page).setInputFiles(readerFixture('pko-orders.xls'));
    await expect.poll(() => rows(page).count()).toBe(6);
    expect(await status(page)).toBe('6 rows from Order history are ready for review.');

    await page.locator('input[name="pkoDeposits"]').uncheck({ force: true });
    await expect.poll(() => rows(page).count()).toBe(3);
    expect(await page.locator('td:has(input[name="ticker"])').evaluateAll((cells) => cells.map((cell) => (cell.querySelector('input') as HTMLInputElement).value))).toEqual([
      'TOS0128',
      'COI0229',
      'EDO0335',
    ]);
    await page.locator('input[name="pkoDeposits"]').check({ force: true });
    await expect.poll(() => rows(page).count()).toBe(6);
    await setup.context.close();
  });

  it('creates the accounts an Inwestomat file names one by one, then its asset classes, and imports it', async () => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `inwestomat-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    // A workspace set up with one account of its own; the file names two others.
    await investmentAccount(setup, 'Savings', ['PLN']);
    await openSource(page, 'inwestomat');
    await fileInput(page).setInputFiles(fixture('inwestomat-two-accounts.xlsx'));

    const dialog = page.getByRole('dialog');
    await expect.poll(() => dialog.textContent()).toContain('Accounts from this file are missing');
    expect(await dialog.textContent()).toContain('Konto emerytalne');
    await dialog.getByRole('button', { name: 'Create missing accounts' }).click();
    await expect.poll(() => dialog.textContent()).toContain('Account 1 of 2. The name and likely currencies were filled from the Investomat file.');
    expect(await dialog.locator('input[name="accountName"]').inputValue()).toBe('Konto emerytalne');
    await dialog.getByRole('button', { name: 'Create and continue' }).click();
    await expect.poll(() => dialog.textContent()).toContain('Account “Konto emerytalne” was created. Now configure the next account.');
    expect(await dialog.locator('input[name="accountName"]').inputValue()).toBe('Konto dzieci');
    await dialog.getByRole('button', { name: 'Create final account' }).click();

    await expect.poll(() => dialog.textContent()).toContain('Asset classes from this file are missing');
    expect(await status(page)).toBe('All missing accounts were created. Now review the asset classes found in the file.');
    await dialog.getByRole('button', { name: 'Create missing asset classes' }).click();
    await expect.poll(() => dialog.textContent()).toContain('Asset class 1 of 2. The name was filled from the Investomat file.');
    expect(await dialog.locator('input[name="assetClassName"]').inputValue()).toBe('Akcje polskie');
    await dialog.getByRole('button', { name: 'Create and continue' }).click();
    await expect.poll(() => dialog.locator('input[name="assetClassName"]').inputValue()).toBe('Obligacje');
    await dialog.getByRole('button', { name: 'Create final asset class' }).click();
    await expect.poll(() => status(page)).toBe('All missing asset classes were created. Review the rows and continue the import.');
    expect(await dialog.count()).toBe(0);

    const accounts = (await setup.accounts()).map((a: any) => [a.name, a.supportedCurrencies]).sort();
    expect(accounts).toEqual([
      ['Konto dzieci', ['PLN']],
      ['Konto emerytalne', ['PLN']],
      ['Savings', ['PLN']],
    ]);
    const classes = ((await setup.data('GET', '/asset-classes')) as any[]).map((c) => c.name);
    expect(classes).toEqual(expect.arrayContaining(['Akcje polskie', 'Obligacje']));

    await accept(page);
    const saved = await stored(setup);
    expect(saved.map((t) => [t.type, t.occurredAt.slice(0, 10)]).sort()).toEqual([
      ['BUY', '2025-03-05'],
      ['BUY', '2025-03-07'],
      ['DEPOSIT', '2025-03-03'],
      ['DEPOSIT', '2025-03-06'],
    ]);
    await setup.context.close();
  });
});

describe('statement import page for a viewer', () => {
  it('sends a VIEWER of a CLOUD workspace to the dashboard', async () => {
    const owner = await registerAccount(standIn.url, 'import-owner@example.com');
    await confirmAddress(standIn.url, standIn.outbox('import-owner@example.com'));
    const shared = await call(standIn.url, 'POST', '/workspaces', { name: 'Shared', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' }, owner.accessToken);
    const { invitationPath } = await call(standIn.url, 'POST', `/workspaces/${shared.id}/invitations`, { email: 'import-viewer@example.com', role: 'VIEWER', canAccessFire: false, language: 'en' }, owner.accessToken);
    const data = (path: string, body: unknown) =>
      fetch(`${standIn.url}/api/v1${path}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${owner.accessToken}`, 'X-Workspace-Id': shared.id },
        body: JSON.stringify(body),
      }).then(async (reply) => (await reply.json()).data);
    const portfolio = await data('/portfolios', { name: 'Main' });
    await data('/accounts', { portfolioId: portfolio.id, name: 'Brokerage', supportedCurrencies: ['PLN'], kind: 'INVESTMENT', investmentAccountType: 'STANDARD' });
    const viewer = await registerAccount(standIn.url, 'import-viewer@example.com');
    await call(standIn.url, 'POST', `/workspaces/invitations/${invitationPath.split('/').pop()}/accept`, undefined, viewer.accessToken);
    const context = await browser.newContext();
    const page = await signIn(standIn, context, 'import-viewer@example.com');
    await page.evaluate((id) => {
      localStorage.setItem('tallowmere:last-selected-workspace', id);
      localStorage.setItem('tallowmere:last-selected-workspace-storage-mode', 'CLOUD');
      localStorage.setItem('tallowmere:last-selected-workspace-role', 'VIEWER');
    }, shared.id);
    await page.goto(`${standIn.url}/transactions/import`);
    await page.waitForURL(/\/dashboard$/);
    expect(await page.locator('.import-page').count()).toBe(0);
    await context.close();
  });

  it('sends a VIEWER of a PRIVATE vault to the dashboard', async () => {
    const { accessToken } = await registerAccount(standIn.url, 'vault-viewer@example.com');
    const workspace = await call(standIn.url, 'POST', '/workspaces', { name: 'Vault', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE' }, accessToken);
    const context = await browser.newContext();
    // A vault set up by its owner; the page then runs with the VIEWER role of the workspace
    // registration, which is what the vault's local service and the pages obey.
    const helper = await context.newPage();
    await helper.goto(`${standIn.url}/login`);
    await helper.evaluate(`(async (code) => {
      const url = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
      window.vault = await import(url);
      URL.revokeObjectURL(url);
    })(${JSON.stringify(vaultCode)})`);
    await helper.evaluate(async (record) => {
      const vault = (window as any).vault;
      await vault.store.createPrivateVault({ ...record, role: 'OWNER' });
      const post = (path: string, body: unknown) => vault.local.handlePrivateVaultApi(record.id, path, { method: 'POST', body: JSON.stringify(body) });
      const portfolio = await post('/portfolios', { name: 'Main' });
      await post('/accounts', { portfolioId: portfolio.id, name: 'Brokerage', supportedCurrencies: ['PLN'], kind: 'INVESTMENT', investmentAccountType: 'STANDARD' });
    }, workspace);
    const page = await signIn(standIn, context, 'vault-viewer@example.com');
    await page.evaluate((id) => {
      localStorage.setItem('tallowmere:last-selected-workspace', id);
      localStorage.setItem('tallowmere:last-selected-workspace-storage-mode', 'PRIVATE');
      localStorage.setItem('tallowmere:last-selected-workspace-role', 'VIEWER');
    }, workspace.id);
    await page.goto(`${standIn.url}/transactions/import`);
    await page.waitForURL(/\/dashboard$/);
    expect(await page.locator('.import-page').count()).toBe(0);
    await context.close();
  });
});

describe('the universal template on the import page (PRIVATE)', () => {
  it('maps the template with the chosen account money, maps it again when that changes, and imports it', async () => {
    const setup = await setUp(standIn, browser, vaultCode, 'PRIVATE', 'template-private@example.com');
    const { page } = setup;
    const account = await investmentAccount(setup, 'Broker', ['PLN', 'USD']);
    await openSource(page, 'universal');
    expect(await page.getByRole('link', { name: 'Download XLSX template' }).getAttribute('href')).toBe('/imports/tallowmere-import-template.xlsx');
    await page.locator('select[name="importAccount"]').selectOption(account.id);
    expect(await fileInput(page).isDisabled()).toBe(true);
    await page.locator('select[name="accountCurrency"]').selectOption('USD');
    const csv = [
      'Data,Rodzaj,Giełda,Ticker,Waluta,Liczba,Cena jednostkowa,Kwota operacji,Prowizja,Kurs do PLN,Suma w PLN,Komentarz',
      '2025-03-03,DEPOSIT,,,USD,,,1000,,4,,first',
      '2025-03-04,BUY,NASDAQ,AAPL,USD,2,200,,1,4,,',
    ].join('\n');
    await fileInput(page).setInputFiles({ name: 'template.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
    await expect.poll(() => status(page)).toBe('2 rows are ready for validation. Check the preview before importing.');
    expect(await page.getByTestId('calculated-total').allTextContents()).toEqual(['4000.00', '1604.00']);

    // In a PLN account the template's rate of a USD purchase is its instrument rate: the same total.
    await page.locator('select[name="accountCurrency"]').selectOption('PLN');
    await expect.poll(() => page.getByTestId('row-status').allTextContents()).toEqual(['Ready', 'Ready']);
    await page.locator('select[name="accountCurrency"]').selectOption('USD');
    await accept(page);
    const saved = await stored(setup);
    expect(saved.map((t) => [t.type, t.currency, t.fxRateToBase]).sort()).toEqual([
      ['BUY', 'USD', '4'],
      ['DEPOSIT', 'USD', '4'],
    ]);
    // The list the import leads to starts at the first imported day, so both rows show.
    await expect.poll(() => new URL(page.url()).searchParams.get('from')).toBe('2025-03-03');
    await expect.poll(() => page.getByTestId('activity-group').count(), { timeout: 20_000 }).toBe(2);
    await setup.context.close();
  });
});

describe('a long preview (CLOUD)', () => {
  /** A template of `count` deposits, one a day; `change` rewrites the cells of a row (1-based). */
  function deposits(count: number, change: (row: number, cells: string[]) => string[] = (_row, cells) => cells): string {
    const lines = ['Data,Rodzaj,Giełda,Ticker,Waluta,Liczba,Cena jednostkowa,Kwota operacji,Prowizja,Kurs do PLN,Suma w PLN,Komentarz'];
    for (let row = 1; row <= count; row += 1) {
      const date = new Date(Date.UTC(2010, 0, 1) + row * 86_400_000).toISOString().slice(0, 10);
      lines.push(change(row, [date, 'DEPOSIT', '', '', 'PLN', '', '', String(100 + row), '', '1', '', `deposit ${row}`]).join(','));
    }
    return lines.join('\n');
  }
  const rowAt = (page: Page, order: number) => rows(page).filter({ has: page.locator('td:first-child', { hasText: new RegExp(`^${order}$`) }) });

  it('shows and fixes rows far down a preview of 5,000: the first duplicate is reached and decided, an error is corrected', async () => {
    const setup = await setUp(standIn, browser, vaultCode, 'CLOUD', 'long-preview@example.com');
    const { page } = setup;
    const account = await investmentAccount(setup, 'Broker', ['PLN']);
    await openSource(page, 'universal');
    await page.locator('select[name="importAccount"]').selectOption(account.id);

    // Row 4,800 repeats row 10 of the same file.
    const repeated = deposits(5000, (row, cells) => (row === 4800 ? deposits(10).split('\n')[10].split(',') : cells));
    await fileInput(page).setInputFiles({ name: 'long.csv', mimeType: 'text/csv', buffer: Buffer.from(repeated) });
    await expect.poll(() => status(page), { timeout: 30_000 }).toBe('5000 rows are ready for validation. Check the preview before importing.');
    const warning = page.getByText('Possible duplicates requiring a decision: 1.');
    await warning.waitFor({ timeout: 30_000 });
    // Only a window of the rows is in the page.
    expect(await rows(page).count()).toBeLessThan(200);
    expect(await page.getByRole('button', { name: 'Accept import' }).isDisabled()).toBe(true);

    await page.getByRole('button', { name: 'Go to the first one' }).click();
    const focused = () => page.evaluate(() => {
      const active = document.activeElement;
      return [active?.textContent ?? '', active?.closest('tr')?.querySelector('td')?.textContent ?? ''];
    });
    await expect.poll(focused).toEqual(['Skip as duplicate', '4800']);
    await page.keyboard.press('Enter');
    await expect.poll(() => rowAt(page, 4800).getByTestId('row-status').textContent()).toMatch(/^Confirmed duplicate — will be skipped\./);
    await expect.poll(() => warning.count()).toBe(0);
    await expect.poll(() => page.getByRole('button', { name: 'Accept import' }).isEnabled()).toBe(true);

    // Another file whose row 4,900 has no usable amount: scrolled to, corrected in place.
    const broken = deposits(5000, (row, cells) => (row === 4900 ? cells.map((cell, i) => (i === 7 ? 'abc' : cell)) : cells));
    await fileInput(page).setInputFiles({ name: 'broken.csv', mimeType: 'text/csv', buffer: Buffer.from(broken) });
    await expect.poll(() => status(page), { timeout: 30_000 }).toBe('5000 rows are ready for validation. Check the preview before importing.');
    await expect.poll(() => page.getByRole('button', { name: 'Accept import' }).isDisabled()).toBe(true);
    // Scrolled by the reader to near the end of the list, where row 4,900 lies.
    await page.locator('.import-preview-scroll').evaluate((box) => box.scrollTo({ top: (box.scrollHeight * 4895) / 5000 }));
    const target = rowAt(page, 4900);
    await expect.poll(() => target.locator('.import-status-error').count(), { timeout: 20_000 }).toBe(1);
    await target.locator('input[name="cashAmount"]').fill('5000');
    await expect.poll(() => target.getByTestId('row-status').textContent()).toBe('Ready');
    await expect.poll(() => page.getByRole('button', { name: 'Accept import' }).isEnabled()).toBe(true);
    expect(await rows(page).count()).toBeLessThan(200);
    await setup.context.close();
  });
});

describe.each<Mode>(['CLOUD', 'PRIVATE'])('statement families of the broker readers (%s)', (mode) => {
  it('imports an Interactive Brokers report, a Trading 212 history and a Binance trade history', async () => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `families-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const broker = await investmentAccount(setup, 'Broker', ['PLN', 'USD', 'GBP', 'EUR']);
    const crypto = await investmentAccount(setup, 'Crypto', ['USD'], 'CRYPTO');

    await openSource(page, 'ibkrReport');
    await page.locator('select[name="importAccount"]').selectOption(broker.id);
    await fileInput(page).setInputFiles(readerFixture('ibkr-flex.csv'));
    await expect.poll(() => status(page)).toMatch(/^3 Interactive Brokers transactions are ready to import into Broker\./);
    await accept(page);

    await openSource(page, 'trading212Csv');
    await page.locator('select[name="importAccount"]').selectOption(broker.id);
    const t212 = [
      'Action,Time (UTC),ISIN,Ticker,Name,Notes,ID,No. of shares,Price / share,Currency (Price / share),Exchange rate,Result,Currency (Result),Total,Currency (Total),Currency conversion fee,Currency (Currency conversion fee)',
      'Deposit,2025-02-03 10:00:00,,,,Bank Transfer,d1,,,,,,,1000,USD,,',
      'Market buy,2025-02-04 15:00:00,US0378331005,AAPL.US,Apple,,b1,2,200,USD,1,,,400,USD,,',
    ].join('\n');
    await fileInput(page).setInputFiles({ name: 'from_2025.csv', mimeType: 'text/csv', buffer: Buffer.from(t212) });
    await expect.poll(() => status(page)).toBe('2 Trading 212 transactions are ready to import into Broker. Unsupported rows skipped: 0.');
    await accept(page);

    await openSource(page, 'binanceCsv');
    expect(await page.locator('select[name="importAccount"] option').allTextContents()).toEqual(['Select Crypto account', 'Crypto — Main']);
    await page.locator('select[name="importAccount"]').selectOption(crypto.id);
    const binance = ['Date(UTC),Pair,Side,Price,Executed,Amount,Fee', '2025-02-05 10:00:00,BTCUSDT,BUY,30000,0.5BTC,15000USDT,15USDT'].join('\r\n');
    await fileInput(page).setInputFiles({ name: 'spot.csv', mimeType: 'text/csv', buffer: Buffer.from(binance) });
    // The listing is confirmed online; the row then only asks to verify the stablecoin.
    await expect.poll(() => page.getByTestId('row-status').allTextContents()).toEqual([
      'USDT is represented as USD at a 1:1 planning rate; verify the result.',
    ]);
    // The status line follows the preview once the identity is confirmed.
    expect(await status(page)).toBe('1 transactions Binance are ready to import. 1 items require verification.');
    await accept(page);

    const saved = await stored(setup);
    expect(saved.filter((t) => t.accountId === broker.id)).toHaveLength(5);
    expect(saved.filter((t) => t.accountId === crypto.id).map((t) => [t.type, t.ticker, t.currency])).toEqual([['BUY', 'BTC', 'USD']]);
    await setup.context.close();
  });
});

describe('reading a slow statement file', () => {
  // The test seam keeps the read's worker busy until the page ends it, as a very slow file would.
  const hold = (page: Page, seam: { hold: boolean; timeLimitMs?: number } | null) =>
    page.evaluate((value) => {
      (window as unknown as { __importReadSeam?: unknown }).__importReadSeam = value ?? undefined;
    }, seam);

  it('answers clicks while the worker reads, stops the read on request, and ends a read past its time limit with the reader’s error', async () => {
    const setup = await setUp(standIn, browser, vaultCode, 'CLOUD', 'slow-read@example.com');
    const { page } = setup;
    const account = await investmentAccount(setup, 'Bonds', ['PLN']);
    await openSource(page, 'pkoBondsXls');
    await page.locator('select[name="importAccount"]').selectOption(account.id);

    await hold(page, { hold: true });
    await fileInput(page).setInputFiles(readerFixture('pko-orders.xls'));
    const stop = page.getByTestId('import-stop-reading');
    await stop.waitFor();
    expect(await status(page)).toBe('Reading the PKO bond XLS export…');
    // The page answers while the worker is busy: the option follows the click.
    const deposits = page.locator('input[name="pkoDeposits"]');
    await deposits.uncheck({ force: true });
    expect(await deposits.isChecked()).toBe(false);
    await stop.click();
    await expect.poll(() => status(page)).toBe('Reading was stopped. Choose the file again to read it.');
    expect(await stop.count()).toBe(0);
    expect(await rows(page).count()).toBe(0);

    await hold(page, { hold: true, timeLimitMs: 300 });
    await fileInput(page).setInputFiles(readerFixture('pko-orders.xls'));
    await expect.poll(() => status(page)).toBe('Unable to read the PKO bond XLS export.');
    expect(await stop.count()).toBe(0);

    await hold(page, null);
    await fileInput(page).setInputFiles(readerFixture('pko-orders.xls'));
    await expect.poll(() => status(page)).toBe('3 rows from Order history are ready for review.');
    await setup.context.close();
  });
});
