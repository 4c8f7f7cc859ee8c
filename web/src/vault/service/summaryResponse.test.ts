import { describe, expect, it } from 'vitest';
import { summaryRoutes } from '../routes/summary.ts';
import { summaryResponse } from './summary.ts';
import { createTestVault } from './testing.ts';
import { ledgerTransaction } from './transactionFixture.ts';

// Clock: 2026-03-10 12:00 UTC in Warsaw, so the day is 2026-03-10 and the end-of-day date 2026-03-09.
const NOW = Date.parse('2026-03-10T12:00:00.000Z');

const tx = (id: string, type: string, day: string, currency: string, cashAmount: string, fxRateToBase: string, extra: Record<string, unknown> = {}) =>
  ledgerTransaction(id, 'a1', type, day, cashAmount, { currency, fxRateToBase, ...extra });

const AAPL = { ticker: 'AAPL', exchangeCode: 'NASDAQ', instrumentCurrency: 'USD', instrumentName: 'Apple', assetClass: 'Stocks' };

function fixture(): Record<string, any> {
  return {
    workspace: { id: 'w1', name: 'Home', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' },
    cashAssetClass: 'Cash',
    portfolios: [{ id: 'p1', name: 'Main' }],
    people: [],
    accounts: [
      { id: 'a1', name: 'Broker', kind: 'INVESTMENT', portfolioId: 'p1', supportedCurrencies: ['PLN', 'USD'] },
      { id: 'b1', name: 'Bank', kind: 'BALANCE', balanceType: 'BANK', balanceEffect: 'ASSET', portfolioId: 'p1', supportedCurrencies: ['PLN'] },
    ],
    balancePositions: [
      { id: 'savings', accountId: 'b1', name: 'Savings', effect: 'ASSET' },
      { id: 'card', accountId: 'b1', name: 'Card', effect: 'LIABILITY' },
    ],
    balanceSnapshots: [
      { id: 's1', accountId: 'b1', positionId: 'savings', effectiveDate: '2026-03-01', currency: 'PLN', amount: '1000', amountBase: '1000' },
      { id: 's2', accountId: 'b1', positionId: 'card', effectiveDate: '2026-03-01', currency: 'PLN', amount: '100', amountBase: '100' },
    ],
    transactions: [
      tx('d1', 'DEPOSIT', '2026-03-01', 'PLN', '1000', '1'),
      tx('d2', 'DEPOSIT', '2026-03-02', 'USD', '100', '4'),
      // 2 × 40 USD + 1 USD commission, at 4 PLN per USD.
      tx('b1', 'BUY', '2026-03-03', 'USD', '-81', '4', { ...AAPL, quantity: '2', unitPrice: '40', commission: '1' }),
      tx('v1', 'DIVIDEND', '2026-03-05', 'USD', '5', '4'),
      tx('c1', 'COST', '2026-03-06', 'PLN', '-10', '1'),
    ],
    valuations: [
      { accountId: 'a1', date: '2026-03-08', accountValueBase: '1400', valuationQuality: 'COMPLETE' },
      { accountId: 'a1', date: '2026-03-09', accountValueBase: '1430', estimatedInstrumentIds: ['NASDAQ:AAPL:USD'] },
    ],
    assetClasses: [
      { id: 'k1', name: 'Cash', targetPercent: '10' },
      { id: 'k2', name: 'Stocks', targetPercent: '90' },
    ],
    marketPrices: [],
    exchangeRates: [
      { baseCurrency: 'PLN', quoteCurrency: 'USD', effectiveDate: '2026-03-09', sourceEffectiveDate: '2026-03-09', rate: '4', source: 'NBP', quality: 'VERIFIED' },
    ],
    listingLifecycles: {},
    currentQuotes: {},
    history: { state: 'READY', invalidatedFrom: null, scheduledFor: null, startedAt: null },
    updatedAt: '2026-03-10T11:00:00.000Z',
  };
}

/** AAPL at 45 USD, previous close 44 USD: a change of 1 USD a share. */
const quote = {
  observationKind: 'MQL',
  currentForMarketDay: true,
  effectiveDate: '2026-03-10',
  effectiveAt: '2026-03-10T11:30:00.000Z',
  sourceTimeKnown: true,
  price: '45',
  previousClosePrice: '44',
  previousCloseDate: '2026-03-09',
  source: 'YAHOO',
  quality: 'DELAYED',
  fallbackReason: null,
  fetchedAt: '2026-03-10T11:31:00.000Z',
  currency: 'USD',
  currentFxRate: '4',
  fxQuality: 'VERIFIED',
  fxSourceEffectiveDate: '2026-03-09',
};

describe('summaryResponse', () => {
  it('adds up accounts, the total, balances, allocation and the chart by hand', () => {
    const answer = summaryResponse(fixture(), { 'NASDAQ:AAPL:USD': quote }, '2026-03-10', { now: NOW, realNow: NOW });
    // Cash: 990 PLN + 24 USD × 4 = 1086; AAPL: 2 × 45 × 4 = 360 against a cost of 81 × 4 = 324.
    // Net deposits 1000 + 100 × 4 = 1400; dividends 5 × 4 = 20; commissions 10 + 1 × 4 = 14.
    // Daily change 1 × 2 × 4 = 8, or 8 / (1446 − 8) = 0.5563… %.
    const broker = {
      accountId: 'a1',
      account: 'Broker',
      portfolio: 'Main',
      kind: 'INVESTMENT',
      balanceType: null,
      balanceEffect: null,
      linkedAccountId: null,
      netDepositsBase: '1400',
      accountValueBase: '1446',
      dailyChangeBase: '8',
      dailyChangePercent: '0.56',
      openPositionsBase: '360',
      cashBase: '1086',
      unrealizedProfitBase: '36',
      realizedProfitBase: '0',
      xirr: null,
      dividendsBase: '20',
      commissionsBase: '14',
    };
    expect(answer.accounts).toEqual([broker]);
    expect(answer.total).toEqual({ ...broker, accountId: 'total', account: 'Total', portfolio: '' });
    expect(answer.balanceAccounts).toEqual([
      expect.objectContaining({ accountId: 'b1', kind: 'BALANCE', accountValueBase: '900', cashBase: '900', netDepositsBase: '0', dailyChangeBase: null }),
    ]);
    expect(answer).toMatchObject({
      asOfDate: '2026-03-10',
      baseCurrency: 'PLN',
      balanceAssetsBase: '1000',
      balanceLiabilitiesBase: '100',
      netFinancialWorthBase: '2346',
      dailyChangeBase: '8',
      dailyChangePercent: '0.56',
      valuationQuality: 'COMPLETE',
      missingMarketData: [],
      inactiveAccounts: [],
      marketInstrumentIdentities: [{ kind: 'PAPER', ticker: 'AAPL', exchangeCode: 'NASDAQ', currency: 'USD' }],
      historyProvisionalMarketData: [],
    });
    // Cash counts the bank's 900 as well: 1986 of 1446 is 137.34 %.
    expect(answer.assetAllocation).toEqual([
      { assetClassId: 'k1', name: 'Cash', valueBase: '1986', portfolioPercent: '137.34', targetPercent: '10', targetValueBase: '144.6', differenceFromTargetBase: '1841.4' },
      { assetClassId: 'k2', name: 'Stocks', valueBase: '360', portfolioPercent: '24.9', targetPercent: '90', targetValueBase: '1301.4', differenceFromTargetBase: '-941.4' },
    ]);
    // The estimated day makes it and every later point unreliable; today's value 1446 ends the index.
    expect(answer.chart.map((p: any) => [p.date, p.valuationQuality, p.riskMetricsReliable, p.accountValueBase, p.netDepositsBase, p.profitLossBase])).toEqual([
      ['2026-03-08', 'COMPLETE', true, '1400', '1400', '0'],
      ['2026-03-09', 'ESTIMATED', false, '1430', '1400', '30'],
    ]);
    expect(Number(answer.currentPerformanceIndex)).toBeCloseTo(1446 / 1400, 12);
  });

  it('reports unvalued positions and balance currencies without a rate', () => {
    const document = fixture();
    document.balanceSnapshots.push({ id: 's3', accountId: 'b1', positionId: 'savings', effectiveDate: '2026-03-02', currency: 'EUR', amount: '50', amountBase: '215' });
    document.accounts[1].supportedCurrencies = ['PLN', 'EUR'];
    const answer = summaryResponse(document, {}, '2026-03-10', { now: NOW, realNow: NOW });
    expect(answer.valuationQuality).toBe('INCOMPLETE');
    expect(answer.missingMarketData).toEqual([
      expect.objectContaining({ instrumentId: null, accountId: 'b1', currency: 'EUR', reason: 'UNAVAILABLE', quality: 'UNAVAILABLE' }),
      {
        instrumentId: 'NASDAQ:AAPL:USD',
        instrumentName: 'Apple',
        instrumentTicker: 'AAPL',
        exchangeCode: 'NASDAQ',
        currency: 'USD',
        accountId: 'a1',
        accountName: 'Broker',
        observedAt: null,
        reason: 'UNAVAILABLE',
        quality: 'UNAVAILABLE',
      },
      {
        instrumentId: null,
        instrumentName: 'PLN/EUR',
        instrumentTicker: null,
        exchangeCode: null,
        currency: 'EUR',
        accountId: null,
        accountName: null,
        observedAt: '2026-03-10',
        reason: 'FX_UNAVAILABLE',
        quality: 'INCOMPLETE',
      },
    ]);
    expect(answer.total).toMatchObject({ accountValueBase: '1086', dailyChangeBase: null, dailyChangePercent: null });
  });

  it('has an empty chart and the index 1 without valuations', () => {
    const document = { ...fixture(), valuations: [] };
    const answer = summaryResponse(document, { 'NASDAQ:AAPL:USD': quote }, '2026-03-10', { now: NOW, realNow: NOW });
    expect(answer.chart).toEqual([]);
    expect(answer.currentPerformanceIndex).toBe('1');
  });
});

describe('GET /dashboard/summary?eod=true', () => {
  it('values the end of yesterday from stored data and leaves out what happened today', async () => {
    const document = fixture();
    document.transactions.push(tx('d3', 'DEPOSIT', '2026-03-10', 'PLN', '500', '1'));
    document.marketPrices = [
      { instrumentId: 'NASDAQ:AAPL:USD', effectiveDate: '2026-03-09', sourceEffectiveDate: '2026-03-09', price: '44', currency: 'USD', source: 'YAHOO', quality: 'VERIFIED' },
    ];
    delete document.updatedAt;
    delete document.workspace;
    const vault = await createTestVault({ document, now: NOW, routes: summaryRoutes });
    const answer = await vault.call('GET', '/dashboard/summary?eod=true');
    // 2 × 44 × 4 = 352 of positions; cash 1086 as before the deposit of today.
    expect(answer).toMatchObject({ asOfDate: '2026-03-09', total: { netDepositsBase: '1400', openPositionsBase: '352', accountValueBase: '1438' } });
    expect(vault.publicCalls.filter((call) => call.includes('/quote'))).toEqual([]);
  });
});
