import { describe, expect, it } from 'vitest';
import type { Account } from '../accounts/model';
import { balanceTemplate, parseBalanceCsv, parseLenientNumber } from './csv';
import { groupRows, historyRows, overviewRows, overviewTotals, shareOf } from './overview';

const position = (id: string, name: string, effect: 'ASSET' | 'LIABILITY' = 'ASSET', balances: Account['balances'] = []) => ({
  id, name, ownerName: null, liquidity: 'HIGH' as const, includeInFire: true, type: 'BANK_ACCOUNT', effect,
  creditLimit: null, loanProfile: null, balances: balances ?? [],
});

const account = (id: string, name: string, portfolio: string, positions: ReturnType<typeof position>[], currencies = ['PLN', 'EUR']): Account => ({
  id, name, kind: 'BALANCE', investmentAccountType: null, portfolioId: `p-${portfolio}`, portfolio, ownerPersonId: null, ownerName: 'Anna',
  supportedCurrencies: currencies, balancePositions: positions,
});

const ACCOUNTS = [
  account('a1', 'Bank', 'Home', [position('p1', 'Current'), position('p2', 'Savings')]),
  account('a2', 'Bank', 'Business', [position('p3', 'Current')]),
  account('a3', 'Wallet', 'Home', [position('p4', 'Cash "box"')], ['PLN']),
];
const TODAY = '2026-03-10';

const errorsOf = (csv: string) => {
  const parsed = parseBalanceCsv(csv, ACCOUNTS, TODAY);
  if (!parsed.ok) throw new Error(parsed.error.key);
  return parsed.rows.map((row) => row.errors.map((e) => e.key.replace('balances.', '')));
};

describe('balance file', () => {
  it('reads Polish headers with ";" and finds all required columns', () => {
    const parsed = parseBalanceCsv('\uFEFFKonto;Pozycja;Data salda;Waluta;Saldo\r\nWallet;"Cash ""box""";2026-03-01;pln;1 234,56 zł\n\n', ACCOUNTS, TODAY);
    expect(parsed.ok && parsed.rows).toMatchObject([{ line: 2, accountId: 'a3', positionId: 'p4', currency: 'PLN', amount: '1234.56', errors: [] }]);
  });

  it.each([
    ['1 234,56 zł', 1234.56],
    ['1,234.56', 1234.56],
    ['1.234,56 zł', 1234.56],
    ['1.234,5,6', Number.NaN],
    ['1\u00a0000', 1000],
    ['12,5', 12.5],
    ['-5', -5],
    ['', Number.NaN],
    ['0x10', Number.NaN],
    ['1e3', Number.NaN],
    ['0b11', Number.NaN],
    ['Infinity', Number.NaN],
    ['1.', 1],
  ])('reads the amount %j as %s', (text, expected) => {
    expect(parseLenientNumber(text)).toBe(expected);
  });

  it('refuses numbers outside plain decimal notation with the row\'s amount or rate error', () => {
    // Each row on its own day, so that no row repeats another.
    const csv = [
      'account,position,date,currency,amount,fxRateToBase',
      ...['0x10', '1e3', '0b11', '"1 234,56 zł"', '"1,234.56"', '-5'].map((amount, i) => `Wallet,"Cash ""box""",2026-03-0${i + 1},PLN,${amount},`),
      ...['1e1', '0x4'].map((rate, i) => `Bank — Home,Current,2026-03-0${i + 1},EUR,1,${rate}`),
    ].join('\n');
    const parsed = parseBalanceCsv(csv, ACCOUNTS, TODAY);
    if (!parsed.ok) throw new Error(parsed.error.key);
    expect(parsed.rows.map((row) => [row.amount, row.errors.map((e) => e.key)])).toEqual([
      ['0x10', ['balances.csvBadAmount']],
      ['1e3', ['balances.csvBadAmount']],
      ['0b11', ['balances.csvBadAmount']],
      ['1234.56', []],
      ['1234.56', []],
      ['-5', ['balances.csvBadAmount']],
      ['1', ['balances.csvBadRate']],
      ['1', ['balances.csvBadRate']],
    ]);
  });

  it('collects every error of a row, and marks repeats of (position, date, currency)', () => {
    const csv = [
      'account,position,date,currency,amount,fxRateToBase',
      'Wallet,"Cash ""box""",2026-02-30,PLN,-5,0',
      'Wallet,"Cash ""box""",2026-03-11,USD,1,',
      'Bank,Current,2026-03-01,PLN,1,',
      'Bank — Home,Current,2026-03-01,PLN,1,',
      'a1,current,2026-03-01,EUR,2,4.3',
      'Bank — Home,Current,2026-03-01,PLN,3,',
      'Nobody,Current,2026-03-01,,1,',
    ].join('\n');
    expect(errorsOf(csv)).toEqual([
      ['csvBadDate', 'csvBadAmount', 'csvBadRate'],
      ['csvBadDate', 'csvUnsupportedCurrency'],
      ['csvAmbiguousAccount', 'csvUnknownPosition'],
      [],
      [],
      ['csvDuplicate'],
      ['csvUnknownAccount', 'csvUnknownPosition', 'csvCurrencyRequired'],
    ]);
  });

  it('refuses a file without data rows or required columns', () => {
    expect(parseBalanceCsv('account,position\n', ACCOUNTS, TODAY)).toEqual({ ok: false, error: { key: 'balances.csvNoRows' } });
    expect(parseBalanceCsv('konto;waluta\nx;y', ACCOUNTS, TODAY)).toEqual({
      ok: false,
      error: { key: 'balances.csvMissingColumns', variables: { columns: 'position, date, amount' } },
    });
  });

  it('writes a template that reads back with its example row', () => {
    const template = balanceTemplate([ACCOUNTS[2]], 'PLN', TODAY);
    expect(template).toBe('\uFEFFaccount,position,date,currency,amount,fxRateToBase\n"Wallet","Cash ""box""",2026-03-10,PLN,0,\n');
    expect(errorsOf(template)).toEqual([[]]);
  });
});

describe('balance overview and history', () => {
  it('values positions from net-worth items, else from base-currency balances; a foreign balance without an item is to complete', () => {
    const accounts = [
      account('a1', 'Bank', 'Home', [
        position('p1', 'Current', 'ASSET', [{ currency: 'EUR', amount: '100', effectiveDate: '2026-03-01' }]),
        position('p2', 'Loan', 'LIABILITY', [{ currency: 'PLN', amount: '800', effectiveDate: '2026-01-02' }]),
        position('p3', 'Savings', 'ASSET', [{ currency: 'PLN', amount: '500', effectiveDate: '2026-03-05' }]),
        position('p4', 'Dollar', 'ASSET', [{ currency: 'USD', amount: '50', effectiveDate: '2026-03-05' }]),
      ]),
    ];
    const items = [
      { id: 'p1:EUR', kind: 'BALANCE', valueBase: '430', valuationDate: '2026-03-01', valuationSource: 'MODEL' },
      { id: 'p3:PLN', kind: 'BALANCE', valueBase: '500', valuationDate: '2026-03-05T00:00:00Z' },
      { id: 'p4:USD', kind: 'ACCOUNT', valueBase: '200' },
    ];
    const rows = overviewRows(accounts, items, 'PLN');
    expect(rows.map((r) => [r.position.name, r.value, r.date, r.estimated])).toEqual([
      ['Current', 430, '2026-03-01', true],
      ['Loan', -800, '2026-01-02', false],
      ['Savings', 500, '2026-03-05', false],
      ['Dollar', null, null, false],
    ]);
    const totals = overviewTotals(rows, new Date(2026, 2, 10));
    expect(totals).toMatchObject({ assets: 930, liabilities: -800, net: 130, missing: 1, toComplete: 1, stale: 1, oldestDate: '2026-01-02' });
    const [assets, liabilities] = groupRows(rows, 'side', 'en');
    expect([assets.key, assets.sum, liabilities.key, liabilities.sum]).toEqual(['ASSET', 930, 'LIABILITY', -800]);
    expect(shareOf(rows[0], assets)).toBe(46.2);
  });

  it('shows a liability falling from 1,000 to 800 as −200 "less", in the favourable tone', () => {
    const snapshots = [
      { id: 's1', positionId: 'p', effectiveDate: '2026-01-01', currency: 'PLN', amount: '1000', amountBase: '1000' },
      { id: 's2', positionId: 'p', effectiveDate: '2026-02-01', currency: 'PLN', amount: '800', amountBase: '800' },
      { id: 's3', positionId: 'other', effectiveDate: '2026-02-01', currency: 'PLN', amount: '1', amountBase: '1' },
    ];
    expect(historyRows(snapshots, 'p', 'LIABILITY').map((r) => [r.snapshot.id, r.change, r.direction, r.favourable])).toEqual([
      ['s2', -200, 'less', true],
      ['s1', null, null, false],
    ]);
    expect(historyRows(snapshots, 'p', 'ASSET')[0].favourable).toBe(false);
  });
});
