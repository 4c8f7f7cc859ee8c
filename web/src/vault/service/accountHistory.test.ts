import { describe, expect, it } from 'vitest';
import { summaryRoutes } from '../routes/summary.ts';
import { createTestVault } from './testing.ts';

// The vault's clock stands at 2026-03-10 12:00 UTC (Warsaw): the end-of-day date is 2026-03-09.
const tx = (id: string, accountId: string, type: string, day: string, cashAmount: string, extra: Record<string, unknown> = {}) => ({
  id,
  accountId,
  type,
  occurredAt: `${day}T10:00:00.000Z`,
  createdAt: `${day}T10:00:00.000Z`,
  currency: 'PLN',
  cashAmount,
  fxRateToBase: '1',
  tradeFxRate: '1',
  commission: null,
  ...extra,
});

const valuation = (accountId: string, date: string, value: string, extra: Record<string, unknown> = {}) => ({
  accountId,
  date,
  accountValueBase: value,
  positionsValueBase: '0',
  cashValueBase: value,
  instrumentValues: {},
  assetClassValues: { Cash: value },
  cashCurrencyAmounts: { PLN: value },
  valuationQuality: 'COMPLETE',
  estimatedInstrumentIds: [],
  missingInstrumentIds: [],
  missingFxCurrencies: [],
  provisionalInstrumentIds: [],
  provisionalFxCurrencies: [],
  ...extra,
});

const document = {
  portfolios: [{ id: 'p1', name: 'Main' }],
  accounts: [
    { id: 'a1', name: 'Broker', kind: 'INVESTMENT', portfolioId: 'p1', includeInFire: true, supportedCurrencies: ['PLN', 'USD'] },
    { id: 'a2', name: 'Pension', kind: 'INVESTMENT', portfolioId: 'p1', includeInFire: false, supportedCurrencies: ['EUR'] },
    { id: 'b1', name: 'Bank', kind: 'BALANCE', balanceType: 'BANK', balanceEffect: 'ASSET', supportedCurrencies: ['PLN'] },
  ],
  balancePositions: [
    { id: 'pos1', accountId: 'b1', name: 'Savings', effect: 'ASSET' },
    { id: 'pos2', accountId: 'b1', name: 'Card', effect: 'LIABILITY' },
  ],
  balanceSnapshots: [
    { id: 's1', accountId: 'b1', positionId: 'pos1', effectiveDate: '2026-03-01', currency: 'PLN', amount: '1000', amountBase: '1000' },
    { id: 's2', accountId: 'b1', positionId: 'pos2', effectiveDate: '2026-03-03', currency: 'PLN', amount: '300', amountBase: '300' },
    { id: 's3', accountId: 'b1', positionId: 'pos1', effectiveDate: '2026-03-05', currency: 'PLN', amount: '1200', amountBase: '1200' },
  ],
  transactions: [
    tx('d1', 'a1', 'DEPOSIT', '2026-03-07', '1000'),
    tx('d2', 'a2', 'DEPOSIT', '2026-03-07', '500', { currency: 'EUR', fxRateToBase: '4' }),
    tx('b1', 'a1', 'BUY', '2026-03-08', '-401', {
      exchangeCode: 'NASDAQ',
      ticker: 'AAPL',
      instrumentCurrency: 'USD',
      instrumentName: 'Apple',
      quantity: '1',
      unitPrice: '100',
      commission: '0.25',
      tradeFxRate: '4',
      currency: 'PLN',
    }),
    tx('v1', 'a1', 'DIVIDEND', '2026-03-09', '12.5'),
    // Dated on the vault's today: not part of the history yet.
    tx('d3', 'a1', 'DEPOSIT', '2026-03-10', '50'),
  ],
  valuations: [
    valuation('a1', '2026-03-07', '1000'),
    valuation('a2', '2026-03-07', '2000'),
    valuation('a1', '2026-03-08', '1010', { valuationQuality: 'ESTIMATED', estimatedInstrumentIds: ['NASDAQ:AAPL:USD'] }),
    valuation('a2', '2026-03-08', '2010', { missingFxCurrencies: ['EUR'], valuationQuality: 'INCOMPLETE' }),
    valuation('a1', '2026-03-09', '1030', { missingInstrumentIds: ['NYSE:GONE:USD'] }),
    valuation('a2', '2026-03-09', '1990'),
  ],
  marketPrices: [
    { instrumentId: 'NASDAQ:AAPL:USD', effectiveDate: '2026-03-08', sourceEffectiveDate: '2026-03-08', price: '100', currency: 'USD', source: 'YAHOO', quality: 'VERIFIED', fetchedAt: '2026-03-09T01:00:00Z' },
    { instrumentId: 'NASDAQ:AAPL:USD', effectiveDate: '2026-03-09', sourceEffectiveDate: '2026-03-08', price: '100', currency: 'USD', source: 'SOMEWHERE', quality: 'MARKET_CLOSED' },
  ],
  exchangeRates: [{ baseCurrency: 'PLN', quoteCurrency: 'USD', effectiveDate: '2026-03-08', rate: '4', source: 'NBP', quality: 'VERIFIED' }],
  listingLifecycles: { 'NASDAQ:AAPL:USD': { status: 'ACTIVE', lastTradingDate: null } },
  history: { state: 'READY', invalidatedFrom: null, scheduledFor: null, startedAt: null },
};

const vaultWith = (extra: Record<string, unknown> = {}) => createTestVault({ document: { ...document, ...extra }, routes: summaryRoutes });

describe('GET /account-history', () => {
  it('refuses more than 100 ids and ids that are not investment accounts', async () => {
    const vault = await vaultWith();
    const many = Array.from({ length: 101 }, () => 'a1').join(',');
    await expect(vault.call('GET', `/account-history?accountIds=${many}`)).rejects.toThrow('Invalid account scope.');
    await expect(vault.call('GET', '/account-history?accountIds=a1,b1')).rejects.toThrow('Invalid account scope.');
    await expect(vault.call('GET', '/account-history?accountIds=a1,a2')).resolves.toMatchObject({ hasTransactions: true });
  });

  it('sums the valuations of the scope per day with metrics, flow columns and diagnostics', async () => {
    const vault = await vaultWith();
    const answer = await vault.call('GET', '/account-history?details=true');
    expect(answer.rows.map((r: any) => [r.date, r.accountValueBase, r.valuationQuality, r.riskMetricsReliable, r.netDepositsBase, r.profitLossBase])).toEqual([
      ['2026-03-07', '3000', 'COMPLETE', true, '3000', '0'],
      ['2026-03-08', '3020', 'INCOMPLETE', false, '3000', '20'],
      ['2026-03-09', '3020', 'COMPLETE', true, '3000', '20'],
    ]);
    // Deposits of 1000 and 500 EUR at 4 on the first day; the purchase's commission 0.25 USD at 4; the dividend on the 9th.
    expect(answer.rows[0]).toMatchObject({ contributionsBase: '3000', dividendsBase: '0', assetClassValues: { Cash: '3000' }, cashCurrencyAmounts: { PLN: '3000' } });
    expect(answer.rows[1]).toMatchObject({ contributionsBase: '0', commissionsBase: '1' });
    expect(answer.rows[2]).toMatchObject({ dividendsBase: '12.5', mwrStartDate: '2026-03-07', twrStartDate: '2026-03-07' });
    expect(Number(answer.rows[2].performanceIndex)).toBeCloseTo(3020 / 3000, 12);
    expect(answer.diagnostics).toEqual({
      version: 1,
      state: 'READY',
      valuationCount: 6,
      dayCount: 3,
      emptyReason: 'NOT_EMPTY',
      quality: { COMPLETE: 4, ESTIMATED: 1, PROVISIONAL: 0, INCOMPLETE: 1, UNKNOWN: 0 },
      observations: { missingPrices: 1, missingFx: 1, estimatedPrices: 1, provisionalPrices: 0, provisionalFx: 0 },
      hidden: { dailyNoPrevious: 1, dailyUnreliable: 2, dailyInvalidNumbers: 0, xirrUnreliable: 1, drawdownUnreliable: 1, xirrNoSolution: 0 },
    });
    expect(answer.cashCurrencies).toEqual(['PLN', 'USD', 'EUR']);
    expect(answer.accounts[0]).toEqual({ id: 'a1', name: 'Broker', kind: 'INVESTMENT', balanceType: null, balanceEffect: null, portfolioId: 'p1', portfolio: { name: 'Main' } });
    expect(answer.recalculation).toMatchObject({ state: 'READY', affectedFrom: null, targetDate: '2026-03-09' });
    const broker = answer.accountHistories.find((h: any) => h.id === 'a1');
    expect(broker.rows.map((r: any) => [r.date, r.netDepositsBase, r.valuationQuality])).toEqual([
      ['2026-03-07', '1000', 'COMPLETE'],
      ['2026-03-08', '1000', 'ESTIMATED'],
      ['2026-03-09', '1000', 'COMPLETE'],
    ]);
  });

  it('narrows the scope to FIRE accounts or one account and explains an empty history', async () => {
    const vault = await vaultWith();
    const fire = await vault.call('GET', '/account-history?fireOnly=true');
    expect(fire.rows.map((r: any) => r.accountValueBase)).toEqual(['1000', '1010', '1030']);
    expect((await vault.call('GET', '/account-history?accountId=missing')).diagnostics.emptyReason).toBe('NO_ACCOUNTS_IN_SCOPE');

    const bare = await vaultWith({ valuations: [] });
    expect((await bare.call('GET', '/account-history')).diagnostics).toMatchObject({ emptyReason: 'NO_VALUATIONS', dayCount: 0 });
    const empty = await vaultWith({ valuations: [], transactions: [] });
    expect((await empty.call('GET', '/account-history')).diagnostics.emptyReason).toBe('NO_TRANSACTIONS_OR_VALUATIONS');
  });

  it('answers the dated balances of a balance account up to today', async () => {
    const vault = await vaultWith();
    const answer = await vault.call('GET', '/account-history?accountId=b1');
    expect(answer.rows).toEqual([
      { date: '2026-03-01', assetClassValues: { Cash: '1000' }, cashCurrencyAmounts: { PLN: '1000' }, accountValueBase: '1000', netDepositsBase: '0', xirr: null, profitLossBase: '0', drawdownPercent: '0' },
      { date: '2026-03-03', assetClassValues: { Cash: '1000', Liabilities: '-300' }, cashCurrencyAmounts: { PLN: '700' }, accountValueBase: '700', netDepositsBase: '0', xirr: null, profitLossBase: '0', drawdownPercent: '0' },
      { date: '2026-03-05', assetClassValues: { Cash: '1200', Liabilities: '-300' }, cashCurrencyAmounts: { PLN: '900' }, accountValueBase: '900', netDepositsBase: '0', xirr: null, profitLossBase: '0', drawdownPercent: '0' },
      { date: '2026-03-10', assetClassValues: { Cash: '1200', Liabilities: '-300' }, cashCurrencyAmounts: { PLN: '900' }, accountValueBase: '900', netDepositsBase: '0', xirr: null, profitLossBase: '0', drawdownPercent: '0' },
    ]);
    expect(answer).toMatchObject({ assetClasses: ['Cash', 'Liabilities'], recalculation: { state: 'READY', targetDate: '2026-03-10' } });
    expect(answer.diagnostics).toBeUndefined();
  });

  it('lists listings, stored prices, rates and unresolved issues in the market diagnostics', async () => {
    // A usable price is a positive stored number, a carried-forward one included; a zero is none.
    const zero = { instrumentId: 'NASDAQ:AAPL:USD', effectiveDate: '2026-03-06', sourceEffectiveDate: '2026-03-06', price: '0', currency: 'USD', source: 'YAHOO', quality: 'VERIFIED' };
    const vault = await vaultWith({ marketPrices: [...document.marketPrices, zero] });
    const { market } = (await vault.call('GET', '/account-history?diagnostics=market')).diagnostics;
    expect(market.listings).toEqual([
      {
        exchange: 'NASDAQ',
        ticker: 'AAPL',
        currency: 'USD',
        lifecycle: { status: 'ACTIVE', firstTradingDate: null, lastTradingDate: null, suspendedAt: null, delistedAt: null },
        quoteHistory: [
          { date: '2026-03-06', sourceDate: '2026-03-06', source: 'YAHOO', quality: 'VERIFIED', hasUsablePrice: false, fetchedAt: null },
          { date: '2026-03-08', sourceDate: '2026-03-08', source: 'YAHOO', quality: 'VERIFIED', hasUsablePrice: true, fetchedAt: '2026-03-09T01:00:00.000Z' },
          { date: '2026-03-09', sourceDate: '2026-03-08', source: 'UNKNOWN', quality: 'MARKET_CLOSED', hasUsablePrice: true, fetchedAt: null },
        ],
        latestQuote: null,
        persistedValuationIssues: [{ date: '2026-03-08', reason: 'ESTIMATED_PRICE' }],
      },
    ]);
    expect(market.valuationDays).toEqual([
      { date: '2026-03-07', quality: 'COMPLETE' },
      { date: '2026-03-08', quality: 'INCOMPLETE' },
      { date: '2026-03-09', quality: 'COMPLETE' },
    ]);
    expect(market.fx.map((pair: any) => [pair.base, pair.quote, pair.observations.length])).toEqual([
      ['PLN', 'EUR', 0],
      ['PLN', 'USD', 1],
    ]);
    expect(market.persistedFxIssues).toEqual([{ date: '2026-03-08', currency: 'EUR', reason: 'MISSING_FX' }]);
    expect(market.unresolvedListingIssues).toEqual([{ instrumentId: 'NYSE:GONE:USD', date: '2026-03-09', reason: 'MISSING_PRICE' }]);
  });
});
