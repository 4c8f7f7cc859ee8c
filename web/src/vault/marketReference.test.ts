import { describe, expect, it, vi } from 'vitest';
import { createNodeVaultHost } from './node/nodeHost.ts';
import { fxRateLookup, fxRateOn, serverMarketReference, storeExchangeRate } from './marketReference.ts';
import type { Rec } from './document.ts';

const NOW = Date.parse('2026-03-09T12:00:00.000Z'); // Monday; the workspace day is 2026-03-09

function hostAnswering(status: number, body: unknown) {
  const publicRequest = vi.fn(async () => ({ status, ok: status < 400, text: body === undefined ? '' : JSON.stringify(body) }));
  return { host: createNodeVaultHost({ directory: '/nonexistent-vault-test', backend: {} as never, publicRequest }), publicRequest };
}

const rate = (effectiveDate: string, extra: Rec = {}) => ({
  baseCurrency: 'USD',
  quoteCurrency: 'PLN',
  effectiveDate,
  rate: '4',
  sourceEffectiveDate: effectiveDate,
  quality: 'VERIFIED',
  ...extra,
});

const document = (rates: Rec[]): Rec => ({ workspace: { timezone: 'Europe/Warsaw' }, exchangeRates: rates });

describe('market-reference gateway', () => {
  it('answers data, nothing for 204, and joins a list of messages for a failure', async () => {
    expect(await serverMarketReference(hostAnswering(200, { data: [1] }).host, '/market-reference/x')).toEqual([1]);
    expect(await serverMarketReference(hostAnswering(204, undefined).host, '/market-reference/x')).toBeUndefined();
    await expect(
      serverMarketReference(hostAnswering(422, { error: { message: ['Bad', 'range.'], code: 'INVALID_RANGE', details: { a: 1 } } }).host, '/market-reference/x'),
    ).rejects.toMatchObject({ name: 'ApiError', serverMessage: 'Bad range.', code: 'INVALID_RANGE', details: { a: 1 } });
  });

  it('sends no workspace header', async () => {
    const { host, publicRequest } = hostAnswering(200, { data: null });
    await serverMarketReference(host, '/market-reference/x', { headers: { 'X-Workspace-Id': 'w1' } });
    expect(new Headers((publicRequest.mock.calls[0] as unknown as [string, RequestInit])[1].headers).has('x-workspace-id')).toBe(false);
  });
});

describe('exchange rates', () => {
  it('a rate for today is looked up for yesterday, a past date for itself', () => {
    const doc = document([rate('2026-03-06'), rate('2026-03-09')]);
    expect(fxRateLookup(doc, 'USD', 'PLN', '2026-03-09', NOW)).toEqual({ rate: 4, quality: 'MARKET_CLOSED', sourceEffectiveDate: '2026-03-06' });
    expect(fxRateLookup(doc, 'USD', 'PLN', '2026-03-06', NOW)?.quality).toBe('VERIFIED');
    expect(fxRateLookup(doc, 'usd', 'usd', '2026-03-09', NOW)).toEqual({ rate: 1, quality: 'VERIFIED', sourceEffectiveDate: '2026-03-08' });
  });

  it("Friday's rate serves Saturday as market-closed without a fetch", async () => {
    const { host, publicRequest } = hostAnswering(500, {});
    const doc = document([rate('2026-03-06')]);
    expect(await fxRateOn(host, doc, 'USD', 'PLN', '2026-03-07', NOW)).toBe(4);
    expect(publicRequest).not.toHaveBeenCalled();
  });

  it('fetches a missing day and stores it; a failed fetch answers the stored rate and leaves it as it was', async () => {
    const point = { date: '2026-03-05', rate: '4.2', source: 'NBP', sourceEffectiveDate: '2026-03-05', quality: 'VERIFIED' };
    const fetched = hostAnswering(200, { data: [point] });
    const doc = document([rate('2026-03-04')]);
    expect(await fxRateOn(fetched.host, doc, 'USD', 'PLN', '2026-03-05', NOW)).toBe(4.2);
    expect((fetched.publicRequest.mock.calls[0] as unknown as [string])[0]).toBe('/market-reference/fx?baseCurrency=USD&quoteCurrency=PLN&from=2026-03-05&to=2026-03-05');
    expect(doc.exchangeRates.map((r: Rec) => r.effectiveDate)).toEqual(['2026-03-04', '2026-03-05']);

    const failing = hostAnswering(503, {});
    const stale = document([rate('2026-03-04')]);
    const before = structuredClone(stale.exchangeRates);
    expect(await fxRateOn(failing.host, stale, 'USD', 'PLN', '2026-03-05', NOW)).toBe(4);
    expect(stale.exchangeRates).toEqual(before);
    expect(fxRateLookup(stale, 'USD', 'PLN', '2026-03-05', NOW)?.quality).toBe('STALE_FX');
  });

  it('a currency against itself stores rate 1 from the internal source', async () => {
    const doc = document([]);
    expect(await fxRateOn(hostAnswering(500, {}).host, doc, 'PLN', 'PLN', '2026-03-02', NOW)).toBe(1);
    expect(doc.exchangeRates).toEqual([expect.objectContaining({ baseCurrency: 'PLN', quoteCurrency: 'PLN', effectiveDate: '2026-03-02', rate: '1', source: 'INTERNAL' })]);
  });
});

describe('storing a rate', () => {
  // The list as the stable sort by base, quote and date of the other rates with the new one appended gives it.
  const reference = (rates: Rec[], added: Rec): Rec[] => {
    const key = (r: Rec) => `${String(r.baseCurrency).toUpperCase()}\u0000${String(r.quoteCurrency).toUpperCase()}\u0000${String(r.effectiveDate)}`;
    const kept = rates.filter((r) => !(key(r) === key(added) && r.effectiveDate === added.effectiveDate));
    return [...kept, added].sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0));
  };
  const eur = (effectiveDate: string, extra: Rec = {}) => rate(effectiveDate, { baseCurrency: 'EUR', ...extra });

  it.each([
    ['into a sorted list', [eur('2026-03-02'), rate('2026-03-02'), rate('2026-03-04')], rate('2026-03-03')],
    ['at the end and at the start', [rate('2026-03-02'), rate('2026-03-03')], rate('2026-03-04')],
    ['before every other pair', [rate('2026-03-02')], eur('2026-03-05')],
    ['replacing the same pair and date, whatever the case', [eur('2026-03-02'), rate('2026-03-03', { rate: '3' })], rate('2026-03-03', { baseCurrency: 'usd' })],
    ['into an unsorted list, which is sorted', [rate('2026-03-04'), eur('2026-03-01'), rate('2026-03-02')], rate('2026-03-03')],
    ['after a rate of an equal key it keeps (a date stored as a number)', [rate('2026-03-01'), rate('2026-03-03'), rate('2026-03-02', { effectiveDate: 20260302 })], rate('20260302')],
  ])('%s', (_name, rates, added) => {
    const doc = document(rates);
    storeExchangeRate(doc, added);
    expect(doc.exchangeRates).toEqual(reference(rates, added));
    expect(doc.exchangeRates.indexOf(added)).toBe(reference(rates, added).indexOf(added));
  });
});
