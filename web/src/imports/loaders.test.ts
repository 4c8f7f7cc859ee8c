import { afterEach, describe, expect, it, vi } from 'vitest';
import { data, fakeServer, resetClient } from '../api/testing';
import { IdentityChecker } from './identityPass.ts';
import { editPreviewRow, loadBossa, loadBrokerStatement, loadCryptoStatement, loadPkoBonds, loadSpreadsheet, loadTrading212, loadXtbRows } from './loaders.ts';
import { approveImportRow, canCommit } from './pipeline.ts';
import type { BossaRow, ImportPreviewRow, ImportRow, SpreadsheetRow } from './types.ts';

afterEach(() => {
  resetClient();
  vi.useRealTimers();
});

const broker = { id: 'acc-1', name: 'Broker', currencies: ['PLN', 'USD'] };
const context = (fields: Partial<Parameters<typeof loadBrokerStatement>[1]> = {}) => ({ account: broker, accounts: [broker], baseCurrency: 'PLN', ...fields });

function statementRow(fields: Partial<ImportRow>): ImportRow {
  return {
    sourceLine: 2,
    date: '2026-03-03',
    type: 'BUY',
    isin: 'US0378331005',
    ticker: 'AAPL',
    exchangeCode: 'NASDAQ',
    instrumentCurrency: 'USD',
    accountCurrency: 'USD',
    name: 'Apple Inc.',
    quantity: '2',
    unitPrice: '100',
    amount: '201',
    commission: '1',
    tradeFxRate: '1',
    comment: 'Statement · BUY',
    ...fields,
  };
}

/** A rate server: the demand path and a range of points for every day asked, at `rate`. */
function rateServer(rates: Record<string, string>) {
  return fakeServer((request) => {
    if (request.path.startsWith('/market-reference/demand/fx')) return data({ status: 'ACTIVE' });
    const query = new URL(request.path, 'http://x').searchParams;
    if (request.path.startsWith('/market-reference/fx')) {
      const pair = `${query.get('baseCurrency')}/${query.get('quoteCurrency')}`;
      const points = Object.entries(rates)
        .filter(([key]) => key.startsWith(`${pair} `))
        .map(([key, rate]) => ({ date: key.split(' ')[1], rate }));
      return data({ points });
    }
    return data(null, 404);
  });
}

describe('historical rates of the statement loaders', () => {
  it('sends no rate request for a preview in the base currency', async () => {
    const server = rateServer({});
    const rows = await loadBrokerStatement(
      [statementRow({ ticker: 'PKO', exchangeCode: 'WSE', isin: '', instrumentCurrency: 'PLN', accountCurrency: 'PLN', name: 'PKO BP', unitPrice: '50', amount: '101' })],
      context(),
    );
    expect(server.paths()).toEqual([]);
    expect(rows[0]).toMatchObject({ fxRate: '1', tradeFxRate: '1', sheetTotal: '101', calculatedTotal: '101.00' });
  });

  it('asks one demand and one range read per pair, taking the day before each row', async () => {
    const server = rateServer({ 'PLN/USD 2026-03-02': '4', 'PLN/USD 2026-03-04': '4.1' });
    const heard: number[] = [];
    const rows = await loadBrokerStatement(
      [statementRow({}), statementRow({ date: '2026-03-05', type: 'SELL', amount: '199' }), statementRow({ date: '2026-03-05', type: 'DIVIDEND', ticker: 'Cash', exchangeCode: '', isin: '', name: 'Cash', quantity: '1', unitPrice: '1', commission: '0', amount: '3' })],
      context({ onRatesLoading: (count) => heard.push(count) }),
    );
    expect(server.paths()).toEqual([
      'POST /market-reference/demand/fx',
      'GET /market-reference/fx?baseCurrency=PLN&quoteCurrency=USD&from=2026-03-02&to=2026-03-04',
    ]);
    expect(JSON.parse(String(server.seen[0].body))).toEqual({ baseCurrency: 'PLN', quoteCurrency: 'USD', from: '2026-03-02' });
    expect(server.seen.every((request) => !request.headers.has('X-Workspace-Id'))).toBe(true);
    expect(heard).toEqual([2]);
    expect(rows.map((row) => [row.line, row.type, row.fxRate, row.sheetTotal, row.calculatedTotal, row.cashAmount ?? ''])).toEqual([
      [1, 'BUY', '4', '804', '804.00', ''],
      [2, 'SELL', '4.1', '815.9', '815.90', ''],
      [3, 'DIVIDEND', '4.1', '12.3', '12.30', '3'],
    ]);
    expect(rows.every((row) => row.errors.length === 0)).toBe(true);
  });

  it('holds a trade without a published trade rate until the user types one', async () => {
    rateServer({ 'PLN/EUR 2026-03-02': '4.3' });
    const euroTrade = statementRow({ accountCurrency: 'EUR', tradeFxRate: '', accountUnitPrice: '92', accountCommission: '1', unitPrice: '', commission: '0', amount: '185' });
    const account = { ...broker, currencies: ['EUR', 'USD'] };
    let rows = await loadBrokerStatement([euroTrade], context({ account, accounts: [account] }));
    const issue = 'No USD to EUR FX rate is available for 2026-03-02. Enter the trade rate.';
    expect(rows[0].errors).toContain(issue);
    expect(rows[0].payload).toBeUndefined();

    const evaluation = { accounts: [account] };
    rows = editPreviewRow(rows, 1, 'fxRate', '0', evaluation);
    expect(rows[0].errors).toContain(issue);
    rows = editPreviewRow(rows, 1, 'fxRate', '0.92', evaluation);
    expect(rows[0].errors).toEqual([]);
    expect(rows[0].payload).toMatchObject({ currency: 'EUR', tradeFxRate: '0.92', fxRateToBase: '4.3', quantity: '2', unitPrice: '100' });
  });

  it('names a missing account rate, and an account currency the account lacks', async () => {
    rateServer({});
    const rows = await loadTrading212([statementRow({ sourceLine: 7, accountCurrency: 'GBP', tradeFxRate: '0.8' })], context());
    expect(rows[0].line).toBe(7);
    expect(rows[0].importIssue).toBe(
      'Account Broker does not support the GBP currency. Add it in the account settings. No GBP to base-currency FX rate is available for 2026-03-02.',
    );
  });

  it('maps crypto rows to the quote currency and Bossa trades from their PLN settlement', async () => {
    rateServer({ 'PLN/USD 2026-03-02': '4', 'PLN/EUR 2026-03-02': '4.25' });
    const crypto = { id: 'c', name: 'Crypto', currencies: ['USD'] };
    const [coin] = await loadCryptoStatement(
      [{ sourceLine: 3, date: '2026-03-03', type: 'BUY', ticker: 'BTC', quoteCurrency: 'USD', originalQuoteCurrency: 'USDT', name: 'BTC', quantity: '0.5', unitPrice: '60000', commission: '10', comment: 'Binance', warning: 'USDT is represented as USD at a 1:1 planning rate; verify the result.' }],
      context({ account: crypto, accounts: [crypto] }),
    );
    expect(coin).toMatchObject({ line: 3, exchangeCode: 'CRYPTO', currency: 'USD', accountCurrency: 'USD', assetClass: 'Crypto', fxRate: '4', tradeFxRate: '1', calculatedTotal: '120040.00' });

    const bossaRow: BossaRow = { sourceLine: 4, date: '2026-03-03', type: 'BUY', exchangeCode: 'XETRA', ticker: 'SAP', name: 'SAP', instrumentCurrency: 'EUR', quantity: '2', unitPricePln: '850', commissionPln: '4.25', amount: '1704.25', comment: 'Bossa' };
    const [sap] = await loadBossa([bossaRow], context());
    expect(sap).toMatchObject({ line: 4, currency: 'EUR', accountCurrency: 'PLN', fxRate: '1', tradeFxRate: '4.25', unitPrice: '200', commission: '1', sheetTotal: '1704.25', calculatedTotal: '1704.25' });
    expect(sap.bossaSource).toEqual({ unitPricePln: '850', commissionPln: '4.25' });
  });
});

describe('XTB and PKO rows', () => {
  it('maps the XTB preview answer: cash by the account currency, trades by their trade rate', () => {
    const account = { id: 'x', name: 'XTB', currencies: ['PLN'] };
    const rows = loadXtbRows(
      {
        accountId: 'x',
        account: 'XTB',
        currency: 'PLN',
        rows: [
          { sourceLine: 'Cash Operations!2', date: '2025-01-03', type: 'DEPOSIT', ticker: 'Cash', exchangeCode: '', instrumentCurrency: '', name: 'Cash', quantity: '1', unitPrice: '1', amount: '1000', comment: 'XTB · Deposit', fxRate: '1' },
          { sourceLine: 'Cash Operations!3', date: '2025-01-06', type: 'BUY', ticker: 'AAPL', exchangeCode: 'NASDAQ', instrumentCurrency: 'USD', name: 'Apple', quantity: '1', unitPrice: '200', amount: '', comment: 'XTB · BUY', tradeFxRate: '4.1', fxRate: '1' },
        ],
      },
      { accounts: [account] },
    );
    expect(rows.map((row) => [row.line, row.currency, row.fxRate, row.cashAmount ?? '', row.sheetTotal, row.calculatedTotal])).toEqual([
      [1, 'PLN', '1', '1000', '1000.00', '1000.00'],
      [2, 'USD', '4.1', '', '820.00', '820.00'],
    ]);
  });

  it('adds one funding deposit per purchase date, before the purchases, only when asked', () => {
    const account = { id: 'p', name: 'Bonds', currencies: ['PLN'] };
    const bonds = [
      { sourceLine: 2, date: '2026-03-31', series: 'EDO0336', ticker: 'EDO0336', retailBondType: 'EDO', quantity: '10', unitPrice: '100', amount: '1000' },
      { sourceLine: 3, date: '2024-02-28', series: 'TOS0227', ticker: 'TOS0227', retailBondType: 'TOS', quantity: '5', unitPrice: '100', amount: '500' },
      { sourceLine: 4, date: '2026-03-31', series: 'COI0330', ticker: 'COI0330', retailBondType: 'COI', quantity: '2', unitPrice: '100', amount: '200' },
    ];
    const brief = (row: ImportPreviewRow) => `${row.line} ${row.date} ${row.type} ${row.ticker} ${row.sheetTotal}`;
    expect(loadPkoBonds(bonds, false, { account, accounts: [account] }).map(brief)).toEqual(['1 2024-02-28 BUY TOS0227 500', '2 2026-03-31 BUY EDO0336 1000', '3 2026-03-31 BUY COI0330 200']);
    const funded = loadPkoBonds(bonds, true, { account, accounts: [account] });
    expect(funded.map(brief)).toEqual(['1 2024-02-28 DEPOSIT Cash 500', '2 2024-02-28 BUY TOS0227 500', '3 2026-03-31 DEPOSIT Cash 1200', '4 2026-03-31 BUY EDO0336 1000', '5 2026-03-31 BUY COI0330 200']);
    expect(funded.every((row) => row.errors.length === 0)).toBe(true);
    expect(funded[1].payload).toMatchObject({ exchangeCode: 'PL_RETAIL', retailBondType: 'TOS', comment: 'PKO BP · TOS0227' });
  });
});

function sheetRow(fields: Partial<SpreadsheetRow>): SpreadsheetRow {
  return { sourceLine: 5, account: 'IKE', date: '2026-02-10', ticker: '', exchangeCode: '', currency: 'PLN', name: '', assetClass: '', type: 'Wpłata', quantity: '', unitPrice: '', commission: '', fxRate: '', nominalPrice: '', total: '', comment: '', ...fields };
}

describe('spreadsheet rows', () => {
  const ike = { id: 'ike', name: 'IKE', currencies: ['PLN', 'USD'] };

  it('folds a PLN deposit and the automatic purchase of dollars with the same total into one dollar deposit', () => {
    const load = loadSpreadsheet(
      [
        sheetRow({ sourceLine: 5, total: '4 000,00' }),
        sheetRow({ sourceLine: 6, type: 'Zakup', ticker: 'WALUTY_USD', currency: 'USD', quantity: '1000', unitPrice: '1', fxRate: '4', total: '4000', comment: 'Transakcja dodana automatycznie' }),
        sheetRow({ sourceLine: 7, type: 'Zakup', ticker: 'NASDAQ:aapl', currency: 'USD', quantity: '2', unitPrice: '200', fxRate: '4', total: '1600', assetClass: 'Akcje USA' }),
      ],
      { accounts: [ike], assetClasses: ['Cash', 'Other'] },
    );
    expect(load.combined).toBe(1);
    expect(load.rows.map((row) => [row.line, row.type, row.ticker, row.currency, row.cashAmount ?? '', row.sheetTotal, row.calculatedTotal])).toEqual([
      [6, 'DEPOSIT', 'Cash', 'USD', '1000', '4000', '4000.00'],
      [7, 'BUY', 'AAPL', 'USD', '', '1600', '1600.00'],
    ]);
    expect(load.rows[1].exchangeCode).toBe('NASDAQ');
    expect(load.rows[0].payload).toMatchObject({ type: 'DEPOSIT', currency: 'USD', amount: '1000', fxRateToBase: '4' });
    expect(load.missingAccounts).toEqual([]);
    expect(load.missingAssetClasses).toEqual(['Akcje USA']);
  });

  it('keeps an unmatched automatic purchase waiting for an approval of its calculated total', () => {
    const load = loadSpreadsheet(
      [sheetRow({ type: 'Zakup', ticker: 'WALUTY_USD', currency: 'USD', quantity: '500', unitPrice: '1', fxRate: '4', total: '2000', comment: 'transakcja dodana automatycznie' })],
      { accounts: [ike], assetClasses: [] },
    );
    expect(load.rows).toHaveLength(1);
    expect(load.rows[0]).toMatchObject({ type: 'DEPOSIT', requiresApproval: true, approved: false, errors: [] });
    expect(load.rows[0].warnings).toEqual(['Automatic currency purchase has no matching PLN deposit. Calculated PLN total will be used.']);
    expect(canCommit(load.rows)).toBe(false);
    expect(canCommit(approveImportRow(load.rows, load.rows[0].line))).toBe(true);
  });

  it('lists unknown accounts with their likely currencies and refuses an unmatched automatic sale', () => {
    const load = loadSpreadsheet(
      [
        sheetRow({ account: 'mBank ', currency: 'EUR', type: 'Dywidenda', total: '43', fxRate: '4.3' }),
        sheetRow({ account: 'mbank', currency: 'PLN' }),
        sheetRow({ account: 'Revolut', currency: 'XYZ' }),
        sheetRow({ account: 'IKE', type: 'Sprzedaż', ticker: 'WALUTY_USD', currency: 'USD', quantity: '10', unitPrice: '1', total: '40', comment: 'Transakcja dodana automatycznie' }),
      ],
      { accounts: [ike], assetClasses: [] },
    );
    expect(load.missingAccounts).toEqual([
      { name: 'mBank', currencies: ['EUR', 'PLN'] },
      { name: 'Revolut', currencies: ['PLN'] },
    ]);
    const sale = load.rows.find((row) => row.account === 'IKE');
    expect(sale?.errors).toContain('Automatic currency sale has no matching paper purchase.');
    expect(load.rows.find((row) => row.type === 'DIVIDEND')?.cashAmount).toBe('10');
  });
});

describe('online identity pass', () => {
  const trade = (ticker: string): ImportPreviewRow => ({
    line: 1, account: 'Broker', date: '2026-01-05', type: 'BUY', exchangeCode: 'NASDAQ', ticker, currency: 'USD', name: '', assetClass: 'Other',
    quantity: '1', unitPrice: '1', commission: '0', fxRate: '4', nominalPrice: '1', sheetTotal: '', calculatedTotal: '', totalDifference: '', comment: '', errors: [], warnings: [],
  });

  it('asks once per identity 250 ms after the last change; a newer set of rows cancels the waiting pass', async () => {
    vi.useFakeTimers();
    const asked: string[] = [];
    let answers = 0;
    const checker = new IdentityChecker({
      onAnswer: () => (answers += 1),
      request: async (row) => {
        asked.push(row.ticker);
        if (row.ticker === 'ZZZB') throw new Error('offline');
        return { status: 'CONFIRMED', reason: 'MATCH' } as never;
      },
    });
    checker.update([trade('ZZZA')]);
    await vi.advanceTimersByTimeAsync(200);
    checker.update([trade('ZZZA'), trade('ZZZB')]);
    await vi.advanceTimersByTimeAsync(249);
    expect(asked).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(asked).toEqual(['ZZZA', 'ZZZB']);
    expect(answers).toBe(2);
    expect([...checker.answers.values()].map((v) => v.status)).toEqual(['CONFIRMED', 'UNCONFIRMED']);
    checker.update([trade('ZZZB')]);
    checker.update([trade('ZZZA'), trade('ZZZB')]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(asked).toEqual(['ZZZA', 'ZZZB']);
    checker.dispose();
  });
});
