import { describe, expect, it } from 'vitest';
import { rebuildValuationHistory, resolveHistoryFxRate, type HistoryRebuildInput, type HistoryTransactionInput } from './historyRebuild.ts';

const rate = (effectiveDate: string, value: string, extra: Record<string, unknown> = {}) => ({
  baseCurrency: 'PLN',
  quoteCurrency: 'USD',
  effectiveDate,
  rate: value,
  sourceEffectiveDate: effectiveDate,
  quality: 'VERIFIED',
  ...extra,
});

function input(overrides: Partial<HistoryRebuildInput> = {}): HistoryRebuildInput {
  return {
    from: '2026-03-02',
    to: '2026-03-08',
    baseCurrency: 'PLN',
    cashAssetClass: 'Cash',
    accounts: [{ id: 'a1', firstValuationDate: '2026-03-02' }],
    instruments: [],
    prices: [],
    transactions: [],
    exchangeRates: [],
    ...overrides,
  };
}

const tx = (t: Partial<HistoryTransactionInput> & Pick<HistoryTransactionInput, 'id' | 'effectiveDate' | 'type'>, order = 0): HistoryTransactionInput => ({
  accountId: 'a1',
  order,
  cashCurrency: 'PLN',
  cashAmount: '0',
  instrumentId: null,
  quantity: null,
  unitPrice: null,
  saleAllocations: null,
  corporateActionLeg: null,
  acquiredAt: null,
  ...t,
});

describe('rebuildValuationHistory', () => {
  it('values a week with a deposit, a foreign buy and a custom instrument revalued by hand', () => {
    // Mon 2 March: deposit 1000 PLN. Tue: buy 2 X (USD) for 780 PLN. Wed: buy 1 custom C for 100 PLN.
    // X closes at 100 USD on Tue and 110 USD from Thu; C is worth 100 PLN, revalued to 120 PLN on Fri.
    // USD/PLN: 3.9 published Mon, 4.0 Wed and Thu, 4.1 Fri; none on Tue, so Tue uses Monday's rate (stale).
    const valuations = rebuildValuationHistory(
      input({
        instruments: [
          { id: 'X', assetClass: 'Equity', currency: 'USD', transactionCostFallback: false, lastTradingDate: null },
          { id: 'C', assetClass: null, currency: 'PLN', transactionCostFallback: false, lastTradingDate: null },
        ],
        transactions: [
          tx({ id: 't1', effectiveDate: '2026-03-02', type: 'DEPOSIT', cashAmount: '1000' }, 0),
          tx({ id: 't2', effectiveDate: '2026-03-03', type: 'BUY', cashAmount: '-780', instrumentId: 'X', quantity: '2' }, 1),
          tx({ id: 't3', effectiveDate: '2026-03-04', type: 'BUY', cashAmount: '-100', instrumentId: 'C', quantity: '1' }, 2),
        ],
        prices: [
          { instrumentId: 'X', effectiveDate: '2026-03-03', price: '100', currency: 'USD', quality: 'VERIFIED' },
          { instrumentId: 'X', effectiveDate: '2026-03-05', price: '110', currency: 'USD', quality: 'VERIFIED' },
          { instrumentId: 'C', effectiveDate: '2026-03-04', price: '100', currency: 'PLN', quality: 'USER_PROVIDED' },
          { instrumentId: 'C', effectiveDate: '2026-03-06', price: '120', currency: 'PLN', quality: 'USER_PROVIDED' },
        ],
        exchangeRates: [rate('2026-03-02', '3.9'), rate('2026-03-04', '4.0'), rate('2026-03-05', '4.0'), rate('2026-03-06', '4.1')],
      }),
    );
    expect(valuations.map((v) => [v.effectiveDate, v.cashValueBase, v.positionsValueBase, v.totalValueBase, v.valuationQuality])).toEqual([
      ['2026-03-02', '1000', '0', '1000', 'COMPLETE'],
      ['2026-03-03', '220', '780', '1000', 'PROVISIONAL'],
      ['2026-03-04', '120', '900', '1020', 'COMPLETE'],
      ['2026-03-05', '120', '980', '1100', 'COMPLETE'],
      ['2026-03-06', '120', '1022', '1142', 'COMPLETE'],
      ['2026-03-07', '120', '1022', '1142', 'COMPLETE'],
      ['2026-03-08', '120', '1022', '1142', 'COMPLETE'],
    ]);
    expect(valuations[1].provisionalFxCurrencies).toEqual(['USD']);
    expect(valuations[4]).toMatchObject({
      instrumentValues: { X: { value: '220', currency: 'USD' }, C: { value: '120', currency: 'PLN' } },
      assetClassValues: { Equity: '902', Other: '120', Cash: '120' },
      cashCurrencyAmounts: { PLN: '120' },
      openPositionCount: 2,
      valuationMethod: 'MARKET',
    });
  });

  it('reports every day to the progress callback and skips accounts before their first day', () => {
    const days: string[] = [];
    const valuations = rebuildValuationHistory(
      input({
        accounts: [
          { id: 'a1', firstValuationDate: '2026-03-02' },
          { id: 'a2', firstValuationDate: '2026-03-07' },
          { id: 'a3', firstValuationDate: null },
        ],
      }),
      (date) => days.push(date),
    );
    expect(days).toHaveLength(7);
    expect(valuations.filter((v) => v.accountId === 'a2').map((v) => v.effectiveDate)).toEqual(['2026-03-07', '2026-03-08']);
    expect(valuations.some((v) => v.accountId === 'a3')).toBe(false);
  });

  it('checks sale allocations exactly: 0.1 and 0.2 settle a sale of 0.3, anything else fails', () => {
    const fallback = { id: 'F', assetClass: 'Bonds', currency: 'PLN', transactionCostFallback: true, lastTradingDate: null };
    const buys = [
      tx({ id: 'b1', effectiveDate: '2026-03-02', type: 'BUY', instrumentId: 'F', quantity: '0.1', unitPrice: '100' }, 0),
      tx({ id: 'b2', effectiveDate: '2026-03-02', type: 'BUY', instrumentId: 'F', quantity: '0.2', unitPrice: '100' }, 1),
      tx({ id: 'b3', effectiveDate: '2026-03-02', type: 'BUY', instrumentId: 'F', quantity: '1', unitPrice: '50' }, 2),
    ];
    const sale = (allocations: Array<[string, string]>) =>
      tx(
        {
          id: 's1',
          effectiveDate: '2026-03-03',
          type: 'SELL',
          instrumentId: 'F',
          quantity: '0.3',
          saleAllocations: allocations.map(([purchaseTransactionId, quantity]) => ({ purchaseTransactionId, quantity })),
        },
        3,
      );
    const run = (allocations: Array<[string, string]>) =>
      rebuildValuationHistory(input({ to: '2026-03-03', instruments: [fallback], transactions: [...buys, sale(allocations)] }));

    const settled = run([['b1', '0.1'], ['b2', '0.2']]);
    expect(settled[1]).toMatchObject({ instrumentValues: { F: { value: '50', currency: 'PLN' } }, valuationQuality: 'ESTIMATED', valuationMethod: 'TRANSACTION_COST' });
    for (const bad of [
      [['b1', '0.1'], ['b2', '0.1']],
      [['b1', '0.2'], ['b2', '0.1']],
      [['nope', '0.3']],
      [['b1', '0'], ['b2', '0.3']],
    ] as Array<Array<[string, string]>>) {
      expect(() => run(bad), JSON.stringify(bad)).toThrow('TRANSACTION_COST_ALLOCATION_INVALID');
    }
  });

  it('closes a position exactly after fractional buys, and marks delisted or unpriced instruments missing', () => {
    const valuations = rebuildValuationHistory(
      input({
        to: '2026-03-04',
        instruments: [
          { id: 'P', assetClass: 'Equity', currency: 'PLN', lastTradingDate: null },
          { id: 'D', assetClass: 'Equity', currency: 'PLN', lastTradingDate: '2026-03-03' },
        ],
        transactions: [
          tx({ id: 'p1', effectiveDate: '2026-03-02', type: 'BUY', instrumentId: 'P', quantity: '0.1' }, 0),
          tx({ id: 'p2', effectiveDate: '2026-03-02', type: 'BUY', instrumentId: 'P', quantity: '0.2' }, 1),
          tx({ id: 'p3', effectiveDate: '2026-03-03', type: 'SELL', instrumentId: 'P', quantity: '0.3' }, 2),
          tx({ id: 'd1', effectiveDate: '2026-03-02', type: 'BUY', instrumentId: 'D', quantity: '1' }, 3),
        ],
        prices: [{ instrumentId: 'D', effectiveDate: '2026-03-02', price: '10', currency: 'PLN', quality: 'VERIFIED' }],
      }),
    );
    expect(valuations.map((v) => [v.effectiveDate, v.openPositionCount, v.missingInstrumentIds, v.valuationQuality])).toEqual([
      ['2026-03-02', 2, ['P'], 'INCOMPLETE'],
      ['2026-03-03', 1, [], 'COMPLETE'],
      ['2026-03-04', 1, ['D'], 'INCOMPLETE'],
    ]);
  });
});

describe('resolveHistoryFxRate', () => {
  it('grades a rate by its source date against the exchange calendar', () => {
    const rates = [rate('2026-03-06', '4.1'), rate('2026-04-30', '4.2')];
    const cases: Array<[string, string | null]> = [
      ['2026-03-06', 'VERIFIED'], // dated on the day, verified
      ['2026-03-07', 'MARKET_CLOSED'], // Saturday after Friday's table
      ['2026-03-09', 'STALE_FX'], // Monday, a business day
      ['2026-05-01', 'MARKET_CLOSED'], // holiday Friday after Thursday's table
      ['2026-03-01', null], // before any rate
    ];
    for (const [day, quality] of cases) {
      expect(resolveHistoryFxRate(rates, 'PLN', 'usd', day)?.quality ?? null, day).toBe(quality);
    }
    expect(resolveHistoryFxRate(rates, 'pln', 'PLN', '2000-01-01')).toEqual({ rate: 1, quality: 'VERIFIED' });
    expect(resolveHistoryFxRate([rate('2026-03-06', '0'), rate('2026-03-05', '4')], 'PLN', 'USD', '2026-03-06')?.rate).toBe(4);
  });
});
