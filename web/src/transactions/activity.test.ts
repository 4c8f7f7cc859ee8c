import { describe, expect, it } from 'vitest';
import { defaultRange, filterRows, groupRows, landingQuery, readFilters, rowActions, savedLandingOf, totals, writeFilters, type ActivityRow } from './activity';

const row = (over: Partial<ActivityRow>): ActivityRow => ({
  id: Math.random().toString(36).slice(2),
  type: 'DEPOSIT',
  occurredAt: '2026-03-10T12:00:00.000Z',
  account: { id: 'a', name: 'Broker' },
  currency: 'PLN',
  cashAmount: '100',
  cashAmountBase: '100',
  ...over,
});
const buy = (quantity: string, price: string, over: Partial<ActivityRow> = {}) =>
  row({ type: 'BUY', quantity, unitPrice: price, instrument: { exchangeCode: 'WSE', ticker: 'CDR', currency: 'PLN', assetClass: 'Stocks' }, cashAmount: String(-Number(quantity) * Number(price)), ...over });

describe('default range', () => {
  it.each([
    [new Date(2026, 4, 31), '2026-02-28', '2026-05-31'],
    [new Date(2026, 1, 15), '2025-11-15', '2026-02-15'],
    [new Date(2024, 4, 30), '2024-02-29', '2024-05-30'],
  ])('%s', (now, from, to) => {
    expect(defaultRange(now)).toEqual({ from, to });
  });

  it('leaves the default range out of the address and keeps any other', () => {
    const now = new Date(2026, 2, 10);
    const filters = readFilters(new URLSearchParams('account=a'), now);
    expect(writeFilters(filters, now).toString()).toBe('account=a');
    expect(writeFilters({ ...filters, from: '2026-01-01' }, now).toString()).toBe('account=a&from=2026-01-01&to=2026-03-10');
  });
});

describe('landing on the list after a save', () => {
  const now = new Date(2026, 11, 17);
  it.each<[string, string, unknown, string | null]>([
    ['a back-dated save opens the range at its date', '', { earliestSaved: '2026-05-05' }, 'from=2026-05-05&to=2026-12-17'],
    ['other filters stay', 'account=a', { earliestSaved: '2025-01-02' }, 'account=a&from=2025-01-02&to=2026-12-17'],
    ['a date inside the default range keeps the address', '', { earliestSaved: '2026-10-01' }, null],
    ['the default start itself keeps it', '', { earliestSaved: '2026-09-17' }, null],
    ['a range of its own is kept', 'from=2026-11-01&to=2026-11-30', { earliestSaved: '2026-05-05' }, null],
    ['a visit that follows no save', '', null, null],
    ['a state that is not a date', '', { earliestSaved: '5 May' }, null],
  ])('%s', (_name, query, state, expected) => {
    expect(landingQuery(new URLSearchParams(query), savedLandingOf(state), now)?.toString() ?? null).toBe(expected);
  });
});

describe('grouping', () => {
  it('keeps a deposit and a withdrawal of one day apart and joins two buys with a weighted price', () => {
    const groups = groupRows([row({}), row({ type: 'WITHDRAWAL', cashAmount: '-50' }), buy('1', '10'), buy('3', '20')], true);
    expect(groups.map((g) => [g.type, g.rows.length])).toEqual([
      ['DEPOSIT', 1],
      ['WITHDRAWAL', 1],
      ['BUY', 2],
    ]);
    expect(groups[2]).toMatchObject({ quantity: 4, weightedPrice: 17.5, amount: -70 });
  });

  it('splits buys of other accounts, days or instruments; interest and costs share a group; off keeps every row', () => {
    const rows = [
      buy('1', '10'),
      buy('1', '10', { account: { id: 'b', name: 'Other' } }),
      buy('1', '10', { occurredAt: '2026-03-11T12:00:00Z' }),
      row({ type: 'INTEREST', cashAmount: '2' }),
      row({ type: 'COST', cashAmount: '-1' }),
    ];
    const groups = groupRows(rows, true);
    expect(groups).toHaveLength(4);
    expect(groups[3]).toMatchObject({ type: '__INCOME__', mixed: true, amount: 1 });
    expect(groupRows(rows, false)).toHaveLength(5);
  });

  it('has no weighted price when a row lacks its price', () => {
    expect(groupRows([buy('1', '10'), buy('1', '', { unitPrice: null })], true)[0].weightedPrice).toBeNull();
  });
});

describe('filters and totals', () => {
  const rows = [
    row({ id: 'd', occurredAt: '2026-03-01T12:00:00Z' }),
    buy('2', '10', { id: 'b', occurredAt: '2026-03-05T12:00:00Z' }),
    row({ id: 't', type: 'BUY', positionTransfer: { direction: 'IN' }, occurredAt: '2026-03-06T12:00:00Z' }),
    row({ id: 'x', occurredAt: '2026-04-01T12:00:00Z', account: { id: 'c', name: 'C' } }),
  ];
  const all = { account: '', type: '', instrument: '', assetClass: '', from: '2026-03-01', to: '2026-03-31' };
  it.each([
    [{}, ['t', 'b', 'd']],
    [{ type: '__TRADE__' }, ['b']],
    [{ type: '__TRANSFER__' }, ['t']],
    [{ instrument: '__CASH__' }, ['t', 'd']],
    [{ instrument: 'WSE:CDR' }, ['b']],
    [{ assetClass: 'Stocks' }, ['b']],
    [{ account: 'c', to: '2026-04-01' }, ['x']],
  ])('%j', (over, ids) => {
    expect(filterRows(rows, { ...all, ...over }).map((r) => r.id)).toEqual(ids);
  });

  it('sums per currency and makes the base total unknown when one row lacks it', () => {
    expect(totals([row({}), row({ currency: 'EUR', cashAmount: '5', cashAmountBase: '21.5' })])).toEqual({
      byCurrency: [
        { currency: 'EUR', amount: 5 },
        { currency: 'PLN', amount: 100 },
      ],
      base: 121.5,
    });
    expect(totals([row({}), row({ cashAmountBase: null })]).base).toBeNull();
  });
});

describe('row actions', () => {
  it.each([
    [{}, true, false, 'edit'],
    [{ corporateActionId: 'ca1' }, true, false, null],
    [{ positionTransfer: { direction: 'OUT' } }, true, false, 'transfer-history'],
    [{ positionTransfer: { direction: 'FEE' } }, false, false, 'transfer-history'],
    [{ positionTransfer: { direction: 'IN' } }, false, true, null],
    [{}, false, false, null],
    [{}, true, true, null],
  ])('%j (may edit %s, public %s) → %s', (over, canEdit, publicView, expected) => {
    expect(rowActions(row(over as Partial<ActivityRow>), { canEdit, publicView })).toBe(expected);
  });
});
