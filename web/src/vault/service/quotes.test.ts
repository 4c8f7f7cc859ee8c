import { describe, expect, it } from 'vitest';
import type { Rec } from '../document.ts';
import { changedQuoteDomains, customQuote, forgetCachedServerQuotes, historicalRatesForDates, privateVaultCurrentQuotes, refreshCurrentQuotes, selectQuote } from './quotes.ts';
import { createTestVault, SERVER_QUOTE } from './testing.ts';

const NOW = Date.parse('2026-03-10T12:00:00.000Z'); // Tuesday; 08:00 in New York, 13:00 in Warsaw
const AAPL = { instrumentId: 'NASDAQ:AAPL:USD', exchangeCode: 'NASDAQ', currency: 'USD' };
const HOUSE = { instrumentId: 'CUSTOM:HOUSE:PLN', exchangeCode: 'CUSTOM', currency: 'PLN' };

const price = (instrumentId: string, effectiveDate: string, value: string, extra: Rec = {}): Rec => ({
  instrumentId,
  effectiveDate,
  sourceEffectiveDate: effectiveDate,
  price: value,
  currency: instrumentId.split(':')[2],
  source: 'YAHOO',
  quality: 'VERIFIED',
  fetchedAt: `${effectiveDate}T22:00:00.000Z`,
  ...extra,
});

const plain = (members: Rec): Rec => ({ workspace: { baseCurrency: 'PLN', timezone: 'Europe/Warsaw' }, marketPrices: [], transactions: [], ...members });

describe('quote selection from stored data', () => {
  const prices = [
    price(AAPL.instrumentId, '2026-03-06', '100'),
    price(AAPL.instrumentId, '2026-03-09', '102'),
    price(AAPL.instrumentId, '2026-03-09', '999', { currency: 'EUR', instrumentId: AAPL.instrumentId, effectiveDate: '2026-03-08', sourceEffectiveDate: '2026-03-09' }),
    price(AAPL.instrumentId, '2026-03-11', '110'),
  ];

  it.each([
    {
      name: "Monday's close is the current session before New York opens",
      doc: { marketPrices: prices },
      expected: { observationKind: 'EOD', price: '102', effectiveDate: '2026-03-09', currentForMarketDay: true, quality: 'VERIFIED', fallbackReason: 'MQL_UNAVAILABLE', fetchedAt: '2026-03-09T22:00:00.000Z', currency: 'USD' },
    },
    {
      name: 'a zero price and a price in another currency are skipped',
      doc: { marketPrices: [price(AAPL.instrumentId, '2026-03-05', '98'), price(AAPL.instrumentId, '2026-03-09', '0'), prices[2]] },
      expected: { observationKind: 'EOD', price: '98', effectiveDate: '2026-03-05', currentForMarketDay: false, quality: 'STALE' },
    },
    {
      name: 'a stored end-of-day quote counts as a later stored price',
      doc: { marketPrices: [prices[0]], currentQuotes: { [AAPL.instrumentId]: { observationKind: 'EOD', price: '103', currency: 'USD', effectiveDate: '2026-03-09', source: 'YAHOO', quality: 'VERIFIED' } } },
      expected: { observationKind: 'EOD', price: '103', effectiveDate: '2026-03-09', currentForMarketDay: true },
    },
    {
      name: 'a stored intraday quote alone is answered as stale',
      doc: { currentQuotes: { [AAPL.instrumentId]: { observationKind: 'MQL', price: '105', currency: 'USD', effectiveDate: '2026-03-09', effectiveAt: '2026-03-09T20:00:00.000Z', fetchedAt: '2026-03-09T20:00:05.000Z', source: 'YAHOO' } } },
      expected: { observationKind: 'MQL', price: '105', quality: 'STALE', currentForMarketDay: false, sourceTimeKnown: true, fetchedAt: '2026-03-09T20:00:05.000Z' },
    },
    {
      name: 'a stored intraday quote loses to a usable close',
      doc: { marketPrices: prices, currentQuotes: { [AAPL.instrumentId]: { observationKind: 'MQL', price: '105', currency: 'USD', effectiveAt: '2026-03-09T20:00:00.000Z' } } },
      expected: { observationKind: 'EOD', price: '102', fallbackReason: 'MQL_UNAVAILABLE' },
    },
  ])('$name', ({ doc, expected }) => {
    expect(selectQuote(plain(doc), AAPL, null, NOW)).toMatchObject({ dailyChange: null, ...expected });
  });

  it('answers a pending quote only when the server said the data is being gathered', () => {
    const pendingError = Object.assign(new Error('Pending'), { details: { availability: 'PENDING' } });
    const pending = selectQuote(plain({}), AAPL, pendingError, NOW);
    expect(pending).toMatchObject({ source: 'PENDING', quality: 'PENDING', fallbackReason: 'MARKET_DATA_PENDING', currency: 'USD', price: null, currentForMarketDay: false });
    // The same members as a quote from stored data, every observation of it empty.
    const stored = selectQuote(plain({ marketPrices: [price(AAPL.instrumentId, '2026-03-09', '102')] }), AAPL, pendingError, NOW);
    expect(Object.keys(pending!).sort()).toEqual(Object.keys(stored!).sort());
    const observed = Object.keys(stored!).filter((key) => !['source', 'quality', 'fallbackReason', 'currency', 'currentForMarketDay'].includes(key));
    expect(observed.filter((key) => pending![key] !== null)).toEqual([]);
    expect(selectQuote(plain({}), AAPL, new Error('down'), NOW)).toBeNull();
  });
});

describe('custom quotes', () => {
  const trade = (id: string, type: string, date: string, unitPrice: string) => ({
    id,
    accountId: 'a1',
    type,
    occurredAt: `${date}T10:00:00.000Z`,
    createdAt: `${date}T10:00:01.000Z`,
    currency: 'PLN',
    quantity: '1',
    unitPrice,
    ticker: 'HOUSE',
    exchangeCode: 'CUSTOM',
    instrumentCurrency: 'PLN',
  });

  it('takes the latest own price with the change to the one before', () => {
    const doc = plain({
      marketPrices: [
        price(HOUSE.instrumentId, '2026-03-01', '200', { source: 'CUSTOM_MANUAL', quality: undefined }),
        price(HOUSE.instrumentId, '2026-03-05', '210', { source: 'CUSTOM_MANUAL', quality: undefined }),
        price(HOUSE.instrumentId, '2026-03-12', '250', { source: 'CUSTOM_MANUAL' }),
      ],
    });
    expect(customQuote(doc, HOUSE, '2026-03-10')).toMatchObject({
      observationKind: 'EOD',
      currentForMarketDay: true,
      effectiveDate: '2026-03-05',
      effectiveAt: '2026-03-05T23:59:59Z',
      price: '210',
      dailyChange: '10',
      dailyChangePercent: '5',
      quality: 'USER_PROVIDED',
      valuationDate: '2026-03-05',
      fallbackReason: null,
    });
    expect(customQuote(doc, HOUSE, '2026-03-03')).toMatchObject({ price: '200', dailyChange: null, dailyChangePercent: null });
    expect(customQuote(doc, HOUSE, '2026-02-28')).toBeNull();
    // Selection of a custom instrument goes the same way.
    expect(selectQuote(doc, HOUSE, null, NOW)).toMatchObject({ price: '210', valuationDate: '2026-03-05' });
  });

  it('without own prices takes the latest trade of a custom instrument, rounded to cents', () => {
    const doc = plain({ transactions: [trade('t2', 'SELL', '2026-02-10', '13.004'), trade('t1', 'BUY', '2026-02-01', '12.345'), trade('t3', 'BUY', '2026-03-20', '99')] });
    expect(customQuote(doc, HOUSE, '2026-02-05')).toMatchObject({ price: '12.35', source: 'CUSTOM_TRANSACTION', quality: 'USER_PROVIDED', fetchedAt: '2026-02-01T10:00:01.000Z' });
    expect(customQuote(doc, HOUSE, '2026-03-10')).toMatchObject({ price: '13', effectiveDate: '2026-02-10', dailyChange: null });
    // Retail bonds have no such fallback.
    expect(customQuote(doc, { instrumentId: 'PL_RETAIL:EDO0136:PLN', exchangeCode: 'PL_RETAIL', currency: 'PLN' }, '2026-03-10')).toBeNull();
  });
});

describe('changed domains of two quote tables', () => {
  const entry = (extra: Rec = {}) => ({ price: '1', fetchedAt: 'a', currentFxRate: '4', fxQuality: 'VERIFIED', fxSourceEffectiveDate: '2026-03-09', ...extra });
  it.each([
    [{ A: entry() }, { A: entry({ fetchedAt: 'b', updatedAt: 'c' }) }, []],
    [{ A: entry() }, { A: entry({ price: '2' }) }, ['quotes']],
    [{ A: entry() }, { A: entry({ currentFxRate: '4.1' }) }, ['fx']],
    [{ A: entry() }, { A: entry(), B: null }, ['quotes']],
    [{ A: entry() }, {}, ['quotes', 'fx']],
  ])('%j → %j', (before, after, domains) => {
    expect(changedQuoteDomains(before as never, after as never)).toEqual(domains);
  });
});

// ---------------------------------------------------------------- refresh through a test vault

const ACCOUNTS = [{ id: 'a1', name: 'Broker', portfolioId: 'p1', supportedCurrencies: ['PLN', 'USD'], kind: 'INVESTMENT', createdAt: '2026-01-01T00:00:00.000Z' }];
const BUY = {
  id: 't1',
  accountId: 'a1',
  type: 'BUY',
  occurredAt: '2026-01-05T15:00:00.000Z',
  createdAt: '2026-01-05T15:00:00.000Z',
  currency: 'USD',
  cashAmount: '-1000',
  quantity: '10',
  unitPrice: '100',
  commission: '0',
  fxRateToBase: '4',
  ticker: 'AAPL',
  exchangeCode: 'NASDAQ',
  instrumentCurrency: 'USD',
  assetClass: 'Stocks',
};
const fxPoint = (date: string, rate: string) => ({
  date,
  rate,
  source: 'NBP',
  sourceEffectiveDate: date,
  baseSourceEffectiveDate: date,
  quoteSourceEffectiveDate: date,
  quality: 'VERIFIED',
  licenseClass: 'PUBLIC',
  fetchedAt: '2026-03-10T12:00:00.000Z',
});

interface Script {
  quote?: () => unknown;
  fx?: (query: URLSearchParams) => unknown;
  demand?: () => unknown;
}

async function marketVault(script: Script, document: Rec = {}) {
  return createTestVault({
    now: NOW,
    document: { portfolios: [{ id: 'p1', name: 'Main' }], accounts: ACCOUNTS, transactions: [BUY], ...document },
    publicRequest: (path) => {
      const url = new URL(path, 'https://x.invalid');
      if (url.pathname === '/market-reference/quote' && script.quote) return script.quote();
      if (url.pathname === '/market-reference/fx' && script.fx) return script.fx(url.searchParams);
      if (url.pathname === '/market-reference/demand/fx' && script.demand) return script.demand();
      throw new Error(`unexpected ${path}`);
    },
  });
}

const count = (calls: string[], prefix: string) => calls.filter((c) => c.startsWith(prefix)).length;

describe('current-quote refresh', () => {
  it('stores the fetched quote and rate once, with the day before as the rate date', async () => {
    const vault = await marketVault({ quote: () => SERVER_QUOTE, fx: (q) => ({ points: [fxPoint(q.get('from')!, '3.9')] }) });
    const document = await vault.read();
    const { quotes } = await refreshCurrentQuotes(vault.service, document);
    expect(quotes[AAPL.instrumentId]).toEqual({ ...SERVER_QUOTE, currentFxRate: '3.9', fxQuality: 'VERIFIED', fxSourceEffectiveDate: '2026-03-09' });
    expect(vault.publicCalls).toContain('GET /market-reference/fx?baseCurrency=PLN&quoteCurrency=USD&from=2026-03-09&to=2026-03-09');
    expect(vault.publicCalls).toContain('GET /market-reference/quote?exchangeCode=NASDAQ&ticker=AAPL&currency=USD&category=STANDARD');

    const stored = await vault.read();
    expect(stored.currentQuotes).toEqual({ [AAPL.instrumentId]: SERVER_QUOTE });
    expect(stored.exchangeRates.map((r: Rec) => [r.baseCurrency, r.quoteCurrency, r.effectiveDate, r.rate])).toEqual([
      ['PLN', 'PLN', '2026-03-09', '1'],
      ['PLN', 'USD', '2026-03-09', '3.9'],
    ]);
    expect(vault.writes.map((w) => w.meta)).toEqual([expect.objectContaining({ domains: ['quotes', 'fx'], source: 'quote-refresh' })]);
    expect(document.updatedAt).toBe(stored.updatedAt);

    // A minute later nothing changed: the rate is reused, the quote fetched again, nothing written.
    vault.clock.now += 60_000;
    await refreshCurrentQuotes(vault.service, await vault.read());
    expect(count(vault.publicCalls, 'GET /market-reference/quote')).toBe(2);
    expect(count(vault.publicCalls, 'GET /market-reference/fx')).toBe(1);
    expect(vault.writes).toHaveLength(1);
  });

  it('reuses a server answer or failure for 60 seconds and joins a refresh in flight', async () => {
    let answer: unknown = SERVER_QUOTE;
    const vault = await marketVault({
      quote: () => {
        if (answer instanceof Error) throw answer;
        return answer;
      },
      fx: (q) => ({ points: [fxPoint(q.get('from')!, '3.9')] }),
    });
    const [first, second] = await Promise.all([refreshCurrentQuotes(vault.service, await vault.read()), refreshCurrentQuotes(vault.service, await vault.read())]);
    expect(first).toBe(second);
    expect(count(vault.publicCalls, 'GET /market-reference/quote')).toBe(1);

    answer = { ...SERVER_QUOTE, price: '130' };
    vault.clock.now += 59_999;
    expect((await refreshCurrentQuotes(vault.service, await vault.read())).quotes[AAPL.instrumentId]?.price).toBe('120.5');
    vault.clock.now += 1;
    expect((await refreshCurrentQuotes(vault.service, await vault.read())).quotes[AAPL.instrumentId]?.price).toBe('130');

    // A failure is cached as well; the stored quote then serves.
    answer = new Error('down');
    vault.clock.now += 60_000;
    await refreshCurrentQuotes(vault.service, await vault.read());
    await refreshCurrentQuotes(vault.service, await vault.read());
    expect(count(vault.publicCalls, 'GET /market-reference/quote')).toBe(3);
    // A revision that makes the instrument's quote stale drops it from the cache at once.
    forgetCachedServerQuotes(vault.workspaceId, [AAPL.instrumentId]);
    await refreshCurrentQuotes(vault.service, await vault.read());
    expect(count(vault.publicCalls, 'GET /market-reference/quote')).toBe(4);
  });

  it('a quote answer with price 0 falls back to the stored price', async () => {
    const vault = await marketVault(
      { quote: () => ({ ...SERVER_QUOTE, price: '0' }), fx: (q) => ({ points: [fxPoint(q.get('from')!, '3.9')] }) },
      { marketPrices: [price(AAPL.instrumentId, '2026-03-09', '118')] },
    );
    const { quotes } = await refreshCurrentQuotes(vault.service, await vault.read());
    expect(quotes[AAPL.instrumentId]).toMatchObject({ observationKind: 'EOD', price: '118', currentFxRate: '3.9' });
    expect((await vault.read()).currentQuotes ?? {}).toEqual({});
  });

  it('a failed rate fetch answers the stored rate as stale and leaves the stored rate as it was', async () => {
    const friday = { ...fxPoint('2026-03-06', '3.8'), baseCurrency: 'PLN', quoteCurrency: 'USD', effectiveDate: '2026-03-06' };
    delete (friday as Rec).date;
    const vault = await marketVault(
      {
        quote: () => {
          throw new Error('down');
        },
        fx: () => {
          throw new Error('down');
        },
      },
      { exchangeRates: [friday] },
    );
    const before = (await vault.read()).exchangeRates;
    const { quotes, document } = await refreshCurrentQuotes(vault.service, await vault.read());
    expect(quotes[AAPL.instrumentId]).toBeNull();
    expect(document.exchangeRates.find((r: Rec) => r.quoteCurrency === 'USD')).toEqual(friday);
    const stored = await vault.read();
    expect(stored.exchangeRates.filter((r: Rec) => r.quoteCurrency === 'USD')).toEqual(before);
    expect(stored.exchangeRates.find((r: Rec) => r.quoteCurrency === 'USD').quality).toBe('VERIFIED');

    // The read model sees the rate graded stale.
    vault.clock.now += 60_000;
    const table = await privateVaultCurrentQuotes(vault.service, await vault.read(), '/papers');
    expect(table).toEqual({ [AAPL.instrumentId]: null });
    const withPrice = await marketVault({ quote: () => SERVER_QUOTE, fx: () => { throw new Error('down'); } }, { exchangeRates: [friday] });
    const entry = (await refreshCurrentQuotes(withPrice.service, await withPrice.read())).quotes[AAPL.instrumentId];
    expect(entry).toMatchObject({ currentFxRate: '3.8', fxQuality: 'STALE_FX', fxSourceEffectiveDate: '2026-03-06' });
    expect((await withPrice.read()).exchangeRates.find((r: Rec) => r.quoteCurrency === 'USD')).toEqual(friday);
  });

  it('never overwrites a concurrent change, nor a rate the change feed revised meanwhile', async () => {
    let vault: Awaited<ReturnType<typeof marketVault>>;
    let fxCalls = 0;
    vault = await marketVault({
      quote: () => SERVER_QUOTE,
      fx: async (q) => {
        fxCalls += 1;
        if (fxCalls === 1) {
          // While the first fetch is out, the change feed revises the pair and someone adds a portfolio.
          const concurrent = await vault.read();
          concurrent.marketDataAppliedRevisions = { 'FX:PLN:USD': '7' };
          concurrent.portfolios.push({ id: 'p2', name: 'Second' });
          await vault.store.writeVault(concurrent, false, { domains: ['fx'], source: 'market-changes' });
          return { points: [fxPoint(q.get('from')!, '3.9')] };
        }
        return { points: [fxPoint(q.get('from')!, '3.95')] };
      },
    });
    const document = await vault.read();
    await refreshCurrentQuotes(vault.service, document);
    const stored = await vault.read();
    expect(stored.portfolios.map((p: Rec) => p.id)).toEqual(['p1', 'p2']);
    expect(stored.marketDataAppliedRevisions).toEqual({ 'FX:PLN:USD': '7' });
    // The rate fetched before the revision is dropped; the one fetched for the fresh document is kept.
    expect(stored.exchangeRates.find((r: Rec) => r.quoteCurrency === 'USD').rate).toBe('3.95');
    expect(stored.currentQuotes).toEqual({ [AAPL.instrumentId]: SERVER_QUOTE });
    expect(document.portfolios).toHaveLength(2);
  });

  it('fails with the conflict error after three write conflicts', async () => {
    const vault = await marketVault({ quote: () => SERVER_QUOTE, fx: (q) => ({ points: [fxPoint(q.get('from')!, '3.9')] }) });
    let attempts = 0;
    vault.backend.writeText = async () => {
      attempts += 1;
      throw Object.assign(new Error('PRIVATE_VAULT_WRITE_CONFLICT'), { code: 'PRIVATE_VAULT_WRITE_CONFLICT' });
    };
    await expect(refreshCurrentQuotes(vault.service, await vault.read())).rejects.toMatchObject({ code: 'PRIVATE_VAULT_WRITE_CONFLICT' });
    expect(attempts).toBe(3);
  });
});

describe('current quotes of a request', () => {
  it('scopes the table to the account, and on a read-only vault uses stored data only', async () => {
    const second = { ...ACCOUNTS[0], id: 'a2', name: 'Other', portfolioId: 'p2' };
    const msft = { ...BUY, id: 't2', accountId: 'a2', ticker: 'MSFT' };
    const vault = await marketVault(
      { quote: () => SERVER_QUOTE, fx: (q) => ({ points: [fxPoint(q.get('from')!, '3.9')] }) },
      { accounts: [ACCOUNTS[0], second], transactions: [BUY, msft], marketPrices: [price('NASDAQ:MSFT:USD', '2026-03-09', '400')] },
    );
    expect(Object.keys(await privateVaultCurrentQuotes(vault.service, await vault.read(), '/papers?accountId=a2'))).toEqual(['NASDAQ:MSFT:USD']);
    expect(Object.keys(await privateVaultCurrentQuotes(vault.service, await vault.read(), '/papers?portfolioId=p1'))).toEqual([AAPL.instrumentId]);

    const calls = vault.publicCalls.length;
    vault.store.setVaultReadOnly(vault.workspaceId, true);
    const table = await privateVaultCurrentQuotes(vault.service, await vault.read(), '/papers');
    expect(vault.publicCalls).toHaveLength(calls);
    expect(table[AAPL.instrumentId]).toMatchObject({ price: '120.5', currentFxRate: '3.9', fxQuality: 'VERIFIED' });
    expect(table['NASDAQ:MSFT:USD']).toMatchObject({ price: '120.5' });
  });
});

describe('historical rates for dates', () => {
  it('maps each date to the rate of the day before, a weekend to the closed-market rate', async () => {
    const vault = await marketVault({ demand: () => null, fx: (q) => (q.get('from') === '2026-03-08' ? { points: [] } : { points: [fxPoint(q.get('from')!, q.get('from') === '2026-03-06' ? '3.8' : '3.7')] }) });
    const document = await vault.read();
    const rates = await historicalRatesForDates(vault.service, document, 'usd', ['2026-03-03', '2026-03-07', '2026-03-09', '2026-03-03'], { waitMs: 0 });
    expect(rates).toEqual({ '2026-03-03': '3.7', '2026-03-07': '3.8', '2026-03-09': '3.8' });
    expect(vault.publicCalls[0]).toBe('POST /market-reference/demand/fx');
  });

  it('names the first date without a stored rate after the attempts run out; one attempt when the demand fails', async () => {
    const vault = await marketVault({ demand: () => ({ status: 503, body: {} }), fx: () => ({ points: [] }) });
    await expect(historicalRatesForDates(vault.service, await vault.read(), 'USD', ['2026-03-03'], { waitMs: 0 })).rejects.toThrow(
      'Unable to download the historical USD rate required for 2026-03-03.',
    );
    expect(count(vault.publicCalls, 'GET /market-reference/fx')).toBe(1);

    let tries = 0;
    const patient = await marketVault({ demand: () => null, fx: (q) => (++tries < 3 ? { points: [] } : { points: [fxPoint(q.get('from')!, '3.7')] }) });
    expect(await historicalRatesForDates(patient.service, await patient.read(), 'USD', ['2026-03-03'], { waitMs: 0 })).toEqual({ '2026-03-03': '3.7' });
    expect(tries).toBe(3);
  });
});
