import { describe, expect, it } from 'vitest';
import { bondAssetClassSuggestion, polishSeriesWord, retailBondTotals, rowProfitPercent } from './retailBondView';
import type { HoldingRow } from './rows';

const bond = (fields: Partial<HoldingRow>): HoldingRow => ({ kind: 'PAPER', accountId: 'a', account: 'A', currency: 'PLN', instrumentCategory: 'RETAIL_TREASURY_BOND', ...fields });

describe('retail bond figures', () => {
  it('sums the shown rows and relates the result to the purchase cost', () => {
    const rows = [
      bond({ costBase: '1000', currentValueBase: '1100', retailBondAccruedInterestBase: '60', retailBondPaidInterestBase: '40', profitLossBase: '100' }),
      bond({ costBase: '500', currentValueBase: '480', retailBondAccruedInterestBase: null, profitLossBase: '-20' }),
    ];
    expect(retailBondTotals(rows)).toEqual({ series: 2, cost: 1500, value: 1580, accrued: 60, paid: 40, profit: 80, profitPercent: (80 / 1500) * 100 });
    expect(retailBondTotals([bond({ costBase: '0', profitLossBase: '5' })]).profitPercent).toBeNull();
    expect(rowProfitPercent(bond({ costBase: '0', profitLossBase: '5' }))).toBeNull();
    expect(rowProfitPercent(bond({ costBase: '200', profitLossBase: '-10' }))).toBe(-5);
  });

  it.each([
    [1, 'seria'], [2, 'serie'], [4, 'serie'], [5, 'serii'], [11, 'serii'], [12, 'serii'], [14, 'serii'], [22, 'serie'], [112, 'serii'], [0, 'serii'],
  ])('Polish series word for %i is %s', (count, word) => {
    expect(polishSeriesWord(count)).toBe(word);
  });
});

describe('bond asset-class suggestion', () => {
  const edo = (fields: Partial<HoldingRow>) => bond({ exchangeCode: 'PL_RETAIL', ticker: 'EDO0135', retailBondType: 'EDO', assetClass: 'Bonds', firstPurchaseDate: '2025-01-02', ...fields });

  it('prefers a class other than "Other", then the preferred account, the latest purchase, the ticker descending, the class ascending', () => {
    const rows = [
      edo({ assetClass: 'Other', accountId: 'mine', firstPurchaseDate: '2026-01-01' }),
      edo({ assetClass: 'Retirement bonds', accountId: 'other', firstPurchaseDate: '2026-01-01' }),
      edo({ assetClass: ' Safe part ', accountId: 'mine', firstPurchaseDate: '2024-01-01' }),
    ];
    expect(bondAssetClassSuggestion(rows, 'EDO', 'mine')).toBe('Safe part');
    expect(bondAssetClassSuggestion(rows, 'EDO', null)).toBe('Retirement bonds');
    const tied = [edo({ ticker: 'EDO0134', assetClass: 'B' }), edo({ ticker: 'EDO0135', assetClass: 'Z' }), edo({ ticker: 'EDO0135', assetClass: 'A' })];
    expect(bondAssetClassSuggestion(tied, 'EDO', null)).toBe('A');
    expect(bondAssetClassSuggestion([edo({ firstPurchaseDate: '2025-01-01', assetClass: 'Old' }), edo({ firstPurchaseDate: '2025-06-01', assetClass: 'New' })], 'EDO', null)).toBe('New');
  });

  it('reads the type from the ticker when the row has none, and ignores rows of other types, cash and blank classes', () => {
    const rows = [
      edo({ retailBondType: null, ticker: 'COI0428', assetClass: 'Inflation' }),
      edo({ retailBondType: 'ROR', ticker: 'ROR0626', assetClass: 'Cashlike' }),
      edo({ assetClass: '  ' }),
      { ...edo({ assetClass: 'Cash' }), kind: 'CASH' },
    ];
    expect(bondAssetClassSuggestion(rows, 'COI', null)).toBe('Inflation');
    expect(bondAssetClassSuggestion(rows, 'EDO', null)).toBeNull();
  });
});
