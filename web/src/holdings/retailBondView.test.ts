import { describe, expect, it } from 'vitest';
import { polishSeriesWord, retailBondTotals, rowProfitPercent } from './retailBondView';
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
