import { describe, expect, it } from 'vitest';
import { mergeHoldingRows, type HoldingRow } from './rows';

const labels = { account: 'All accounts', portfolio: 'All portfolios' };
const paper = (over: Partial<HoldingRow>): HoldingRow => ({
  kind: 'PAPER', accountId: 'a1', account: 'A', exchangeCode: 'WSE', ticker: 'ABC', name: 'Abc', currency: 'PLN',
  quantity: '10', averagePurchasePrice: '100', costBase: '1000', currentPrice: '130', valuationQuality: 'COMPLETE', ...over,
});

describe('mergeHoldingRows', () => {
  it('10 units at 100 and 30 at 120 become 40 at 115, with the first member price and summed values', () => {
    const [row] = mergeHoldingRows([
      paper({ currentValueBase: '1300', dailyChangeBase: '5', profitLossBase: '300', firstPurchaseDate: '2024-05-01' }),
      paper({ accountId: 'a2', account: 'B', quantity: '30', averagePurchasePrice: '120', costBase: '3600', currentPrice: '131', currentValueBase: '3900', dailyChangeBase: null, profitLossBase: '300', firstPurchaseDate: '2023-01-02' }),
    ], labels);
    expect(row).toMatchObject({ accountId: 'all-accounts', account: 'All accounts', portfolio: 'All portfolios', quantity: '40', averagePurchasePrice: '115', costBase: '4600', currentPrice: '130', currentValueBase: '5200', dailyChangeBase: '5', profitLossBase: '600', firstPurchaseDate: '2023-01-02' });
    expect(Number(row.averagePurchaseFx)).toBeCloseTo(1);
    expect(Number(row.profitLossPercent)).toBeCloseTo((130 / 115 - 1) * 100);
    expect(Number(row.profitLossBasePercent)).toBeCloseTo((5200 / 4600 - 1) * 100);
  });

  it('sums the interest of a bond series held in two accounts; one incomplete valuation marks the merged row', () => {
    const bond = (over: Partial<HoldingRow>) => paper({ exchangeCode: 'PL_RETAIL', ticker: 'EDO0734', instrumentCategory: 'RETAIL_TREASURY_BOND', ...over });
    const [row] = mergeHoldingRows([
      bond({ retailBondAccruedInterestBase: '12.5', retailBondPaidInterestBase: null, retailBondValuationComplete: true }),
      bond({ accountId: 'a2', retailBondAccruedInterestBase: '7.5', retailBondPaidInterestBase: '3', retailBondValuationComplete: false }),
    ], labels);
    expect(row).toMatchObject({ retailBondAccruedInterestBase: '20', retailBondPaidInterestBase: '3', retailBondValuationComplete: false });
  });

  it('keeps null sums when every member is null, and one present value makes the sum', () => {
    const allNull = mergeHoldingRows([paper({ currentValueBase: null }), paper({ accountId: 'a2', currentValueBase: null })], labels)[0];
    expect(allNull.currentValueBase).toBeNull();
    expect(allNull.profitLossBasePercent).toBeNull();
    const one = mergeHoldingRows([paper({ currentValueBase: null }), paper({ accountId: 'a2', currentValueBase: '250' })], labels)[0];
    expect(one.currentValueBase).toBe('250');
  });

  it('an ESTIMATED member makes a quantity-weighted price and an ESTIMATED row', () => {
    const [row] = mergeHoldingRows([
      paper({ quantity: '10', currentPrice: '100' }),
      paper({ accountId: 'a2', quantity: '30', currentPrice: '120', valuationQuality: 'ESTIMATED' }),
    ], labels);
    expect(row.valuationQuality).toBe('ESTIMATED');
    expect(row.currentPrice).toBe('115');
  });

  it('an average purchase price of 0 gives no percentage instead of an infinite one', () => {
    const [row] = mergeHoldingRows([paper({ averagePurchasePrice: '0', costBase: '0' }), paper({ accountId: 'a2', averagePurchasePrice: '0', costBase: '0' })], labels);
    expect(row.profitLossPercent).toBeNull();
    expect(row.averagePurchaseFx).toBeNull();
  });

  it('sums cash per currency and orders securities before cash, then by name', () => {
    const rows = mergeHoldingRows([
      { kind: 'CASH', accountId: 'a1', account: 'A', name: 'Cash', currency: 'PLN', cashAmount: '10', currentValueBase: '10' },
      paper({ name: 'Zeta', ticker: 'ZZZ' }),
      { kind: 'CASH', accountId: 'a2', account: 'B', name: 'Cash', currency: 'PLN', cashAmount: '5.5', currentValueBase: '5.5' },
      paper({ name: 'Alpha', ticker: 'AAA' }),
    ], labels);
    expect(rows.map((r) => r.name)).toEqual(['Alpha', 'Zeta', 'Cash']);
    expect(rows[2]).toMatchObject({ cashAmount: '15.5', currentValueBase: '15.5' });
  });
});

describe('holding helpers', () => {
  it('retries a missing price six times with a doubling delay, then only while a price is pending', async () => {
    const { missingPriceDelay } = await import('./rows');
    expect([0, 1, 2, 3, 4, 5].map((n) => missingPriceDelay(n, false))).toEqual([2000, 4000, 8000, 16000, 30000, 30000]);
    expect(missingPriceDelay(6, false)).toBeNull();
    expect(missingPriceDelay(9, true)).toBe(30000);
  });

  it('strips a trailing "Price & News" from instrument names', async () => {
    const { cleanInstrumentName } = await import('./rows');
    expect(cleanInstrumentName('Orlen SA price  &NEWS ')).toBe('Orlen SA');
    expect(cleanInstrumentName('News & Price Fund')).toBe('News & Price Fund');
  });
});

describe('private valuations', () => {
  it('badges valuations older than 30 and 60 days', async () => {
    const { valuationAgeBadge } = await import('./rows');
    expect(['2026-11-17', '2026-11-16', '2026-10-18', '2026-10-17', null].map((d) => valuationAgeBadge(d, '2026-12-17'))).toEqual([null, 30, 30, 60, null]);
  });

  it.each([['1 234,5', 1234.5], [' 12.5 ', 12.5], ['0', null], ['-3', null], ['abc', null], ['', null], ['1,2,3', null]])('price %j reads as %s', async (text, value) => {
    const { parseUnitPrice } = await import('./rows');
    expect(parseUnitPrice(text)).toBe(value);
  });
});
