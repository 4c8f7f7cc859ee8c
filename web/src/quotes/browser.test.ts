import { describe, expect, it } from 'vitest';
import {
  benchmarkStatusTone,
  countsShownOfTotal,
  eodPriceText,
  fxFilterQuery,
  fxFiltersActive,
  fxFiltersOf,
  inListingView,
  matchesFxFilters,
  refreshStatesAfterLoad,
  sourceChoices,
  isWeekendDate,
  legacyQuotesTarget,
  matchesQuoteFilters,
  nextRefreshState,
  quoteChartAxis,
  quoteFiltersOf,
  quoteFiltersQuery,
  quoteRangeWindow,
  quoteSectionLabel,
  quoteSource,
  type QuoteListFilters,
} from './browser';

describe('quote rules', () => {
  it.each([
    ['YAHOO_CARRY_FORWARD', 'Yahoo Finance', true, 'yahoo-finance'],
    ['YAHOO_FINANCE', 'Yahoo Finance', false, 'yahoo-finance'],
    ['TALLOWMERE_RETAIL_BOND_NOMINAL', 'Brannoway', false, 'tallowmere-retail-bond-nominal'],
    ['INTERNAL_CARRY_FORWARD', 'internal', true, 'internal'],
    ['unknown', 'unknown', false, 'unknown'],
    ['SOME_NEW_FEED', 'some new feed', false, 'some-new-feed'],
  ])('source %s reads %s (carried %s, data-source %s)', (raw, label, carried, dataSource) => {
    expect(quoteSource(raw)).toMatchObject({ label, carried, dataSource });
  });

  it('the chart axis has round ticks around the shown prices; a flat series is widened; no values give none', () => {
    const axis = quoteChartAxis([387.6428, 377.0839, 380.1])!;
    expect(axis).toEqual({ min: 375, max: 390, ticks: [390, 385, 380, 375] });
    expect(quoteChartAxis([100, 100, 100])).toEqual({ min: 90, max: 110, ticks: [110, 100, 90] });
    expect(quoteChartAxis([0, 0])).toMatchObject({ min: -1, max: 1 });
    expect(quoteChartAxis([])).toBeNull();
  });

  it('a refresh started at 10:00:00 stays queued for a demand updated at 09:59, and settles on a later one', () => {
    const state = { status: 'QUEUED' as const, startedAt: Date.parse('2026-12-17T10:00:00Z') };
    expect(nextRefreshState(state, { demandStatus: 'READY', demandError: null, demandUpdatedAt: '2026-12-17T09:59:00Z' }).status).toBe('QUEUED');
    expect(nextRefreshState(state, { demandStatus: 'READY', demandError: null, demandUpdatedAt: '2026-12-17T10:00:03Z' }).status).toBe('SUCCEEDED');
    expect(nextRefreshState(state, { demandStatus: 'FAILED', demandError: 'no data', demandUpdatedAt: '2026-12-17T10:00:03Z' })).toMatchObject({ status: 'FAILED', error: 'no data' });
    expect(nextRefreshState(state, { demandStatus: 'PENDING', demandError: 'rate limited', demandUpdatedAt: '2026-12-17T10:00:03Z' }).status).toBe('WAITING');
    expect(nextRefreshState(state, { demandStatus: 'PENDING', demandError: null, demandUpdatedAt: null }).status).toBe('QUEUED');
  });
});

describe('quote addresses and filters', () => {
  it.each([
    ['fx', '/market-quotes/fx'],
    ['mql', '/market-quotes/mql'],
    ['benchmarks', '/market-quotes/eod'],
    ['crypto-eod', '/market-quotes/eod'],
    [undefined, '/market-quotes/eod'],
  ])('/admin/quotes/%s leads to %s', (section, target) => expect(legacyQuotesTarget(section)).toBe(target));

  it('weekends are read at midnight UTC', () => {
    expect(['2026-12-12', '2026-12-13', '2026-12-14'].map(isWeekendDate)).toEqual([true, true, false]);
  });

  it('filters round-trip through the query without defaults; a crypto query ignores the listing filter', () => {
    const query = new URLSearchParams('listing=delisted&q=cd&market=WSE&currency=all&source=YAHOO_FINANCE');
    const filters = quoteFiltersOf(query, false);
    expect(filters).toEqual({ q: 'cd', market: 'WSE', currency: 'all', source: 'YAHOO_FINANCE', listing: 'delisted' });
    expect(quoteFiltersQuery(filters).toString()).toBe('listing=delisted&q=cd&market=WSE&source=YAHOO_FINANCE');
    expect(quoteFiltersOf(query, true).listing).toBe('current');
    expect(quoteFiltersQuery(quoteFiltersOf(new URLSearchParams(), false)).toString()).toBe('');
  });
});

describe('instrument list views', () => {
  const filters = (over: Partial<QuoteListFilters> = {}): QuoteListFilters => ({ q: '', market: 'all', currency: 'all', source: 'all', listing: 'current', ...over });
  const cdr = { ticker: 'CDR', name: 'CD Projekt', marketplace: 'WSE', currency: 'PLN' };

  it.each([
    [{ q: 'projekt' }, true],
    [{ q: ' cdr ' }, true],
    [{ q: 'orlen' }, false],
    [{ market: 'NASDAQ' }, false],
    [{ currency: 'PLN' }, true],
    [{ source: 'YAHOO_FINANCE' }, true],
    [{ source: 'NBP' }, false],
  ])('filters %j keep CD Projekt: %s', (over, kept) => {
    expect(matchesQuoteFilters(cdr, filters(over), ['YAHOO_FINANCE'], 'en')).toBe(kept);
  });

  it('"current" hides delisted listings, "delisted" shows only them, "all" both', () => {
    const statuses = ['ACTIVE', 'DELISTED', null];
    expect(statuses.map((s) => inListingView(s, 'current'))).toEqual([true, false, true]);
    expect(statuses.map((s) => inListingView(s, 'delisted'))).toEqual([false, true, false]);
    expect(statuses.map((s) => inListingView(s, 'all'))).toEqual([true, true, true]);
  });

  it('the count reads "shown of total" with a filter, or with delisted listings outside crypto', () => {
    expect(countsShownOfTotal(filters(), false, 0)).toBe(false);
    expect(countsShownOfTotal(filters(), false, 1)).toBe(true);
    expect(countsShownOfTotal(filters(), true, 1)).toBe(false);
    expect(countsShownOfTotal(filters({ q: 'x' }), true, 0)).toBe(true);
    expect(countsShownOfTotal(filters({ listing: 'all' }), false, 0)).toBe(true);
  });
});

describe('quote history ranges', () => {
  const points = ['2026-09-01', '2026-11-17', '2026-11-18', '2026-12-16', '2026-12-17'].map((date) => ({ date }));
  it.each([
    [1, ['2026-12-16', '2026-12-17']],
    [30, ['2026-11-17', '2026-11-18', '2026-12-16', '2026-12-17']],
    [29, ['2026-11-18', '2026-12-16', '2026-12-17']],
    [undefined, points.map((p) => p.date)],
  ])('%s days from the newest point keep %j', (days, kept) => {
    expect(quoteRangeWindow(points, days).map((p) => p.date)).toEqual(kept);
  });

  it('an empty history stays empty; a detail page names its section with blanks for hyphens', () => {
    expect(quoteRangeWindow([], 30)).toEqual([]);
    expect(quoteSectionLabel('crypto-eod')).toBe('CRYPTO EOD');
  });
});

describe('quote list rules', () => {
  it('a reload settles the refresh of the row it names (by global instrument, else own id) and keeps the others', () => {
    const startedAt = Date.parse('2026-12-17T10:00:00Z');
    const states = { g1: { status: 'QUEUED' as const, startedAt }, own2: { status: 'QUEUED' as const, startedAt }, gone: { status: 'WAITING' as const, startedAt, error: 'slow' } };
    const ready = { demandStatus: 'READY', demandError: null, demandUpdatedAt: '2026-12-17T10:00:05Z' };
    const next = refreshStatesAfterLoad(states, [
      { id: 'own1', globalInstrumentId: 'g1', ...ready },
      { id: 'own2', globalInstrumentId: null, ...ready },
      { id: 'g1', globalInstrumentId: 'other', demandStatus: 'FAILED', demandError: 'x', demandUpdatedAt: '2026-12-17T10:00:05Z' },
    ]);
    expect(next).toEqual({ g1: { status: 'SUCCEEDED', startedAt, error: null }, own2: { status: 'SUCCEEDED', startedAt, error: null }, gone: states.gone });
  });

  it('exchange-rate filters: a search matches either currency or the pair, choices match exactly, a pair without a rate has no source', () => {
    const pln = { baseCurrency: 'PLN', quoteCurrency: 'EUR', latest: { source: 'NBP' } };
    const bare = { baseCurrency: 'USD', quoteCurrency: 'CHF', latest: null };
    const filters = (query: string) => fxFiltersOf(new URLSearchParams(query));
    expect([pln, bare].filter((r) => matchesFxFilters(r, filters('')))).toEqual([pln, bare]);
    expect([pln, bare].filter((r) => matchesFxFilters(r, filters('q=eur/pl')))).toEqual([pln]);
    expect([pln, bare].filter((r) => matchesFxFilters(r, filters('q=%20chf%20')))).toEqual([bare]);
    expect([pln, bare].filter((r) => matchesFxFilters(r, filters('quote=EU')))).toEqual([]);
    expect([pln, bare].filter((r) => matchesFxFilters(r, filters('source=NBP')))).toEqual([pln]);
    expect([fxFiltersActive(filters('')), fxFiltersActive(filters('q=%20')), fxFiltersActive(filters('base=PLN'))]).toEqual([false, false, true]);
    expect(fxFilterQuery(new URLSearchParams('q=eur&base=PLN'), 'base', 'all').toString()).toBe('q=eur');
    expect(fxFilterQuery(new URLSearchParams('q=eur'), 'q', '').toString()).toBe('');
    expect(fxFilterQuery(new URLSearchParams('q=eur'), 'source', 'NBP').toString()).toBe('q=eur&source=NBP');
  });

  it('matrix prices, source choices and benchmark tones', () => {
    expect(eodPriceText('101.5', 'PERCENT_OF_NOMINAL', 'PLN', 'en')).toBe('101.50%');
    expect(eodPriceText('1234.5', 'CURRENCY', 'USD', 'en')).toBe('1,234.50 USD');
    // Ordered by label: "Financial Times" before "NBP" before "Yahoo Finance", duplicates once.
    expect(sourceChoices(['YAHOO_FINANCE', 'NBP', 'FINANCIAL_TIMES', 'NBP'])).toEqual(['FINANCIAL_TIMES', 'NBP', 'YAHOO_FINANCE']);
    expect((['READY', 'STALE', 'FAILED', 'PENDING', 'RUNNING', 'RELOAD_PENDING'] as const).map(benchmarkStatusTone)).toEqual(['completed', 'failed', 'failed', 'running', 'running', 'running']);
  });
});
