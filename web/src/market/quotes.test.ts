// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { chooseDisplayQuote, isExactDayVerified, isVerifiedForDay, lastPriceBefore, type QuoteCandidate } from './quotes.ts';

const mql = (over: Partial<QuoteCandidate> = {}): QuoteCandidate => ({
  kind: 'MQL', value: '101.5', currency: 'PLN', effectiveAt: '2026-04-08T10:00:00Z', receivedAt: '2026-04-08T10:00:05Z',
  quality: 'INDICATIVE', ...over,
});
const eod = (over: Partial<QuoteCandidate> = {}): QuoteCandidate => ({
  kind: 'EOD', value: '100', currency: 'PLN', effectiveDate: '2026-04-08', effectiveAt: null, quality: 'VERIFIED', ...over,
});

describe('chooseDisplayQuote', () => {
  const now = '2026-04-08T12:00:00Z';

  it('prefers the close when the intraday quote is from an earlier day, or the same day', () => {
    const older = chooseDisplayQuote({ mql: mql({ effectiveAt: '2026-04-07T14:00:00Z' }), eod: eod(), currency: 'pln', now });
    expect(older).toMatchObject({ kind: 'EOD', fallbackReason: 'MQL_OLDER_THAN_EOD' });
    const sameDay = chooseDisplayQuote({ mql: mql(), eod: eod(), currency: 'PLN', now });
    expect(sameDay).toMatchObject({ kind: 'EOD', fallbackReason: null, quality: 'VERIFIED', currentForMarketDay: true, stale: false });
    const newer = chooseDisplayQuote({ mql: mql(), eod: eod({ effectiveDate: '2026-04-07' }), currency: 'PLN', now });
    expect(newer).toMatchObject({ kind: 'MQL', fallbackReason: null, quality: 'INDICATIVE', currentForMarketDay: true, sourceTimeKnown: true });
  });

  it('falls back to a verified close when the intraday quote is unusable', () => {
    const staleMql = chooseDisplayQuote({ mql: mql({ quality: 'STALE' }), eod: eod(), currency: 'PLN', now });
    expect(staleMql).toMatchObject({ kind: 'EOD', value: '100', fallbackReason: 'MQL_UNAVAILABLE', quality: 'FALLBACK_EOD', stale: false });
    const wrongCurrency = chooseDisplayQuote({ mql: mql({ currency: 'EUR' }), eod: eod(), currency: 'PLN', now });
    expect(wrongCurrency).toMatchObject({ kind: 'EOD', fallbackReason: 'MQL_UNAVAILABLE', quality: 'FALLBACK_EOD' });
    const noTime = chooseDisplayQuote({ mql: mql({ effectiveAt: null }), eod: eod(), currency: 'PLN', now });
    expect(noTime).toMatchObject({ kind: 'EOD', fallbackReason: 'MQL_TIME_UNKNOWN', quality: 'FALLBACK_EOD' });
  });

  it('marks an old close stale unless the caller says it is current', () => {
    // 37 hours after 23:59:59 UTC of its date.
    const later = '2026-04-10T12:59:59Z';
    expect(chooseDisplayQuote({ eod: eod(), currency: 'PLN', now: later })).toMatchObject({ quality: 'STALE', stale: true });
    expect(chooseDisplayQuote({ eod: eod(), currency: 'PLN', now: later, eodIsCurrent: true }))
      .toMatchObject({ quality: 'VERIFIED', stale: false, currentForMarketDay: true, fallbackReason: 'MQL_UNAVAILABLE' });
    expect(chooseDisplayQuote({ eod: eod(), currency: 'PLN', now: '2026-04-09T12:00:00Z' })).toMatchObject({ quality: 'FALLBACK_EOD', stale: false });
    expect(chooseDisplayQuote({ mql: mql(), currency: 'PLN', now: '2026-04-10T12:00:00Z' })).toMatchObject({ quality: 'STALE', stale: true });
    expect(chooseDisplayQuote({ mql: mql(), currency: 'PLN', now: '2026-04-10T12:00:00Z', mqlIsCurrent: true }))
      .toMatchObject({ quality: 'INDICATIVE', stale: false });
  });

  it('ignores unusable candidates', () => {
    for (const value of ['', '0', '-1', 'abc', 'Infinity']) {
      expect(chooseDisplayQuote({ mql: mql({ value }), eod: eod({ value }), currency: 'PLN', now })).toBeNull();
    }
    expect(chooseDisplayQuote({ mql: null, eod: null, currency: 'PLN', now })).toBeNull();
    // A quote without a quality takes the default of its source.
    expect(chooseDisplayQuote({ mql: mql({ quality: null, source: 'TRADING_VIEW' }), currency: 'PLN', now })?.quality).toBe('INDICATIVE');
    expect(chooseDisplayQuote({ mql: mql({ quality: null, source: 'OTHER' }), currency: 'PLN', now })?.quality).toBe('VERIFIED');
  });
});

describe('price verification', () => {
  it.each([
    [{ quality: 'VERIFIED', effectiveDate: '2026-04-07', sourceEffectiveDate: '2026-04-07T21:00:00Z' }, true, true],
    [{ quality: 'VERIFIED', effectiveDate: '2026-04-07', sourceEffectiveDate: '2026-04-02' }, false, false],
    [{ quality: 'MARKET_CLOSED', effectiveDate: '2026-04-06', sourceEffectiveDate: '2026-04-02' }, true, false],
    [{ quality: 'INDICATIVE', effectiveDate: '2026-04-07' }, false, false],
    [{ effectiveDate: '2026-04-07', source: 'TRADING_VIEW' }, false, false],
    [{ effectiveDate: '2026-04-07', source: 'NBP' }, true, true],
  ])('%o → verified %s, exact %s', (price, verified, exact) => {
    expect(isVerifiedForDay(price)).toBe(verified);
    expect(isExactDayVerified(price)).toBe(exact);
  });

  it('finds the last positive price strictly before a date by its source date', () => {
    const prices = [
      { effectiveDate: '2026-04-01', price: '10' },
      { effectiveDate: '2026-04-06', sourceEffectiveDate: '2026-04-02', price: '12' },
      { effectiveDate: '2026-04-03', price: 0 },
      { effectiveDate: '2026-04-07', price: '13' },
    ];
    expect(lastPriceBefore('2026-04-07', prices)?.price).toBe('12');
    expect(lastPriceBefore('2026-04-02', prices)?.price).toBe('10');
    expect(lastPriceBefore('2026-04-01', prices)).toBeNull();
  });
});
