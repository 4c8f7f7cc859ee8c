import { describe, expect, it } from 'vitest';
import { EXCHANGES, exchangeLabel, exchangeSupport, stockSupportCounts } from './exchanges';

describe('exchange list and support', () => {
  it('holds 52 exchanges with unique codes in five regions', () => {
    expect(EXCHANGES).toHaveLength(52);
    expect(new Set(EXCHANGES.map((exchange) => exchange.code)).size).toBe(52);
    expect(exchangeLabel(EXCHANGES.find((exchange) => exchange.code === 'WSE')!)).toBe('WSE — Warsaw Stock Exchange');
  });

  it.each([
    // code, search, stocks, composition/history/corporate actions, bonds
    ['WSE', 'FULL', 'FULL', 'LIMITED', 'LIMITED'],
    ['ETR', 'FULL', 'FULL', 'LIMITED', 'UNAVAILABLE'],
    ['BIT', 'LIMITED', 'LIMITED', 'LIMITED', 'UNAVAILABLE'],
    ['NYSE', 'LIMITED', 'UNAVAILABLE', 'UNAVAILABLE', 'UNAVAILABLE'],
  ])('%s: search %s, stocks %s, history %s, bonds %s', (code, search, stocks, history, bonds) => {
    const support = exchangeSupport(code);
    expect(support).toEqual({
      instrumentSearch: search,
      stocks,
      etfs: stocks,
      etfComposition: history,
      dailyPriceHistory: history,
      corporateActions: history,
      listedBonds: bonds,
    });
  });

  it('counts 8 fully, 6 partly and 38 not supported stock markets', () => {
    expect(stockSupportCounts()).toEqual({ FULL: 8, LIMITED: 6, UNAVAILABLE: 38 });
  });
});
