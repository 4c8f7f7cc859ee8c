import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Rec } from '../document.ts';
import { createTestVault, marketFeeds } from './testing.ts';

const NOW = Date.parse('2026-03-10T12:00:00.000Z');
const account = { id: 'a1', name: 'Broker', kind: 'INVESTMENT', currency: 'PLN', portfolioId: 'p1' };
const deposit = (id: string, date: string, amount: string) => ({
  id,
  accountId: 'a1',
  type: 'DEPOSIT',
  occurredAt: `${date}T09:00:00.000Z`,
  createdAt: `${date}T09:00:00.000Z`,
  currency: 'PLN',
  cashAmount: amount,
  fxRateToBase: '1',
});
const valuation = (date: string) => ({ accountId: 'a1', date, accountValueBase: '0', missingInstrumentIds: [], missingFxCurrencies: [] });

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => warn.mockRestore());

describe('benchmark selection', () => {
  it('maps older codes, appends, reorders with unlisted ids first and deletes', async () => {
    const vault = await createTestVault({ now: NOW, document: { benchmarks: [{ id: 'b1', code: 'SP500' }] }, publicRequest: marketFeeds(() => ({})) });
    const first = await vault.call('GET', '/benchmarks');
    expect(first.selected).toEqual([{ id: 'b1', name: 'S&P 500 · US large caps', tone: 'ochre', code: 'SP500' }]);
    expect(first.available.map((entry: Rec) => entry.code)).not.toContain('LON:CSPX');
    expect(first.available).toHaveLength(15);
    const added = await vault.call('POST', '/benchmarks', { code: 'MY:OWN' });
    expect(added.selected[1]).toMatchObject({ name: 'MY:OWN', tone: 'slate', code: 'MY:OWN' });
    const ids = added.selected.map((entry: Rec) => entry.id);
    await vault.call('POST', '/benchmarks', { code: 'cpi' });
    const third = (await vault.read()).benchmarks[2].id;
    const ordered = await vault.call('PUT', '/benchmarks/order', { benchmarkIds: [third, ids[0]] });
    expect(ordered.map((b: Rec) => b.id)).toEqual([ids[1], third, ids[0]]);
    expect(await vault.call('DELETE', `/benchmarks/${ids[1]}`)).toEqual({ id: ids[1] });
    expect((await vault.read()).benchmarks.map((b: Rec) => b.id)).toEqual([third, ids[0]]);
    expect(vault.writes.filter((w) => w.meta.source === 'mutation').map((w) => w.meta.domains.join())).toEqual(['settings', 'settings', 'settings', 'settings']);
  });
});

describe('benchmark performance', () => {
  it('unitizes deposits per benchmark; a base-currency benchmark needs no rates and one without rates is unavailable', async () => {
    const benchmarks: Record<string, Rec> = {
      'WSE:WIG': { source: 'S', currency: 'PLN', dataThrough: '2026-03-05', points: [['2026-03-02', 100], ['2026-03-03', 110], ['2026-03-04', 100], ['2026-03-05', 120]] },
      cpi: { source: 'S', currency: 'PLN', dataThrough: '2026-03-01', points: [['2026-02-01', 100], ['2026-03-01', 101]] },
      'LON:CSPX': { source: 'S', currency: 'USD', dataThrough: '2026-03-05', points: [['2026-03-02', 10], ['2026-03-05', 12]] },
      'INDEX:DAX': { source: 'S', currency: 'EUR', dataThrough: '2026-03-05', points: [['2026-03-02', 10]] },
    };
    const vault = await createTestVault({
      now: NOW,
      document: {
        accounts: [account],
        transactions: [deposit('d1', '2026-03-02', '1000'), deposit('d2', '2026-03-04', '500')],
        valuations: ['2026-03-02', '2026-03-03', '2026-03-04', '2026-03-05', '2026-03-06'].map(valuation),
        benchmarks: [
          { id: 'b1', code: 'WSE:WIG' },
          { id: 'b2', code: 'CPI' },
          { id: 'b3', code: 'LON:CSPX' },
          { id: 'b4', code: 'INDEX:DAX' },
          { id: 'b5', code: 'NOPE' },
        ],
      },
      publicRequest: marketFeeds((path) => {
        const url = new URL(path, 'https://x.invalid');
        if (url.pathname === '/market-reference/benchmark') {
          const found = benchmarks[url.searchParams.get('code') ?? ''];
          if (!found) return { status: 404, body: { error: { code: 'BENCHMARK_NOT_FOUND', message: 'Benchmark not found.' } } };
          return { ...found, points: found.points.map(([date, value]: [string, number]) => ({ date, value: String(value) })) };
        }
        if (url.pathname === '/market-reference/fx') {
          return { points: url.searchParams.get('quoteCurrency') === 'USD' ? [{ date: '2026-03-01', rate: '4' }] : [] };
        }
        throw new Error('offline');
      }),
    });
    vault.publicCalls.length = 0;
    const answer = await vault.call('GET', '/benchmarks/performance');
    expect(answer).toMatchObject({ baseCurrency: 'PLN', fromDate: '2026-03-02', throughDate: '2026-03-06', calculation: 'cash-flow-unitization' });
    const column = (code: string) => answer.points.map((point: Rec) => Math.round(point.values[code] * 100) / 100);
    expect(column('WSE:WIG')).toEqual([1000, 1100, 1500, 1800, 1800]);
    expect(column('CPI')).toEqual([1000, 1000, 1500, 1500, 1500]);
    expect(column('LON:CSPX')).toEqual([1000, 1000, 1000, 1700, 1700]);
    expect(column('INDEX:DAX')).toEqual([0, 0, 0, 0, 0]);
    expect(answer.series.map((s: Rec) => [s.code, s.status, s.sourceCurrency])).toEqual([
      ['WSE:WIG', 'READY', 'PLN'],
      ['CPI', 'READY', 'PLN'],
      ['LON:CSPX', 'READY', 'USD'],
      ['INDEX:DAX', 'UNAVAILABLE', 'PLN'],
      ['NOPE', 'UNAVAILABLE', 'PLN'],
    ]);
    expect(answer.series[0]).not.toHaveProperty('values');
    const fxCalls = vault.publicCalls.filter((call) => call.includes('/fx'));
    // The PLN benchmarks are already in the base currency: neither a demand nor a fetch of rates for them.
    expect(fxCalls.filter((call) => call.startsWith('POST'))).toHaveLength(2);
    expect(fxCalls.filter((call) => call.startsWith('GET')).map((call) => new URL(call.slice(4), 'https://x.invalid').searchParams.get('quoteCurrency')).sort()).toEqual(['EUR', 'USD']);
  });
});

describe('ETF look-through', () => {
  it('is pending before the first analysis; two simultaneous refreshes make one analysis', async () => {
    let compositions = 0;
    const vault = await createTestVault({
      now: NOW,
      document: {
        portfolios: [{ id: 'p1', name: 'Main' }],
        accounts: [account],
        transactions: [
          deposit('d1', '2026-03-02', '1000'),
          {
            id: 't1', accountId: 'a1', type: 'BUY', occurredAt: '2026-03-03T09:00:00.000Z', createdAt: '2026-03-03T09:00:00.000Z',
            currency: 'PLN', instrumentCurrency: 'USD', exchangeCode: 'LON', ticker: 'CSPX', instrumentName: 'iShares Core S&P 500 UCITS ETF',
            quantity: '2', unitPrice: '100', cashAmount: '-800', fxRateToBase: '1',
          },
        ],
        marketPrices: [{ instrumentId: 'LON:CSPX:USD', effectiveDate: '2026-03-09', price: '110', currency: 'USD', source: 'EOD', sourceEffectiveDate: '2026-03-09', quality: 'VERIFIED' }],
        exchangeRates: [{ baseCurrency: 'PLN', quoteCurrency: 'USD', effectiveDate: '2026-03-09', rate: '4', sourceEffectiveDate: '2026-03-09', quality: 'VERIFIED' }],
      },
      publicRequest: marketFeeds(async (path) => {
        if (path.startsWith('/market-reference/etf-composition')) {
          compositions += 1;
          await new Promise((resolve) => setTimeout(resolve, 5));
          return { lookThrough: { countries: [{ name: 'United States', weightPercent: 100 }] }, snapshotDate: '2026-03-01', terPercent: '0.07', terAsOf: '2026-01-01', refreshAfter: '2026-03-17T00:00:00.000Z' };
        }
        throw new Error('offline');
      }),
    });
    expect((await vault.call('GET', '/etf-look-through')).calculationPending).toBe(true);
    vault.writes.length = 0;
    const [a, b] = await Promise.all([vault.call('POST', '/etf-look-through/refresh'), vault.call('POST', '/etf-look-through/refresh')]);
    expect(a).toEqual({ refreshed: true });
    expect(b).toEqual({ refreshed: true });
    expect(compositions).toBe(1);
    expect(vault.writes.filter((w) => w.meta.source === 'etf-manual-refresh').map((w) => w.meta.domains)).toEqual([['history']]);
    const stored = await vault.read();
    expect(stored.etfAnalysis.version).toBe(1);
    const view = await vault.call('GET', '/etf-look-through?portfolioId=p1');
    expect(view.etfs).toHaveLength(1);
    expect(view.etfs[0]).toMatchObject({ instrumentId: 'LON:CSPX:USD', valueBase: 880, terPercent: 0.07, annualCostBase: 0.62 });
    expect(view.etfs[0].profile.countries).toEqual([{ name: 'United States', weightPercent: '100', ticker: null }]);
  });
});
