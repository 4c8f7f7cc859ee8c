import { describe, expect, it } from 'vitest';
import type { Rec } from '../document.ts';
import { dailyChange, papersResponse } from './papers.ts';
import { createTestVault } from './testing.ts';

// Tuesday 2026-03-10, 12:00 UTC (13:00 in Warsaw): before the New York open.
const NOW = Date.parse('2026-03-10T12:00:00.000Z');
const CREATED = '2026-01-02T08:00:00.000Z';
const ABC = 'NASDAQ:ABC:USD';

const account = (id: string, name: string, portfolioId: string, currencies: string[], extra: Rec = {}) => ({
  id, name, portfolioId, kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: currencies, createdAt: CREATED, ...extra,
});

function trade(id: string, accountId: string, type: 'BUY' | 'SELL', day: string, instrument: [string, string, string], quantity: string, unitPrice: string, commission: string, fxRateToBase: string, extra: Rec = {}): Rec {
  const [exchangeCode, ticker, currency] = instrument;
  const gross = Number(quantity) * Number(unitPrice);
  const cash = type === 'BUY' ? -(gross + Number(commission)) : gross - Number(commission);
  return {
    id, accountId, type, occurredAt: `${day}T10:00:00.000Z`, createdAt: `${day}T10:00:00.000Z`, currency, instrumentCurrency: currency,
    exchangeCode, ticker, instrumentName: `${ticker} Inc.`, assetClass: 'Stocks', quantity, unitPrice, commission, tradeFxRate: '1',
    cashAmount: String(cash), fxRateToBase, comment: null, ...extra,
  };
}

const deposit = (id: string, accountId: string, day: string, currency: string, amount: string, fxRateToBase = '1') => ({
  id, accountId, type: 'DEPOSIT', occurredAt: `${day}T08:00:00.000Z`, createdAt: `${day}T08:00:00.000Z`, currency, amount, cashAmount: amount, fxRateToBase,
});

const rate = (quoteCurrency: string, effectiveDate: string, value: string, extra: Rec = {}) => ({
  baseCurrency: 'PLN', quoteCurrency, effectiveDate, rate: value, source: 'NBP', sourceEffectiveDate: effectiveDate,
  baseSourceEffectiveDate: effectiveDate, quoteSourceEffectiveDate: effectiveDate, quality: 'VERIFIED', licenseClass: 'PUBLIC', fetchedAt: `${effectiveDate}T12:00:00.000Z`, ...extra,
});

const price = (instrumentId: string, effectiveDate: string, value: string) => {
  const [exchangeCode, ticker, currency] = instrumentId.split(':');
  return { instrumentId, exchangeCode, ticker, effectiveDate, price: value, currency, source: 'EOD', sourceEffectiveDate: effectiveDate, quality: 'VERIFIED', licenseClass: 'PUBLIC', fetchedAt: `${effectiveDate}T22:00:00.000Z` };
};

// Two purchases of ABC at different FX rates:
//   b1: 10 × 100 USD + 1 commission = 1001 USD at 4.00 → 4004 PLN
//   b2:  5 × 120 USD + 2 commission =  602 USD at 4.20 → 2528.40 PLN
// The position: 15 units costing 6532.40 PLN (1603 USD), average FX 6532.4 / 1603.
function ledger(): Rec {
  return {
    portfolios: [
      { id: 'p1', name: 'Main', createdAt: CREATED },
      { id: 'p2', name: 'Retirement', createdAt: CREATED },
    ],
    accounts: [account('a1', 'Broker', 'p1', ['USD', 'PLN', 'GBP']), account('a2', 'IKE', 'p2', ['PLN'], { investmentAccountType: 'IKE' })],
    transactions: [
      deposit('d1', 'a1', '2026-01-05', 'USD', '2000', '3.95'),
      deposit('d2', 'a2', '2026-01-05', 'PLN', '1000'),
      deposit('d3', 'a1', '2026-01-06', 'GBP', '50', '5'),
      trade('b1', 'a1', 'BUY', '2026-01-10', ['NASDAQ', 'ABC', 'USD'], '10', '100', '1', '4'),
      trade('b2', 'a1', 'BUY', '2026-02-10', ['NASDAQ', 'ABC', 'USD'], '5', '120', '2', '4.2'),
    ],
    exchangeRates: [rate('USD', '2026-01-08', '4'), rate('USD', '2026-02-09', '4.2'), rate('USD', '2026-03-06', '3.95'), rate('USD', '2026-03-09', '3.9')],
    marketPrices: [price(ABC, '2026-01-09', '99'), price(ABC, '2026-02-10', '118'), price(ABC, '2026-03-09', '128')],
  };
}

const liveQuote = (value: string, extra: Rec = {}) => ({
  price: value, currency: 'USD', observationKind: 'MQL', currentForMarketDay: true, effectiveDate: '2026-03-10', effectiveAt: '2026-03-10T11:30:00.000Z',
  sourceTimeKnown: true, source: 'MQL', quality: 'DELAYED', fallbackReason: null, fetchedAt: '2026-03-10T11:31:00.000Z',
  previousClosePrice: '128', previousCloseDate: '2026-03-09', ...extra,
});

/** Public answers: quotes from the table, stored rates never re-fetched, demands accepted, the change feed empty. */
function market(quotes: Record<string, Rec>, extra: (path: string) => unknown = () => undefined) {
  return (path: string) => {
    const url = new URL(path, 'https://test.invalid');
    const answer = extra(path);
    if (answer !== undefined) return answer;
    if (url.pathname === '/market-reference/quote') {
      const quote = quotes[`${url.searchParams.get('exchangeCode')}:${url.searchParams.get('ticker')}:${url.searchParams.get('currency')}`];
      return quote ?? { status: 404, body: { error: { code: 'NOT_FOUND', message: 'No quote.' } } };
    }
    if (url.pathname === '/market-reference/fx') return { points: [] };
    if (url.pathname === '/market-reference/changes') return { changes: [], nextCursor: '0', hasMore: false };
    return { status: 204 };
  };
}

const num = (value: unknown) => Number(value);

describe('papers', () => {
  it('values a position bought twice at different FX rates, and its cash balances', async () => {
    const vault = await createTestVault({ document: ledger(), now: NOW, publicRequest: market({ [ABC]: liveQuote('130') }) });
    const answer = await vault.call('GET', '/papers');
    expect(answer.baseCurrency).toBe('PLN');
    expect(answer.localRevision).toMatch(/^[0-9a-f]{8}$/);

    const paper = answer.rows.find((row: Rec) => row.kind === 'PAPER');
    expect(paper).toMatchObject({
      instrumentId: ABC, accountId: 'a1', account: 'Broker', portfolioId: 'p1', portfolio: 'Main', ticker: 'ABC', exchangeCode: 'NASDAQ',
      instrumentCategory: 'STANDARD', name: 'ABC Inc.', assetClass: 'Stocks', currency: 'USD', cashAmount: null, quantity: '15',
      currentPrice: '130', currentFxRate: '3.9', fxQuality: 'VERIFIED', fxSourceEffectiveDate: '2026-03-09', valuationMethod: 'MARKET',
      listingStatus: 'UNKNOWN', valuationQuality: 'DELAYED', marketDataSource: 'MQL', marketEffectiveAt: '2026-03-10T11:30:00.000Z',
      fallbackReason: null, priceDate: '2026-03-10', customValuationDate: null, isin: null,
    });
    // Cost 6532.40 PLN; average price 1603 / 15 USD; average FX 6532.4 / 1603.
    expect(num(paper.costBase)).toBeCloseTo(6532.4, 9);
    expect(num(paper.averagePurchasePrice)).toBeCloseTo(1603 / 15, 9);
    expect(num(paper.averagePurchaseFx)).toBeCloseTo(6532.4 / 1603, 12);
    // Value 15 × 130 × 3.9 = 7605; profit 1072.60 = 16.4197… % of cost.
    expect(num(paper.currentValueBase)).toBeCloseTo(7605, 9);
    expect(num(paper.profitLossBase)).toBeCloseTo(1072.6, 9);
    expect(num(paper.profitLossPercent)).toBeCloseTo((1072.6 / 6532.4) * 100, 9);
    expect(paper.profitLossBasePercent).toBe(paper.profitLossPercent);
    // Against the previous close of 128: +2 USD = 1.5625 %, × 15 × 3.9 = 117 PLN.
    expect(num(paper.dailyChangePercent)).toBeCloseTo(1.5625, 12);
    expect(num(paper.dailyChangeBase)).toBeCloseTo(117, 9);

    const cash = answer.rows.filter((row: Rec) => row.kind === 'CASH');
    // Cash rows come first, by account name then currency order of first use: USD 2000 − 1001 − 602 = 397.
    expect(answer.rows.indexOf(paper)).toBe(answer.rows.length - 1);
    expect(cash.map((row: Rec) => [row.account, row.currency, row.cashAmount, row.currentFxRate, row.fxQuality, row.valuationMethod])).toEqual([
      ['Broker', 'USD', '397', '3.9', 'VERIFIED', 'MARKET'],
      ['Broker', 'GBP', '50', null, 'UNAVAILABLE', 'UNAVAILABLE'],
      ['IKE', 'PLN', '1000', '1', 'VERIFIED', 'MARKET'],
    ]);
    expect(num(cash[0].currentValueBase)).toBeCloseTo(1548.3, 9);
    // A currency without any rate has no value.
    expect(cash[1]).toMatchObject({ currentValueBase: null, valuationQuality: 'UNAVAILABLE', fxSourceEffectiveDate: null, name: 'Cash', assetClass: 'Cash', instrumentId: null });
  });

  it('keeps the rows of the requested portfolio or account', async () => {
    const vault = await createTestVault({ document: ledger(), now: NOW, publicRequest: market({ [ABC]: liveQuote('130') }) });
    const byPortfolio = await vault.call('GET', '/papers?portfolioId=p2');
    expect(byPortfolio.rows.map((row: Rec) => [row.kind, row.accountId])).toEqual([['CASH', 'a2']]);
    const byAccount = await vault.call('GET', '/papers?accountId=a1');
    expect(byAccount.rows.map((row: Rec) => row.currency)).toEqual(['USD', 'GBP', 'USD']);
    expect((await vault.call('GET', '/papers?accountId=a1&portfolioId=p2')).rows).toEqual([]);
  });

  it('lists a delisted position without a value and refuses its details', async () => {
    const document = ledger();
    document.listingLifecycles = { [ABC]: { status: 'DELISTED', lastTradingDate: '2026-03-02' } };
    const vault = await createTestVault({ document, now: NOW, publicRequest: market({ [ABC]: liveQuote('130') }) });
    const paper = (await vault.call('GET', '/papers')).rows.find((row: Rec) => row.kind === 'PAPER');
    expect(paper).toMatchObject({
      valuationMethod: 'UNAVAILABLE', valuationQuality: 'UNAVAILABLE', listingStatus: 'DELISTED', fallbackReason: 'CONFIRMED_DELISTING',
      marketDataSource: 'UNAVAILABLE', fxQuality: 'UNAVAILABLE', currentPrice: null, currentValueBase: null, dailyChangePercent: null,
      profitLossBase: null, profitLossPercent: null, marketEffectiveAt: null, marketReceivedAt: null, fxSourceEffectiveDate: null,
    });
    await expect(vault.call('GET', `/papers/${encodeURIComponent(ABC)}/details`)).rejects.toThrow('POSITION_VALUATION_NOT_FOUND');
  });

  it('fails every position read on inconsistent sale allocations', async () => {
    const document = ledger();
    document.transactions.push(trade('s1', 'a1', 'SELL', '2026-03-02', ['NASDAQ', 'ABC', 'USD'], '3', '125', '1', '3.95', { saleAllocations: [{ purchaseTransactionId: 'missing', quantity: '3' }] }));
    const vault = await createTestVault({ document, now: NOW, publicRequest: market({ [ABC]: liveQuote('130') }) });
    const stored = await vault.read();
    expect(() => papersResponse(stored, '/papers', {}, '2026-03-10')).toThrow('TRANSACTION_COST_ALLOCATION_INVALID');
    await expect(vault.call('GET', '/papers')).rejects.toThrow('TRANSACTION_COST_ALLOCATION_INVALID');
    await expect(vault.call('GET', '/instruments/held')).rejects.toThrow('TRANSACTION_COST_ALLOCATION_INVALID');
  });
});

describe('papers read model', () => {
  it('gives a position that cost nothing in the base currency its price paid per unit', () => {
    const document: Rec = { ...ledger(), workspace: { baseCurrency: 'PLN', timezone: 'Europe/Warsaw' } };
    // Bonus units booked at their market price with no cash paid.
    document.transactions = [trade('g1', 'a1', 'BUY', '2026-01-10', ['NASDAQ', 'ABC', 'USD'], '4', '90', '0', '4', { cashAmount: '0' })];
    const [row] = papersResponse(document, '/papers', { [ABC]: { ...liveQuote('130'), currentFxRate: '4', fxQuality: 'VERIFIED' } }, '2026-03-10', { now: NOW }).rows.filter((r) => r.kind === 'PAPER');
    expect(row).toMatchObject({ costBase: '0', averagePurchaseFx: '0', averagePurchasePrice: '90', currentValueBase: '2080', profitLossPercent: null });
  });
});

describe('FX quality of a frozen read-only vault', () => {
  // The last USD rate is Friday's; the vault was sealed on Sunday or on Monday.
  async function frozenAt(snapshot: string, realNow: number) {
    const document = ledger();
    document.exchangeRates = [rate('USD', '2026-03-05', '3.97'), rate('USD', '2026-03-06', '3.95')];
    document.currentQuotes = { [ABC]: liveQuote('130', { observationKind: 'EOD', effectiveDate: '2026-03-06', effectiveAt: '2026-03-06T21:00:00.000Z' }) };
    document.syncSnapshotAsOf = snapshot;
    const vault = await createTestVault({ document, now: realNow });
    vault.store.setVaultReadOnly(vault.workspaceId, true);
    const rows: Rec[] = (await vault.call('GET', '/papers')).rows;
    expect(vault.publicCalls).toEqual([]);
    return {
      cash: rows.find((row) => row.kind === 'CASH' && row.currency === 'USD') as Rec,
      paper: rows.find((row) => row.kind === 'PAPER') as Rec,
    };
  }
  // The real clock is pinned weeks after the snapshot, so the FX date rule (which moves only the real today) stays out of it.
  const LATER = Date.parse('2026-03-27T12:00:00.000Z');

  it.each([
    ['Sunday', 'MARKET_CLOSED', '2026-03-08T10:00:00.000Z'],
    ['Monday', 'STALE_FX', '2026-03-09T10:00:00.000Z'],
  ])('grades Friday’s rate on %s as %s', async (_day, quality, snapshot) => {
    const { cash, paper } = await frozenAt(snapshot, LATER);
    expect(cash).toMatchObject({ currentFxRate: '3.95', fxQuality: quality, valuationQuality: quality, fxSourceEffectiveDate: '2026-03-06' });
    expect(paper).toMatchObject({ currentFxRate: '3.95', fxQuality: quality, priceDate: '2026-03-06' });
  });

  it('moves a rate asked for the real today to the day before', async () => {
    // Real today is the snapshot's Monday: its rate is taken for Sunday, which Friday's rate serves.
    const { cash } = await frozenAt('2026-03-09T10:00:00.000Z', Date.parse('2026-03-09T15:00:00.000Z'));
    expect(cash.fxQuality).toBe('MARKET_CLOSED');
  });
});

describe('daily change', () => {
  const document = { workspace: { timezone: 'Europe/Warsaw' }, transactions: ledger().transactions, marketPrices: [price(ABC, '2026-03-05', '120'), price(ABC, '2026-03-06', '125')] };
  it.each([
    ['an EOD quote of the current session', { observationKind: 'EOD', effectiveDate: '2026-03-09', currentForMarketDay: true }, 0, 0],
    ['an EOD quote of an older session', { observationKind: 'EOD', effectiveDate: '2026-03-06', currentForMarketDay: true }, null, null],
    ['an EOD quote not current for its market day', { observationKind: 'EOD', effectiveDate: '2026-03-09', currentForMarketDay: false }, null, null],
    ['a previous close after the latest stored price', { previousClosePrice: '128', previousCloseDate: '2026-03-09' }, 2, 1.5625],
    ['a previous close older than the latest stored price', { previousClosePrice: '110', previousCloseDate: '2026-03-05' }, 5, 4],
    ['no previous close', { previousClosePrice: null, previousCloseDate: null }, 5, 4],
    ['a current previous close of zero', { previousClosePrice: '0', previousCloseDate: '2026-03-09' }, null, null],
    ['an observation without a time', { effectiveAt: null }, null, null],
    ['no price', { price: null }, null, null],
  ])('%s', (_case, fields, change, percent) => {
    const result = dailyChange(document, ABC, 'usd', liveQuote('130', fields), NOW);
    if (change === null) expect(result).toEqual({ dailyChange: null, dailyChangePercent: null });
    else {
      expect(result.dailyChange).toBeCloseTo(change, 12);
      expect(result.dailyChangePercent).toBeCloseTo(percent as number, 12);
    }
  });

  it('uses no reference without a stored price of the same currency', () => {
    const other = { ...document, marketPrices: [{ ...price(ABC, '2026-03-06', '125'), currency: 'EUR' }] };
    expect(dailyChange(other, ABC, 'USD', liveQuote('130', { previousClosePrice: null }), NOW)).toEqual({ dailyChange: null, dailyChangePercent: null });
  });
});

describe('position details', () => {
  it('splits each lot’s result into price, FX and fee effects', async () => {
    const vault = await createTestVault({ document: ledger(), now: NOW, publicRequest: market({ [ABC]: liveQuote('130') }) });
    const details = await vault.call('GET', `/papers/${encodeURIComponent(ABC)}/details`);
    expect(details).toMatchObject({ baseCurrency: 'PLN', currency: 'USD', ticker: 'ABC', exchangeCode: 'NASDAQ', name: 'ABC Inc.', currentPrice: '130', currentFxRate: '3.9', isin: null });
    expect(details.purchases).toEqual([
      { date: '2026-01-10', quantity: '10', price: '100' },
      { date: '2026-02-10', quantity: '5', price: '120' },
    ]);
    const figures = (lot: Rec) => ['purchaseFx', 'investmentBase', 'currentValueBase', 'fxEffectBase', 'feeEffectBase', 'priceEffectBase', 'totalProfitBase'].map((k) => num(lot[k]));
    // b1: value 10 × 130 × 3.9 = 5070; FX 10 × 130 × (3.9 − 4) = −130; fee −1 × 4 = −4; price 10 × 30 × 4 = 1200.
    // b2: value 2535; FX 5 × 130 × (3.9 − 4.2) = −195; fee −2 × 4.2 = −8.4; price 5 × 10 × 4.2 = 210.
    const expected = [
      [4, 4004, 5070, -130, -4, 1200, 1066],
      [4.2, 2528.4, 2535, -195, -8.4, 210, 6.6],
    ];
    details.lots.forEach((lot: Rec, i: number) => figures(lot).forEach((value, k) => expect(value).toBeCloseTo(expected[i][k], 9)));
    expect(details.lots[0]).toMatchObject({ id: 'b1', accountId: 'a1', date: '2026-01-10', entryDate: '2026-01-10', account: 'Broker', portfolio: 'Main', quantity: '10', purchasePrice: '100', accountCurrency: 'USD', purchasePriceAccount: '100' });
    const sums = details.attribution;
    [['investmentBase', 6532.4], ['currentValueBase', 7605], ['priceEffectBase', 1410], ['fxEffectBase', -325], ['feeEffectBase', -12.4], ['totalProfitBase', 1072.6]].forEach(([k, v]) =>
      expect(num(sums[k as string])).toBeCloseTo(v as number, 9),
    );
    // History on stored prices before today: none before the first lot; 15 × 118 × 4.2 on 10 February; 15 × 128 × 3.9 on 9 March; then today.
    expect(details.history.map((p: Rec) => [p.date, num(p.investmentBase), num(p.currentValueBase)])).toEqual([
      ['2026-02-10', expect.closeTo(6532.4, 9), expect.closeTo(7434, 9)],
      ['2026-03-09', expect.closeTo(6532.4, 9), expect.closeTo(7488, 9)],
      ['2026-03-10', expect.closeTo(6532.4, 9), expect.closeTo(7605, 9)],
    ]);
    expect(details.priceHistory).toEqual([
      { date: '2026-01-09', price: '99' },
      { date: '2026-02-10', price: '118' },
      { date: '2026-03-09', price: '128' },
      { date: '2026-03-10', price: '130' },
    ]);
  });

  it('scales the fee of a partly sold lot and keeps to the requested accounts', async () => {
    const document = ledger();
    document.transactions.push(trade('s1', 'a1', 'SELL', '2026-03-02', ['NASDAQ', 'ABC', 'USD'], '4', '125', '1', '3.95', { saleAllocations: [{ purchaseTransactionId: 'b1', quantity: '4' }] }));
    const vault = await createTestVault({ document, now: NOW, publicRequest: market({ [ABC]: liveQuote('130') }) });
    const details = await vault.call('GET', `/papers/${encodeURIComponent(ABC)}/details?accountIds=${encodeURIComponent(' a1 ,,')}`);
    // 6 of 10 units left: fee −1 × 0.6 × 4 = −2.4; price 6 × 30 × 4 = 720.
    expect(details.lots[0].quantity).toBe('6');
    expect(num(details.lots[0].feeEffectBase)).toBeCloseTo(-2.4, 12);
    expect(num(details.lots[0].priceEffectBase)).toBeCloseTo(720, 9);
    await expect(vault.call('GET', `/papers/${encodeURIComponent(ABC)}/details?accountIds=a2`)).rejects.toThrow('OPEN_POSITION_NOT_FOUND');
    await expect(vault.call('GET', `/papers/${encodeURIComponent('NASDAQ:NONE:USD')}/details`)).rejects.toThrow('INSTRUMENT_NOT_FOUND');
  });
});

describe('instrument edit', () => {
  const FLAT = 'CUSTOM:FLAT:PLN';
  function withCustom(sold = false): Rec {
    const document = ledger();
    document.transactions.push(
      trade('c1', 'a2', 'BUY', '2026-01-15', ['CUSTOM', 'FLAT', 'PLN'], '1', '500', '0', '1'),
      ...(sold ? [trade('c2', 'a2', 'SELL', '2026-02-15', ['CUSTOM', 'FLAT', 'PLN'], '1', '510', '0', '1')] : []),
    );
    document.marketPrices.push({ ...price(FLAT, '2026-03-01', '520'), source: 'CUSTOM_MANUAL' }, { ...price(FLAT, '2026-03-10', '530'), source: 'CUSTOM_MANUAL' });
    return document;
  }

  it('renames an instrument everywhere and invalidates history when its class changes', async () => {
    const vault = await createTestVault({ document: ledger(), now: NOW, publicRequest: market({}) });
    const answer = await vault.call('PATCH', `/instruments/${encodeURIComponent(ABC)}`, { name: '  ABC Holdings ', assetClass: ' Tech ' });
    expect(answer).toEqual({ id: ABC, ticker: 'ABC', exchangeCode: 'NASDAQ', name: 'ABC Holdings', currency: 'USD', assetClass: 'Tech', customValuation: null });
    const stored = await vault.read();
    expect(stored.transactions.filter((tx: Rec) => tx.ticker === 'ABC').map((tx: Rec) => [tx.instrumentName, tx.assetClass])).toEqual([
      ['ABC Holdings', 'Tech'],
      ['ABC Holdings', 'Tech'],
    ]);
    expect(stored.history).toMatchObject({ state: 'PENDING', invalidatedFrom: '2026-01-10' });
    await expect(vault.call('PATCH', `/instruments/${encodeURIComponent(ABC)}`, { name: 'ABC', assetClass: '  ' })).rejects.toThrow('Instrument name and asset class are required.');
    await expect(vault.call('PATCH', '/instruments/held', { name: 'x', assetClass: 'y' })).rejects.toThrow('Instrument not found.');
  });

  it('stores a custom valuation in place of the one of the same day', async () => {
    const vault = await createTestVault({ document: withCustom(), now: NOW, publicRequest: market({}) });
    const answer = await vault.call('PATCH', `/instruments/${encodeURIComponent(FLAT)}`, { name: 'FLAT Inc.', assetClass: 'Stocks', customValuationDate: '2026-03-10T00:00:00.000Z', customValuationPrice: '541.005' });
    expect(answer.customValuation).toEqual({
      instrumentId: FLAT, exchangeCode: 'CUSTOM', ticker: 'FLAT', effectiveDate: '2026-03-10', price: '541.01', currency: 'PLN', source: 'CUSTOM_MANUAL',
      sourceEffectiveDate: '2026-03-10', quality: 'USER_PROVIDED', licenseClass: 'PRIVATE_VAULT', fetchedAt: new Date(NOW).toISOString(),
    });
    const stored = await vault.read();
    expect(stored.marketPrices.filter((p: Rec) => p.instrumentId === FLAT).map((p: Rec) => [p.effectiveDate, p.price])).toEqual([
      ['2026-03-01', '520'],
      ['2026-03-10', '541.01'],
    ]);
    expect(stored.marketPrices.map((p: Rec) => p.instrumentId)).toEqual([FLAT, FLAT, ABC, ABC, ABC]);
    expect(stored.history).toMatchObject({ state: 'PENDING', invalidatedFrom: '2026-03-10' });
  });

  it.each([
    ['dated tomorrow', { customValuationDate: '2026-03-11', customValuationPrice: '500' }, false, 'Enter a positive custom valuation and a valid date that is not in the future.'],
    ['not a date', { customValuationDate: '2026-02-30', customValuationPrice: '500' }, false, 'Enter a positive custom valuation and a valid date that is not in the future.'],
    ['at zero', { customValuationDate: '2026-03-09', customValuationPrice: '0' }, false, 'Enter a positive custom valuation and a valid date that is not in the future.'],
    ['that rounds to zero cents', { customValuationDate: '2026-03-09', customValuationPrice: '0.004' }, false, 'Enter a positive custom valuation and a valid date that is not in the future.'],
    ['on a closed position', { customValuationDate: '2026-03-09', customValuationPrice: '500' }, true, 'A custom valuation can only be added to an open position.'],
  ])('refuses a custom valuation %s and writes nothing', async (_case, body, sold, message) => {
    const vault = await createTestVault({ document: withCustom(sold), now: NOW, publicRequest: market({}) });
    await expect(vault.call('PATCH', `/instruments/${encodeURIComponent(FLAT)}`, { name: 'New name', assetClass: 'Other', ...body })).rejects.toThrow(message);
    const stored = await vault.read();
    expect(stored.transactions.filter((tx: Rec) => tx.ticker === 'FLAT').map((tx: Rec) => tx.instrumentName)).not.toContain('New name');
    expect(stored.marketPrices.filter((p: Rec) => p.instrumentId === FLAT).map((p: Rec) => p.price)).toEqual(['520', '530']);
  });

  it.each([
    ['', [['a1', 'ABC'], ['a2', 'FLAT'], ['a2', 'ABC']]],
    ['?accountId=a1', [['a1', 'ABC']]],
    ['?accountId=a2', [['a2', 'FLAT'], ['a2', 'ABC']]],
    ['?accountId=a2&exchange=custom', [['a2', 'FLAT']]],
    ['?accountId=a1&exchange=CUSTOM', []],
    ['?accountId=nobody', []],
  ])('lists the held entries of the open positions%s with their asset class', async (query, held) => {
    const document = withCustom();
    document.transactions.push(trade('b3', 'a2', 'BUY', '2026-02-20', ['NASDAQ', 'ABC', 'USD'], '1', '125', '0', '4'));
    // A stored class is listed; an instrument without one reads "Other".
    for (const tx of document.transactions) tx.assetClass = tx.ticker === 'ABC' ? 'Akcje' : '';
    const vault = await createTestVault({ document, now: NOW, publicRequest: market({}) });
    const entry = (_account: string, ticker: string) =>
      ticker === 'ABC'
        ? { ticker: 'ABC', name: 'ABC Inc.', currency: 'USD', exchangeCode: 'NASDAQ', assetClass: 'Akcje' }
        : { ticker: 'FLAT', name: 'FLAT Inc.', currency: 'PLN', exchangeCode: 'CUSTOM', assetClass: 'Other' };
    expect(await vault.call('GET', `/instruments/held${query}`)).toEqual(held.map(([account, ticker]) => entry(account, ticker)));
  });
});
