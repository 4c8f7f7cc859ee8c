// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { applyMarketChanges, carryForwardDaily, findHistoryGap, lastValuationDate } from './changes.ts';

const prices = [
  { instrumentId: 'WSE:PKO:PLN', effectiveDate: '2026-04-01', price: '50' },
  { instrumentId: 'WSE:PKO:PLN', effectiveDate: '2026-04-02', price: '51' },
  { instrumentId: 'WSE:PKO:PLN', effectiveDate: '2026-04-07', price: '52' },
  { instrumentId: 'NASDAQ:AAPL:USD', effectiveDate: '2026-04-07', price: '200' },
];
const rates = [
  { baseCurrency: 'PLN', quoteCurrency: 'USD', effectiveDate: '2026-04-02', rate: '3.9' },
  { baseCurrency: 'PLN', quoteCurrency: 'USD', effectiveDate: '2026-04-07', rate: '3.8' },
  { baseCurrency: 'EUR', quoteCurrency: 'USD', effectiveDate: '2026-04-07', rate: '1.1' },
  { baseCurrency: 'PLN', quoteCurrency: 'EUR', effectiveDate: '2026-04-07', rate: '4.2' },
];
const base = {
  appliedRevisions: { 'EOD:WSE:PKO:PLN': '5' },
  marketPrices: prices,
  exchangeRates: rates,
  listingLifecycles: { 'WSE:PKO:PLN': { status: 'ACTIVE' }, 'NASDAQ:AAPL:USD': { status: 'ACTIVE' } },
  instrumentIdsByPublicKey: { 'WSE:PKO:PLN': ['WSE:PKO:PLN'], 'NASDAQ:AAPL:USD': 'NASDAQ:AAPL:USD' },
  fxPairs: ['PLN:USD', 'EUR:USD', 'PLN:EUR'],
  cursor: '99',
};

describe('applyMarketChanges', () => {
  it('applies newer revisions in order and skips older ones', () => {
    const result = applyMarketChanges({
      ...base,
      nextCursor: '120',
      changes: [
        { domain: 'EOD', publicKey: 'WSE:PKO:PLN', revision: '5', effectiveFrom: '2026-03-01' },
        { domain: 'EOD', publicKey: 'WSE:PKO:PLN', revision: '12', effectiveFrom: '2026-04-02' },
        { domain: 'FX', publicKey: 'PLN:USD', revision: '3', changedFrom: '2026-04-07' },
        { domain: 'LISTING', publicKey: 'NASDAQ:AAPL:USD', revision: '1' },
      ],
    });
    expect(result.cursor).toBe('120');
    expect(result.appliedRevisions).toEqual({ 'EOD:WSE:PKO:PLN': '12', 'FX:PLN:USD': '3', 'LISTING:NASDAQ:AAPL:USD': '1' });
    expect(result.marketPrices.map((p) => `${p.instrumentId}@${p.effectiveDate}`)).toEqual(['WSE:PKO:PLN@2026-04-01', 'NASDAQ:AAPL:USD@2026-04-07']);
    // The pair itself and every pair quoting USD against another currency.
    expect(result.exchangeRates.map((r) => `${r.baseCurrency}:${r.quoteCurrency}@${r.effectiveDate}`))
      .toEqual(['PLN:USD@2026-04-02', 'PLN:EUR@2026-04-07']);
    expect(Object.keys(result.listingLifecycles)).toEqual(['WSE:PKO:PLN']);
    expect(result.invalidatedFrom).toBe('2026-04-02');
    expect(base.marketPrices).toHaveLength(4);
  });

  it('advances the revision of a change without dates but removes nothing', () => {
    const result = applyMarketChanges({ ...base, nextCursor: '50', changes: [{ domain: 'EOD', publicKey: 'WSE:PKO:PLN', revision: '6' }] });
    expect(result.appliedRevisions['EOD:WSE:PKO:PLN']).toBe('6');
    expect(result.marketPrices).toHaveLength(4);
    expect(result.invalidatedFrom).toBeNull();
    expect(result.cursor).toBe('99');
  });

  it('keeps the batch when one revision is malformed', () => {
    const result = applyMarketChanges({
      ...base,
      nextCursor: '100',
      changes: [
        { domain: 'EOD', publicKey: 'WSE:PKO:PLN', revision: '7x', effectiveFrom: '2026-04-07' },
        { domain: 'FX', publicKey: 'PLN:EUR', revision: '1', effectiveFrom: '2026-04-07' },
        { domain: 'EOD', publicKey: 'NASDAQ:AAPL:USD', revision: null, effectiveFrom: '2026-04-06' },
      ],
    });
    expect(result.appliedRevisions).toEqual({ 'EOD:WSE:PKO:PLN': '5', 'FX:PLN:EUR': '1' });
    expect(result.marketPrices.map((p) => p.effectiveDate)).toEqual(['2026-04-01', '2026-04-02']);
    // PLN:EUR names the pair itself and every pair with EUR on either side.
    expect(result.exchangeRates.map((r) => `${r.baseCurrency}:${r.quoteCurrency}@${r.effectiveDate}`)).toEqual(['PLN:USD@2026-04-02', 'PLN:USD@2026-04-07']);
    expect(result.invalidatedFrom).toBe('2026-04-06');
    expect(Object.keys(result).sort()).toEqual(['appliedRevisions', 'cursor', 'exchangeRates', 'invalidatedFrom', 'listingLifecycles', 'marketPrices']);
  });

  it('compares revisions and cursors as big integers', () => {
    const result = applyMarketChanges({
      appliedRevisions: { 'EOD:K': '9007199254740993' },
      changes: [{ domain: 'EOD', publicKey: 'K', revision: '9007199254740992' }],
      cursor: '18446744073709551616',
      nextCursor: '9',
    });
    expect(result.appliedRevisions['EOD:K']).toBe('9007199254740993');
    expect(result.cursor).toBe('18446744073709551616');
    expect(applyMarketChanges({ cursor: 'garbage', nextCursor: '7', changes: [] }).cursor).toBe('7');
  });
});

describe('findHistoryGap', () => {
  const floor = '2026-03-25';
  it('asks for the full history when nothing verified reaches back far enough', () => {
    expect(findHistoryGap(['2026-04-02'], ['2026-04-02'], '2026-04-01', floor, '2026-04-10', null))
      .toEqual({ from: floor, to: '2026-04-10', kind: 'FULL_HISTORY' });
  });

  it('finds holes inside and after the stored range', () => {
    const stored = ['2026-04-01', '2026-04-02', '2026-04-04', '2026-04-05'];
    expect(findHistoryGap(['2026-04-01'], stored, '2026-04-01', floor, '2026-04-10', null))
      .toEqual({ from: '2026-04-02', to: '2026-04-10', kind: 'MISSING_TAIL' });
    expect(findHistoryGap(['2026-04-01'], stored.slice(0, 2), '2026-04-01', floor, '2026-04-10', null))
      .toEqual({ from: '2026-04-02', to: '2026-04-10', kind: 'MISSING_TAIL' });
    expect(findHistoryGap(['2026-03-20'], ['2026-03-20'], '2026-03-25', floor, '2026-04-10', null))
      .toEqual({ from: floor, to: '2026-04-10', kind: 'MISSING_TAIL' });
  });

  it('looks for the first unverified session of a listing', () => {
    const days = ['2026-03-30', '2026-03-31', '2026-04-01', '2026-04-02', '2026-04-03', '2026-04-04', '2026-04-05', '2026-04-06', '2026-04-07'];
    const verified = ['2026-03-30', '2026-03-31', '2026-04-01', '2026-04-02'];
    expect(findHistoryGap(verified, days, '2026-03-30', floor, '2026-04-07', { exchangeCode: 'WSE' }))
      .toEqual({ from: '2026-04-06', to: '2026-04-07', kind: 'MISSING_TAIL' });
    expect(findHistoryGap([...verified, '2026-04-07'], days, '2026-03-30', floor, '2026-04-07', { exchangeCode: 'WSE' })).toBeNull();
  });
});

describe('carryForwardDaily and lastValuationDate', () => {
  it('carries the newest session over the days that follow it', () => {
    const out = carryForwardDaily([{ effectiveDate: '2026-04-03', v: 2 }, { effectiveDate: '2026-04-01', v: 1 }], '2026-03-31', '2026-04-04');
    expect(out.map((d) => [d.effectiveDate, d.session.v, d.carriedForward])).toEqual([
      ['2026-04-01', 1, false], ['2026-04-02', 1, true], ['2026-04-03', 2, false], ['2026-04-04', 2, true],
    ]);
    expect(carryForwardDaily([{ effectiveDate: '2026-04-01' }], '2026-04-05', '2026-04-01')).toEqual([]);
  });

  it('takes the earliest limit of a listing', () => {
    expect(lastValuationDate({ status: 'DELISTED', delistedAt: '2026-04-10T00:00:00Z', lastTradingDate: '2026-04-20' })).toBe('2026-04-09');
    expect(lastValuationDate({ status: 'SUSPENDED', suspendedAt: '2026-04-05' })).toBe('2026-04-04');
    expect(lastValuationDate({ status: 'ACTIVE', suspendedAt: '2026-04-05', delistedAt: '2026-04-01' })).toBeNull();
    expect(lastValuationDate(null)).toBeNull();
  });
});
