import { afterEach, describe, expect, it } from 'vitest';
import { data, fakeServer, json, resetClient } from '../api/testing';
import {
  approveImportRow,
  canCommit,
  commitImport,
  editImportRow,
  evaluateImportRow,
  markDuplicateRows,
  removeImportRow,
  resolveDuplicate,
  round2,
  setMetadataColumn,
  identityKeyOf,
  type EvaluationContext,
  type SavedTransaction,
} from './pipeline.ts';
import { UNRECOGNISED_INSTRUMENT_WARNING } from './listing.ts';
import type { ImportPreviewRow } from './types.ts';

const accounts = [{ id: 'acc-1', name: 'Broker', currencies: ['PLN', 'USD'] }];

function previewRow(fields: Partial<ImportPreviewRow>): ImportPreviewRow {
  return {
    line: 1,
    account: ' broker ',
    date: '2026-01-16',
    type: 'BUY',
    exchangeCode: 'WSE',
    ticker: 'PKO',
    currency: 'PLN',
    name: '',
    assetClass: 'Other',
    quantity: '10',
    unitPrice: '60',
    commission: '5',
    fxRate: '1',
    nominalPrice: '1',
    sheetTotal: '',
    calculatedTotal: '',
    totalDifference: '',
    comment: '',
    errors: [],
    warnings: [],
    ...fields,
  };
}

function contextFor(rows: ImportPreviewRow[]): EvaluationContext {
  const answers = new Map(rows.map((row) => [identityKeyOf(row), { status: 'CONFIRMED' as const, reason: 'MATCH' as const }]));
  return { accounts, identityAnswers: answers };
}

function evaluated(fields: Partial<ImportPreviewRow>, extra: Partial<EvaluationContext> = {}): ImportPreviewRow {
  const row = previewRow(fields);
  return evaluateImportRow(row, { ...contextFor([row]), ...extra });
}

afterEach(() => resetClient());

describe('evaluateImportRow', () => {
  it('adds the commission to a purchase and subtracts it from a sale', () => {
    const buy = evaluated({});
    expect(buy.errors).toEqual([]);
    expect(buy.calculatedTotal).toBe('605.00');
    expect(buy.payload).toEqual({
      type: 'BUY',
      accountId: 'acc-1',
      occurredAt: '2026-01-16T12:00:00.000Z',
      currency: 'PLN',
      fxRateToBase: '1',
      tradeFxRate: '1',
      ticker: 'PKO',
      exchangeCode: 'WSE',
      instrumentCurrency: 'PLN',
      quantity: '10',
      unitPrice: '60',
      commission: '5',
      comment: '',
    });
    expect(evaluated({ type: 'SELL' }).calculatedTotal).toBe('595.00');
  });

  it('converts with the trade rate, rounds, then applies the account rate', () => {
    const row = evaluated({ exchangeCode: 'nasdaq', ticker: 'aapl', currency: 'usd', quantity: '3', unitPrice: '0.335', commission: '0', fxRate: '4', sheetTotal: '4.10' });
    expect(row.calculatedTotal).toBe('4.02');
    expect(row.totalDifference).toBe('0.08');
    expect(row.warnings).toEqual(['Source total differs by 0.08 PLN.']);
    expect(row.payload).toMatchObject({ exchangeCode: 'NASDAQ', ticker: 'AAPL', instrumentCurrency: 'USD', tradeFxRate: '4' });
  });

  it('drops the unrecognised-instrument warning once the identity is confirmed', () => {
    expect(evaluated({ importWarning: UNRECOGNISED_INSTRUMENT_WARNING }).warnings).toEqual([]);
    const unconfirmed = evaluateImportRow(previewRow({ ticker: 'ZZQX1', importWarning: UNRECOGNISED_INSTRUMENT_WARNING }), { accounts });
    expect(unconfirmed.warnings).toEqual([UNRECOGNISED_INSTRUMENT_WARNING]);
    expect(unconfirmed.errors[0]).toMatch(/instrument identity is unconfirmed/);
    expect(unconfirmed.payload).toBeUndefined();
  });

  it('lists errors in order and leaves out the payload', () => {
    const row = evaluated({ account: 'Nope', type: 'SWAP', date: '2026-02-30', quantity: '0', importIssue: 'Reader issue.' });
    expect(row.errors).toEqual(['Reader issue.', 'Unknown account.', 'Unknown transaction type.', 'Invalid date.', 'Invalid trade numbers.']);
    expect(row.payload).toBeUndefined();
    expect(evaluated({ currency: 'EUR', fxRate: '4.3' }).errors).toEqual([]);
    expect(evaluated({ accountCurrency: 'EUR', currency: 'EUR', fxRate: '4.3' }).errors).toEqual(['Account does not support EUR account money.']);
  });

  it('evaluates cash rows and recognises retail bonds', () => {
    const cash = evaluated({ type: 'DIVIDEND', ticker: 'gotówka', exchangeCode: 'X', currency: 'USD', fxRate: '3.9301', cashAmount: '1.2' });
    expect(cash).toMatchObject({ ticker: 'Cash', exchangeCode: '', calculatedTotal: '4.72', errors: [] });
    expect(cash.payload).toEqual({ type: 'DIVIDEND', accountId: 'acc-1', occurredAt: '2026-01-16T12:00:00.000Z', currency: 'USD', amount: '1.2', fxRateToBase: '3.9301', comment: '' });
    expect(evaluated({ type: 'DEPOSIT', ticker: 'Cash', currency: 'EUR', cashAmount: '5' }).errors).toEqual(['Account does not support this currency.']);
    expect(evaluated({ type: 'DEPOSIT', ticker: '', cashAmount: '0' }).errors).toEqual(['Cash amount must be greater than zero.']);

    const bond = evaluated({ exchangeCode: '', ticker: 'edo0136', quantity: '10', unitPrice: '99.9', commission: '0' });
    expect(bond.errors).toEqual([]);
    expect(bond.retailBondType).toBe('EDO');
    expect(bond.warnings).toEqual(['EDO recognized as a retail Treasury bond. The official series will be selected from the purchase date.']);
    expect(bond.payload).toMatchObject({ exchangeCode: 'PL_RETAIL', retailBondType: 'EDO', retailBondDiscounted: true });
    expect(evaluated({ exchangeCode: '', ticker: 'EDO01366' }).errors).toContain('Missing stock exchange.');
  });

  it.each([
    ['a USD dividend without a rate', { type: 'DIVIDEND', ticker: 'Cash', currency: 'USD', fxRate: '', cashAmount: '2' }, 'Kurs do PLN is required for USD: the USD/PLN rate on the operation date.'],
    ['a negative rate on a cash row', { type: 'DEPOSIT', ticker: '', currency: 'USD', fxRate: '-4', cashAmount: '2' }, 'Kurs do PLN is required for USD: the USD/PLN rate on the operation date.'],
    ['a rate too large to be finite', { type: 'DEPOSIT', ticker: '', currency: 'USD', fxRate: '1e999', cashAmount: '2' }, 'Kurs do PLN is required for USD: the USD/PLN rate on the operation date.'],
    ['an amount too large to be finite', { type: 'DEPOSIT', ticker: '', cashAmount: '1e999' }, 'Cash amount must be greater than zero.'],
    // An empty amount of a row that carries one is not replaced by the source total.
    ['an empty amount beside a source total', { type: 'DEPOSIT', ticker: '', currency: 'USD', fxRate: '4', cashAmount: '', sheetTotal: '400' }, 'Cash amount must be greater than zero.'],
    ['a purchase without a ticker', { type: 'BUY', ticker: '', cashAmount: '100' }, 'BUY and SELL need an instrument: fill in Giełda and Ticker.'],
    ['a sale named cash', { type: 'SELL', ticker: 'gotówka', cashAmount: '100' }, 'BUY and SELL need an instrument: fill in Giełda and Ticker.'],
    ['a cash type naming a ticker', { type: 'DEPOSIT', cashAmount: '100' }, 'DEPOSIT is a cash operation: leave Giełda and Ticker empty and enter Kwota operacji.'],
    ['a date before 1900', { date: '1899-12-31' }, 'Invalid date.'],
  ] as const)('gives no payload to %s', (_name, fields, error) => {
    const row = evaluated(fields);
    expect(row.errors).toEqual([error]);
    expect(row.payload).toBeUndefined();
  });

  it('keeps a cash amount from the source total when the row carries none, and accepts a negative commission', () => {
    expect(evaluated({ type: 'DEPOSIT', ticker: 'Cash', sheetTotal: '250' }).payload).toMatchObject({ amount: '250', fxRateToBase: '1' });
    expect(evaluated({ commission: '-1.5' }).payload).toMatchObject({ commission: '-1.5' });
  });

  it('asks for name and asset class only while their columns are on', () => {
    const rows = [previewRow({ name: '', assetClass: '' })];
    const on = setMetadataColumn(rows, 'instrumentName', true, contextFor(rows));
    expect(on.rows[0].errors).toEqual(['Missing instrument name.']);
    const named = [previewRow({ name: 'PKO BP', assetClass: 'Stocks' })];
    const both = setMetadataColumn(named, 'assetClass', true, { ...contextFor(named), columns: on.columns });
    expect(both.rows[0].payload).toMatchObject({ instrumentName: 'PKO BP', assetClass: 'Stocks' });
  });

  it('rounds half up after the smallest increment', () => {
    expect(round2(1.005)).toBe(1.01);
    expect(round2(2.675)).toBe(2.68);
    expect(round2(-1.005)).toBe(-1);
  });
});

describe('duplicates and edits', () => {
  const rows = [previewRow({ line: 1 }), previewRow({ line: 2 }), previewRow({ line: 3, quantity: '11' })];
  const ctx = contextFor(rows);
  const ready = () => rows.map((row) => evaluateImportRow(row, ctx));

  it('marks repeated rows FILE and saved ones SAVED, keeping decisions of the same kind', () => {
    const marked = markDuplicateRows(ready(), []);
    expect(marked.map((r) => r.duplicate)).toEqual([undefined, 'FILE', undefined]);
    const saved: SavedTransaction = {
      accountId: 'acc-1', occurredAt: '2026-01-16T12:00:00.000Z', type: 'BUY', currency: 'pln', fxRateToBase: '1.0', tradeFxRate: 1,
      instrument: { exchangeCode: 'wse', ticker: 'pko', currency: 'PLN' }, quantity: '11', quotedUnitPrice: '60,0', commission: '5', comment: ' ',
    };
    const decided = resolveDuplicate(marked, 2, 'KEEP');
    const again = markDuplicateRows(decided, [saved]);
    expect(again.map((r) => r.duplicate)).toEqual([undefined, 'FILE', 'SAVED']);
    expect(again[1].duplicateResolution).toBe('KEEP');
  });

  it('clears every decision on an edit or a removal', () => {
    const marked = resolveDuplicate(markDuplicateRows(ready(), []), 2, 'SKIP');
    const edited = editImportRow(marked, 3, 'comment', 'changed', ctx);
    expect(edited.map((r) => [r.duplicate, r.duplicateResolution])).toEqual([
      [undefined, undefined],
      [undefined, undefined],
      [undefined, undefined],
    ]);
    expect(edited[2].payload).toMatchObject({ comment: 'changed' });
    expect(removeImportRow(marked, 1).map((r) => r.duplicate)).toEqual([undefined, undefined]);
  });

  it('edits of a non-PLN cash total derive the rate; approvals are lost on edit', () => {
    const cash = evaluateImportRow(previewRow({ type: 'DEPOSIT', ticker: 'Cash', currency: 'USD', cashAmount: '100', fxRate: '4', requiresApproval: true, approved: true }), ctx);
    const edited = editImportRow([cash], 1, 'sheetTotal', '390', ctx)[0];
    expect(edited.fxRate).toBe('3.9');
    expect(edited.calculatedTotal).toBe('390.00');
    expect(edited.approved).toBe(false);
    expect(canCommit([edited])).toBe(false);
    expect(canCommit(approveImportRow([edited], 1))).toBe(true);
  });
});

describe('commitImport', () => {
  const ws = { workspaceId: 'ws-1' };

  it('sends one import request, and a repeated import marks every row as saved', async () => {
    const rows = [previewRow({ line: 1 }), previewRow({ line: 2, type: 'DEPOSIT', ticker: 'Cash', cashAmount: '1000', exchangeCode: '' })];
    const ready = rows.map((row) => evaluateImportRow(row, contextFor(rows)));
    const stored: unknown[] = [];
    const server = fakeServer((request) => {
      if (request.method === 'GET' && request.path === '/transactions') return data(stored);
      if (request.method === 'POST' && request.path === '/transactions/import') {
        stored.push(...(JSON.parse(String(request.body)) as { transactions: unknown[] }).transactions);
        return data({ imported: 2 });
      }
      return json(404, { error: { code: 'NOT_FOUND' } });
    });
    const statuses: string[] = [];
    const first = await commitImport(ready, { ...ws, onStatus: (s) => statuses.push(s) });
    expect(first).toMatchObject({ status: 'imported', message: 'Import complete.', count: 2, earliestDate: ready.map((r) => r.payload!.occurredAt.slice(0, 10)).sort()[0] });
    expect(statuses).toEqual(['Importing transactions…']);
    const post = server.seen.find((r) => r.method === 'POST')!;
    expect(post.headers.get('X-Workspace-Id')).toBe('ws-1');
    expect(JSON.parse(String(post.body))).toEqual({ transactions: ready.map((r) => r.payload) });

    const second = await commitImport(ready, ws);
    expect(second.status).toBe('decisionsNeeded');
    expect(second.rows.map((r) => r.duplicate)).toEqual(['SAVED', 'SAVED']);
    const skipped = await commitImport(
      second.rows.reduce((acc, row) => resolveDuplicate(acc, row.line, 'SKIP'), second.rows),
      ws,
    );
    expect(skipped).toMatchObject({ status: 'nothingToImport', message: 'All rows were marked as duplicates. Nothing was imported.' });
    expect(server.paths().filter((p) => p === 'POST /transactions/import')).toHaveLength(1);
  });

  it('refuses rows with errors and reports a failed request', async () => {
    const bad = evaluateImportRow(previewRow({ account: 'missing' }), { accounts });
    expect((await commitImport([bad], ws)).status).toBe('refused');
    expect((await commitImport([], ws)).status).toBe('refused');
    fakeServer((request) => (request.method === 'GET' ? json(500, {}) : json(500, {})));
    const row = evaluated({});
    const outcome = await commitImport([row], ws);
    expect(outcome.status).toBe('failed');
    if (outcome.status === 'failed') expect(outcome.message).not.toBe('');
  });
});
