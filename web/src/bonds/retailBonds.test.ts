// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { describeInTimeZones } from '../money/testTimeZones.ts';
import {
  bondValuation, retailBondDailyPrices, retailBondSeriesForPurchase, retailBondTypeOf, type BondValuationInput,
} from './retailBonds.ts';

const edo = (over: Partial<BondValuationInput> = {}): BondValuationInput => ({
  type: 'EDO', payout: 'AT_MATURITY', purchaseDate: '2024-01-31', asOfDate: '2026-03-15', nominalValue: '100', termMonths: 120,
  rates: ['0.068', '0.06', '0.0325'], ...over,
});

describeInTimeZones('bond valuation', () => {
  it('capitalises EDO interest yearly', () => {
    // Year 1: 100 × 6.8 % × 366/365 = 6.8186 → 6.82; year 2: 106.82 × 6 % = 6.4092 → 6.41;
    // year 3 so far: 113.23 × 3.25 % × 43/365 = 0.4335 → 0.43.
    expect(bondValuation(edo())).toEqual({
      maturityDate: '2034-01-31',
      currentRate: '0.0325',
      currentPeriod: 3,
      currentPeriodStart: '2026-01-31',
      currentPeriodEnd: '2027-01-31',
      accruedInterestPerBond: '0.43',
      capitalizedInterestPerBond: '13.23',
      paidInterestPerBond: '0.00',
      redemptionPerBond: '0.00',
      currentValuePerBond: '113.66',
      economicValuePerBond: '113.66',
      matured: false,
      complete: true,
    });
  });

  it('pays COI interest yearly and stops at a missing rate', () => {
    const coi = { type: 'COI', payout: 'ANNUAL', purchaseDate: '2023-06-15', nominalValue: 100, termMonths: 48 };
    // Year 1: 100 × 7 % × 366/365 = 7.0192 → 7.02; year 2: 6.25; year 3's rate is not published.
    expect(bondValuation({ ...coi, asOfDate: '2026-08-01', rates: [0.07, '0.0625', ''] })).toMatchObject({
      currentPeriod: null, currentRate: null, accruedInterestPerBond: '0.00', paidInterestPerBond: '13.27',
      capitalizedInterestPerBond: '0.00', currentValuePerBond: '100.00', economicValuePerBond: '113.27', matured: false, complete: false,
    });
    expect(bondValuation({ ...coi, asOfDate: '2025-09-01', rates: [0.07, '0.0625'] })).toMatchObject({
      currentPeriod: 3, currentPeriodStart: '2025-06-15', currentPeriodEnd: '2026-06-15', currentRate: null,
      accruedInterestPerBond: '0.00', paidInterestPerBond: '13.27', complete: false,
    });
    // 100 × 6.25 % × 78/365 = 1.3356 → 1.34 into the second year.
    expect(bondValuation({ ...coi, asOfDate: '2024-09-01', rates: [0.07, '0.0625'] })).toMatchObject({
      currentPeriod: 2, currentRate: '0.0625', accruedInterestPerBond: '1.34', paidInterestPerBond: '7.02',
      currentValuePerBond: '101.34', economicValuePerBond: '108.36', complete: true,
    });
  });

  it('redeems a matured OTS with its interest', () => {
    // 91 days at 3 %: 100 × 0.03 × 91/365 = 0.7479 → 0.75.
    expect(bondValuation({
      type: 'OTS', payout: 'AT_MATURITY', purchaseDate: '2024-01-10', asOfDate: '2024-06-01', nominalValue: '100', termMonths: 3, rates: ['0.03'],
    })).toEqual({
      maturityDate: '2024-04-10', currentRate: null, currentPeriod: null, currentPeriodStart: null, currentPeriodEnd: null,
      accruedInterestPerBond: '0.00', capitalizedInterestPerBond: '0.75', paidInterestPerBond: '0.00', redemptionPerBond: '100.75',
      currentValuePerBond: '0.00', economicValuePerBond: '100.75', matured: true, complete: true,
    });
  });

  it('computes monthly and fixed-rate periods from the purchase date', () => {
    const ror = bondValuation({ type: 'ROR', payout: 'MONTHLY', purchaseDate: '2024-01-31', asOfDate: '2024-03-10', nominalValue: '100', termMonths: 12, rates: ['0.06', '0.06', '0.06'] });
    expect(ror).toMatchObject({ currentPeriod: 2, currentPeriodStart: '2024-02-29', currentPeriodEnd: '2024-03-31' });
    // First month 29 days: 100 × 6 % × 29/365 = 0.4767 → 0.48 paid; 10 days accrued → 0.16.
    expect(ror).toMatchObject({ paidInterestPerBond: '0.48', accruedInterestPerBond: '0.16', currentValuePerBond: '100.16' });
    const tos = bondValuation({ type: 'TOS', payout: 'AT_MATURITY', purchaseDate: '2023-05-01', asOfDate: '2025-05-01', nominalValue: '100', termMonths: 36, rates: ['0.05', '0.5', '0.5'] });
    // 5 % twice: 100 → 105.00 (366 days: 5.0137 → 5.01) → 105.01 + 5.25 = 110.26.
    expect(tos).toMatchObject({ currentPeriod: 3, currentRate: '0.05', capitalizedInterestPerBond: '10.26', currentValuePerBond: '110.26' });
  });

  it('values a bond on its purchase date at its nominal and before it at zero', () => {
    expect(bondValuation(edo({ asOfDate: '2024-01-31' }))).toMatchObject({ currentPeriod: 1, accruedInterestPerBond: '0.00', currentValuePerBond: '100.00', complete: true });
    expect(bondValuation(edo({ asOfDate: '2024-01-30' }))).toMatchObject({
      maturityDate: '2034-01-31', currentPeriod: null, currentValuePerBond: '0.00', economicValuePerBond: '0.00', complete: true,
    });
  });

  it('reports an incomplete valuation for invalid input instead of throwing', () => {
    const cases: Array<[Partial<BondValuationInput>, string | null]> = [
      [{ purchaseDate: '2024-02-30' }, null],
      [{ purchaseDate: 'yesterday' }, null],
      [{ asOfDate: '2026-13-01' }, '2034-01-31'],
      [{ termMonths: 0 }, null],
      [{ termMonths: 2.5 }, null],
      [{ termMonths: Number.NaN }, null],
      [{ nominalValue: 'abc' }, '2034-01-31'],
      [{ nominalValue: '-100' }, '2034-01-31'],
      [{ nominalValue: '' }, '2034-01-31'],
      // Maturity would fall after 9999-12-31.
      [{ purchaseDate: '9995-06-01', asOfDate: '9996-01-01' }, null],
    ];
    for (const [over, maturity] of cases) {
      const result = bondValuation(edo(over));
      expect(result).toMatchObject({ maturityDate: maturity, complete: false, matured: false, currentValuePerBond: '0.00', economicValuePerBond: '0.00' });
    }
    expect(bondValuation(edo({ rates: ['0.068', '-0.01', '0.03'] }))).toMatchObject({ complete: false, currentPeriod: null, capitalizedInterestPerBond: '6.82' });
    expect(bondValuation(edo({ rates: null }))).toMatchObject({ complete: false, currentValuePerBond: '100.00' });
  });
});

describe('bond series and types', () => {
  it('names a series after its maturity month', () => {
    expect(retailBondSeriesForPurchase('EDO', '2024-01-31')).toBe('EDO0134');
    expect(retailBondSeriesForPurchase('OTS', '2024-11-05')).toBe('OTS0225');
    expect(retailBondSeriesForPurchase('ROR', '2025-12-01T10:00:00Z')).toBe('ROR1226');
    expect(retailBondSeriesForPurchase('XYZ', '2024-01-01')).toBeNull();
    expect(retailBondSeriesForPurchase('EDO', '2024-02-30')).toBeNull();
    expect(retailBondSeriesForPurchase('EDO', '9995-06-01')).toBeNull();
  });

  it('reads the type from the series when none is given', () => {
    expect(retailBondTypeOf({ ticker: 'coi0528' })).toBe('COI');
    expect(retailBondTypeOf({ retailBondType: 'ROD', ticker: 'EDO0134' })).toBe('ROD');
    expect(retailBondTypeOf({ ticker: 'ABC0134' })).toBeNull();
  });
});

describe('retailBondDailyPrices', () => {
  const series = { type: 'OTS', payout: 'AT_MATURITY', issuePrice: '100', termMonths: 3, rates: ['0.0365'] };
  const value = (purchaseDate: string, asOfDate: string): number =>
    Number(bondValuation({ ...series, nominalValue: series.issuePrice, purchaseDate, asOfDate }).economicValuePerBond);

  it('averages the open lots, sales taking the oldest lot of their account first', () => {
    const prices = retailBondDailyPrices(series, [
      { accountId: 'A', type: 'SELL', date: '2024-01-25', quantity: '15' },
      { accountId: 'A', type: 'BUY', date: '2024-01-10', quantity: '10' },
      { accountId: 'A', type: 'BUY', date: '2024-01-20', quantity: 10 },
      { accountId: 'B', type: 'BUY', date: '2024-01-22T09:00:00Z', quantity: 5 },
      { accountId: 'B', type: 'SELL', date: '2024-01-28', quantity: 5 },
      { accountId: 'A', type: 'SELL', date: '2024-01-29', quantity: '5' },
    ], '2024-02-05');
    expect(prices[0]).toEqual({ date: '2024-01-10', price: '100.00', complete: true, quantity: 10 });
    const byDate = new Map(prices.map((p) => [p.date, p]));
    expect(byDate.get('2024-01-19')?.price).toBe(value('2024-01-10', '2024-01-19').toFixed(2));
    // After the sale of 15 only 5 bonds of the second lot stay in A; B holds 5 of its own.
    const expected = (5 * value('2024-01-20', '2024-01-27') + 5 * value('2024-01-22', '2024-01-27')) / 10;
    expect(byDate.get('2024-01-27')).toEqual({ date: '2024-01-27', price: expected.toFixed(2), complete: true, quantity: 10 });
    expect(byDate.get('2024-01-28')?.price).toBe(value('2024-01-20', '2024-01-28').toFixed(2));
    // Nothing is held from 29 January on.
    expect(prices[prices.length - 1].date).toBe('2024-01-28');
    expect(prices).toHaveLength(19);
  });

  it('flags days valued with a missing rate', () => {
    const prices = retailBondDailyPrices({ ...series, rates: [] }, [{ accountId: 'A', type: 'BUY', date: '2024-01-10', quantity: 1 }], '2024-01-11');
    expect(prices.map((p) => [p.price, p.complete])).toEqual([['100.00', false], ['100.00', false]]);
    expect(retailBondDailyPrices(series, [], '2024-01-11')).toEqual([]);
    expect(retailBondDailyPrices(series, [{ accountId: 'A', type: 'BUY', date: '2024-01-10', quantity: 1 }], 'bad')).toEqual([]);
  });
});
