import { describe, expect, it } from 'vitest';
import { createTestVault, type PublicResponder } from '../service/testing.ts';
import { fxRatesRoutes } from './fxRates.ts';

const NOW = Date.parse('2026-03-10T12:00:00.000Z');
const fxCalls = (calls: string[]) => calls.filter((c) => c.includes('/market-reference/fx') || c.includes('/market-reference/demand/fx'));
const account = (id: string, supportedCurrencies: string[]) => ({ id, name: id, portfolioId: 'p1', supportedCurrencies, kind: 'INVESTMENT' });

function vault(publicRequest?: PublicResponder) {
  return createTestVault({
    now: NOW,
    routes: fxRatesRoutes,
    document: { portfolios: [{ id: 'p1', name: 'Main' }], accounts: [account('a1', ['PLN', 'usd']), account('a2', ['USD', 'EUR'])] },
    publicRequest,
  });
}

describe('FX routes', () => {
  it('lists the accounts’ currencies once each, the base currency at rate 1', async () => {
    expect(await (await vault()).call('GET', '/fx-rates')).toEqual({
      baseCurrency: 'PLN',
      rates: [
        { currency: 'PLN', rate: '1', date: null, source: 'LOCAL' },
        { currency: 'USD', rate: null, date: null, source: null },
        { currency: 'EUR', rate: null, date: null, source: null },
      ],
    });
  });

  it('answers one day’s rate after registering the demand, by default for the day before today', async () => {
    const bodies: unknown[] = [];
    const v = await vault((path, init) => {
      if (path.startsWith('/market-reference/demand/fx')) {
        bodies.push(JSON.parse(String(init.body)));
        return null;
      }
      const from = new URL(path, 'https://x.invalid').searchParams.get('from');
      return { points: [{ date: from, rate: '3.9123', source: 'NBP', sourceEffectiveDate: from === '2026-03-08' ? '2026-03-06' : from }] };
    });
    expect(await v.call('GET', '/fx-rates/yesterday?currency=%20usd%20')).toEqual({ currency: 'USD', baseCurrency: 'PLN', rate: '3.9123', date: '2026-03-09', source: 'NBP' });
    expect(await v.call('GET', '/fx-rates/yesterday?currency=USD&date=2026-03-08')).toMatchObject({ rate: '3.9123', date: '2026-03-06' });
    expect(bodies).toEqual([
      { baseCurrency: 'PLN', quoteCurrency: 'USD', from: '2026-03-09' },
      { baseCurrency: 'PLN', quoteCurrency: 'USD', from: '2026-03-08' },
    ]);
    expect(v.publicCalls).toContain('GET /market-reference/fx?baseCurrency=PLN&quoteCurrency=USD&from=2026-03-09&to=2026-03-09');
    expect(v.writes.filter((w) => w.meta.domains.includes('fx'))).toEqual([]);
  });

  it('answers the base currency itself without asking the server', async () => {
    const v = await vault();
    expect(await v.call('GET', '/fx-rates/yesterday?currency=pln&date=2026-03-01')).toEqual({ currency: 'PLN', baseCurrency: 'PLN', rate: '1', date: '2026-03-01', source: 'INTERNAL' });
    expect(fxCalls(v.publicCalls)).toEqual([]);
  });

  it.each([
    ['currency=USD&date=2026-02-30', 'Invalid currency or FX rate date.'],
    ['currency=US&date=2026-02-03', 'Invalid currency or FX rate date.'],
    ['date=2026-02-03', 'Invalid currency or FX rate date.'],
  ])('refuses %s', async (query, message) => {
    const v = await vault(() => ({ points: [] }));
    await expect(v.call('GET', `/fx-rates/yesterday?${query}`)).rejects.toThrow(message);
    expect(fxCalls(v.publicCalls)).toEqual([]);
  });

  it('fails plainly without a point or a positive rate, and passes a server failure on', async () => {
    const empty = await vault((path) => (path.includes('/demand/') ? null : { points: [] }));
    await expect(empty.call('GET', '/fx-rates/yesterday?currency=EUR&date=2026-03-02')).rejects.toThrow('No NBP FX rate is available for PLN/EUR on 2026-03-02.');
    const zero = await vault((path) => (path.includes('/demand/') ? null : { points: [{ date: '2026-03-02', rate: '0' }] }));
    await expect(zero.call('GET', '/fx-rates/yesterday?currency=EUR&date=2026-03-02')).rejects.toThrow('No NBP FX rate is available for PLN/EUR on 2026-03-02.');
    const down = await vault(() => ({ status: 503, body: { error: { message: 'Market data is unavailable.', code: 'UNAVAILABLE' } } }));
    await expect(down.call('GET', '/fx-rates/yesterday?currency=EUR&date=2026-03-02')).rejects.toMatchObject({ name: 'ApiError', code: 'UNAVAILABLE' });
  });
});
