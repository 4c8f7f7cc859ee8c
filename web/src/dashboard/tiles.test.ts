import { describe, expect, it } from 'vitest';
import { accountResultRows, allocationRows, netWorthParts, portfolioRows, propertyFigures, securityResultRows, yearsAndMonths } from './tiles';

describe('result rows', () => {
  it('groups a security held in two accounts, leaves out retail bonds and cash, and strips the news suffix', () => {
    const rows = securityResultRows([
      { kind: 'PAPER', instrumentId: 'i1', ticker: 'CDR', exchangeCode: 'XWAR', name: 'CD Projekt Price & News', currentValueBase: '600', costBase: '500', profitLossBase: '100', dailyChangeBase: '20' },
      { kind: 'PAPER', instrumentId: 'i1', ticker: 'CDR', exchangeCode: 'XWAR', name: 'CD Projekt Price & News', currentValueBase: '400', costBase: '300', profitLossBase: '100', dailyChangeBase: '-10' },
      { kind: 'PAPER', instrumentId: 'b1', ticker: 'EDO0336', exchangeCode: 'PL_RETAIL', instrumentCategory: 'RETAIL_TREASURY_BOND', currentValueBase: '5000' },
      { kind: 'PAPER', instrumentId: 'i2', ticker: 'AAA', exchangeCode: 'XWAR', name: 'Alpha', currentValueBase: '1500', costBase: null, profitLossBase: null, dailyChangeBase: null },
      { kind: 'CASH', currentValueBase: '9999' },
    ], '/dashboard');
    expect(rows.map((r) => r.label)).toEqual(['AAA', 'CDR']);
    expect(rows[1]).toMatchObject({ description: 'CD Projekt', valueBase: 1000, resultBase: 200, resultPercent: 25, todayBase: 10, historyPath: '/papers/i1/details' });
    expect(rows[1].todayPercent).toBeCloseTo((10 / 990) * 100, 10);
    expect(rows[1].href).toBe('/papers/instrument/i1?returnTo=%2Fdashboard');
    expect(rows[0]).toMatchObject({ resultBase: null, resultPercent: null, todayBase: null, todayPercent: null });
  });

  it('lists investment accounts, inactive ones too, with the result over the absolute deposits', () => {
    const rows = accountResultRows(
      [{ accountId: 'a', account: 'Broker', kind: 'INVESTMENT', accountValueBase: '50', netDepositsBase: '-100' }, { accountId: 'bank', kind: 'BALANCE', accountValueBase: '900' }],
      [{ accountId: 'old', account: 'Old', kind: 'INVESTMENT', accountValueBase: null, netDepositsBase: '0' }],
    );
    expect(rows.map((r) => [r.key, r.valueBase, r.resultBase, r.resultPercent])).toEqual([['a', 50, 150, 150], ['old', 0, 0, null]]);
  });
});

describe('tile figures', () => {
  it('net worth: parts at least zero, owned share of valued properties, liabilities taken off', () => {
    const parts = netWorthParts({
      accountValue: '1000', balanceAssets: '-50', balanceLiabilities: '300', wealthAssetsTotal: '200',
      properties: [{ currentValue: '400000', ownershipPercent: '50' }, { currentValue: '0', ownedValueBase: '999' }, { currentValue: '100', ownedValueBase: '80' }],
    });
    expect(parts.parts.map((p) => [p.key, p.value])).toEqual([['investmentPortfolio', 1000], ['properties', 200080], ['otherAssets', 200]]);
    expect(parts.totalAssets).toBe(201280);
    expect(parts.netWorth).toBe(200980);
  });

  it('properties: cash flow and income of rented properties, yield over the value of all', () => {
    const figures = propertyFigures([
      { useMode: 'INVESTMENT', currentValue: '500000', currentMonthlyCashFlow: '1200', next12NetIncome: '15000' },
      { useMode: 'OWNER_OCCUPIED', currentValue: '500000', currentMonthlyCashFlow: '-800', next12NetIncome: '-9000' },
    ]);
    expect(figures).toEqual({ cashFlow: 1200, income: 15000, value: 1000000, yieldPercent: 1.5 });
    expect(propertyFigures([{ useMode: 'INVESTMENT', currentValue: '0', next12NetIncome: '100' }]).yieldPercent).toBeNull();
  });

  it('portfolios sorted by value with their share; allocation keeps classes with a value or a target', () => {
    const rows = portfolioRows([
      { accountId: '1', portfolio: 'B', accountValueBase: '100', netDepositsBase: '80' },
      { accountId: '2', portfolio: 'A', accountValueBase: '200', netDepositsBase: '200' },
      { accountId: '3', portfolio: 'B', accountValueBase: '200', netDepositsBase: '100' },
    ], '500');
    expect(rows.map((r) => [r.name, r.accounts, r.result, r.share])).toEqual([['B', 2, 120, 60], ['A', 1, 0, 40]]);
    expect(allocationRows([
      { assetClass: 'Stocks', valueBase: '700', portfolioPercent: '70', targetPercent: '70' },
      { assetClass: 'Crypto', valueBase: '300', portfolioPercent: '30', targetPercent: '0' },
      { assetClass: 'Bonds', valueBase: '0', portfolioPercent: '0', targetPercent: '120' },
      { assetClass: 'Gold', valueBase: '0', portfolioPercent: '0', targetPercent: '0' },
    ]).map((r) => [r.name, r.status, r.target])).toEqual([['Stocks', 'onTarget', 70], ['Crypto', 'outside', 0], ['Bonds', 'under', 100]]);
  });

  it('whole years and months to the FIRE month, never negative', () => {
    expect(yearsAndMonths('2041-03-01', '2026-12-17')).toEqual({ years: 14, months: 3 });
    expect(yearsAndMonths('2026-01-01', '2026-12-17')).toEqual({ years: 0, months: 0 });
  });
});
