import { describe, expect, it } from 'vitest';
import {
  assetMonthlyCost,
  estimatedValue,
  isHistorical,
  monthlyTotalsByCurrency,
  propertySummary,
  remainingMonths,
  rentalIncome,
  type Property,
  type WealthAsset,
} from './wealth';

const rented = (extra: Partial<WealthAsset> = {}): WealthAsset => ({
  id: 'r', name: 'Flat in Lisbon', type: 'OTHER', currency: 'EUR', holdingType: 'RENTED', recurringCost: '1200', costFrequency: 'YEARLY', ...extra,
});

describe('other assets', () => {
  it('turns recurring costs into monthly amounts per currency', () => {
    expect(assetMonthlyCost(rented())).toBe(100);
    expect(assetMonthlyCost(rented({ costFrequency: 'QUARTERLY', recurringCost: '300' }))).toBe(100);
    expect(assetMonthlyCost(rented({ recurringCost: 'x' }))).toBe(0);
    const owned: WealthAsset = { id: 'o', name: 'Car', type: 'VEHICLE', currency: 'PLN', holdingType: 'OWNED' };
    expect(monthlyTotalsByCurrency([rented(), owned, rented({ currency: 'PLN', costFrequency: 'MONTHLY', recurringCost: '50' }), rented()])).toEqual([
      { currency: 'EUR', amount: 200 },
      { currency: 'PLN', amount: 50 },
    ]);
  });

  it('moves sold items and ended contracts to the history', () => {
    expect(isHistorical(rented({ costEndDate: '2026-03-09' }), '2026-03-10')).toBe(true);
    expect(isHistorical(rented({ costEndDate: '2026-03-10' }), '2026-03-10')).toBe(false);
    expect(isHistorical(rented(), '2026-03-10')).toBe(false);
    expect(isHistorical({ ...rented(), holdingType: 'OWNED', soldAt: '2026-01-01' }, '2026-03-10')).toBe(true);
    // An owned item's cost end date means nothing.
    expect(isHistorical({ ...rented({ costEndDate: '2020-01-01' }), holdingType: 'OWNED' }, '2026-03-10')).toBe(false);
  });

  it.each([
    ['a year ahead', '2027-03-10', 12],
    ['one day ahead', '2026-03-11', 1],
    ['today', '2026-03-10', 0],
    ['in the past', '2025-12-31', 0],
  ])('counts the months left to an end date %s', (_label, end, months) => {
    expect(remainingMonths(end, '2026-03-10')).toBe(months);
  });
});

const property = (extra: Partial<Property> = {}): Property => ({
  id: 'p', name: 'Flat', currentValue: '500000', useMode: 'INVESTMENT', rentalSharePercent: '100', monthlyNetRent: '2000', occupancyMonths: 12, includeEquityInFire: false, ...extra,
});

describe('investment properties', () => {
  it('nets a mixed property’s rent by occupancy and rental share', () => {
    expect(rentalIncome(property({ useMode: 'MIXED', rentalSharePercent: '40', occupancyMonths: 10 }))).toEqual({ rent: 2000, occupancyMonths: 10, sharePercent: 40, income: 666.67 });
    expect(rentalIncome(property({ useMode: 'OWNER_OCCUPIED', rentalSharePercent: '0' })).income).toBe(0);
  });

  it('estimates from the server’s figures, else compounds the annual change', () => {
    expect(estimatedValue(property({ estimatedValues: { 10: '600000' } }), 10)).toBe(600000);
    expect(estimatedValue(property({ annualValueChange: '10' }), 2)).toBeCloseTo(605000, 6);
    expect(estimatedValue(property({ currentValue: null }), 5)).toBeNull();
  });

  it('sums the rented-out cash flow and falls back to the month-0 cash flow of the FIRE rules', () => {
    const withFlow = property({ currentMonthlyCashFlow: '1500', next12NetIncome: '18000', equityBase: '300000', outstandingDebtBase: '200000' });
    const ownHome = property({ id: 'h', useMode: 'OWNER_OCCUPIED', rentalSharePercent: '0', currentMonthlyCashFlow: '-400', currentValue: '700000', outstandingDebtBase: '0' });
    // No figure from the server: rent 2,000 × 6/12 less a monthly cost of 200.
    const noFlow = property({ id: 'n', currentValue: null, occupancyMonths: 6, recurringCosts: [{ name: 'Tax', category: 'TAX', amount: '200', frequency: 'MONTHLY', endDate: null, rentalMonthsOnly: false }] });
    const summary = propertySummary([withFlow, ownHome, noFlow], '2026-03-10');
    expect(summary).toMatchObject({ totalValue: 1200000, loans: 200000, equity: 300000 + 700000 + 0, cashFlow: 1500 + 800, next12: 18000 });
    expect(summary.cashYield).toBeCloseTo(1.5, 10);
    expect(propertySummary([property({ currentValue: '0' })], '2026-03-10').cashYield).toBeNull();
  });
});
