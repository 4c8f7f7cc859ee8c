// The console's quote browsers over what the stand-in delivered: the EOD
// matrix of the listings in demand with refreshes through the worker, and
// the stored current-quote readings.

import { CRYPTO_SPOT } from '../../../web/src/market/calendar.ts';
import { addDays } from '../../../web/src/money/dates.ts';
import { HttpError, notFound } from '../http/errors.ts';
import { created, ok, type Router } from '../http/router.ts';
import type { Services } from '../services.ts';
import { syntheticDailyCloses } from '../market-reference/data/syntheticMarket.ts';
import { benchmarkSeries, globalInstrumentId } from '../market-reference/history.ts';
import { BENCHMARK_CATALOGUE } from '../../../web/src/vault/service/benchmarks.ts';
import { fxPoints } from '../market-reference/quotes.ts';
import { confirmedDelisting } from '../market-reference/data/listingLifecycles.ts';
import { REFERENCE_RECORDS } from '../market-reference/data/referenceInstruments.ts';
import { requireAdmin } from './adminAccess.ts';
import type { EodListingRow, MarketDelivery, QuoteDemandRow } from './marketDelivery.ts';
import type { Worker } from './worker.ts';
import type { GatedListing } from '../market-reference/gate.ts';

const MATRIX_DAYS = 10;
const SOURCE = 'INTERNAL';
const iso = (ms: number | null) => (ms === null ? null : new Date(ms).toISOString());
const listingOf = (row: { exchange_code: string; ticker: string; currency: string; category: string }) => ({
  exchangeCode: row.exchange_code,
  ticker: row.ticker,
  currency: row.currency,
  category: row.category,
});

type ListingRow = { listing_key: string; exchange_code: string; ticker: string; currency: string; category: string };

/** What a listing row shows of itself: the reference data's name and ISIN, and its confirmed delisting. */
function identityOf(row: ListingRow) {
  const reference = REFERENCE_RECORDS.find((r) => r.exchangeCode === row.exchange_code && r.ticker === row.ticker && r.currency === row.currency);
  const delisting = confirmedDelisting(listingOf(row));
  return {
    name: reference?.name ?? row.ticker,
    isin: reference?.isin ?? null,
    listingStatus: delisting ? 'DELISTED' : 'ACTIVE',
    listingLifecycle: { delistedAt: delisting?.delistedAt ?? null },
    lastTradingDate: delisting?.lastTradingDate ?? null,
  };
}

/** The last session shown of a listing: its last delivered one, at most its last trading day. */
function shownThrough(row: EodListingRow): string | null {
  const last = confirmedDelisting(listingOf(row))?.lastTradingDate ?? null;
  return row.through_date !== null && last !== null && last < row.through_date ? last : row.through_date;
}

/** The matrix's dates: yesterday and the nine days before it, newest first. */
export function matrixDates(now: number): string[] {
  const yesterday = addDays(new Date(now).toISOString().slice(0, 10), -1);
  return Array.from({ length: MATRIX_DAYS }, (_, i) => addDays(yesterday, -i));
}

/** The delivered closes on the dates; a day without a session carries the latest earlier close. */
function pricesOf(row: EodListingRow, dates: string[]) {
  const through = shownThrough(row);
  if (through === null) return dates.map(() => null);
  const oldest = dates[dates.length - 1]!;
  if (through < oldest) return dates.map(() => null);
  const closes = syntheticDailyCloses(listingOf(row), addDays(oldest, -10), through);
  return dates.map((date) => {
    if (date > through) return null;
    const own = closes.find((c) => c.date === date);
    if (own) return { price: own.close, source: SOURCE };
    const earlier = closes.filter((c) => c.date < date).at(-1);
    return earlier ? { price: earlier.close, source: `${SOURCE}_CARRY_FORWARD` } : null;
  });
}

export function registerQuoteRoutes(
  router: Router,
  services: Services,
  delivery: MarketDelivery,
  worker: Worker,
  /** The per-listing synchronisation an administrator set, when the registry is present. */
  registry?: { syncEnabled(listing: GatedListing): boolean },
): void {
  const now = () => services.clock.now();
  const syncEnabled = (row: ListingRow) => delivery.sourceOn(listingOf(row), 'EOD') && (registry?.syncEnabled(listingOf(row)) ?? true);

  for (const [path, crypto] of [['/admin/quotes/eod', false], ['/admin/quotes/crypto/eod', true]] as const) {
    router.get(path, (ctx) => {
      requireAdmin(ctx, services);
      const dates = matrixDates(now());
      const instruments = delivery
        .eodListings()
        .filter((row) => (row.category === CRYPTO_SPOT) === crypto)
        .map((row) => {
          const id = globalInstrumentId(listingOf(row));
          const { name, isin, listingStatus, listingLifecycle } = identityOf(row);
          return {
            id,
            key: row.listing_key,
            globalInstrumentId: id,
            ticker: row.ticker,
            name,
            marketplace: row.exchange_code,
            currency: row.currency,
            isin,
            quoteUnit: 'CURRENCY',
            listingStatus,
            listingLifecycle,
            syncEnabled: syncEnabled(row),
            prices: pricesOf(row, dates),
            demandStatus: row.demand_status,
            demandError: row.demand_error,
            demandUpdatedAt: iso(row.demand_updated_at),
          };
        });
      return ok({ dates, instruments });
    });
  }

  for (const kind of ['refresh', 'refresh-full'] as const) {
    router.post(`/admin/quotes/eod/:id/${kind}`, (ctx) => {
      requireAdmin(ctx, services);
      const row = delivery.eodListings().find((r) => globalInstrumentId(listingOf(r)) === ctx.params.id);
      if (!row) throw notFound('The instrument is not in demand.', 'INSTRUMENT_NOT_FOUND');
      // A delisted listing has no sessions left to fetch: its provider retrieval is off.
      if (confirmedDelisting(listingOf(row))) throw new HttpError(409, 'LISTING_DELISTED', 'The listing is delisted; its EOD quotes are no longer fetched.');
      if (!syncEnabled(row)) throw new HttpError(409, 'INSTRUMENT_SYNC_DISABLED', 'Synchronization of the listing is disabled by an administrator.');
      delivery.markDemand(row.listing_key, 'PENDING', null, now());
      return created({ runId: worker.enqueue(kind, null, row.listing_key), demandStatus: 'PENDING' });
    });
  }

  // A listing's delivered EOD history, oldest first, up to its last delivered session.
  const HISTORY_DAYS = 5 * 365;
  for (const [path, crypto] of [['/admin/quotes/eod/:id', false], ['/admin/quotes/crypto/eod/:id', true]] as const) {
    router.get(path, (ctx) => {
      requireAdmin(ctx, services);
      const row = delivery.eodListings().find((r) => (r.category === CRYPTO_SPOT) === crypto && globalInstrumentId(listingOf(r)) === ctx.params.id);
      if (!row) throw notFound('The instrument is not in demand.', 'INSTRUMENT_NOT_FOUND');
      const through = shownThrough(row);
      const closes = through === null ? [] : syntheticDailyCloses(listingOf(row), addDays(through, -HISTORY_DAYS), through);
      return ok({
        instrument: { key: row.listing_key, ticker: row.ticker, name: identityOf(row).name, marketplace: row.exchange_code, currency: row.currency, quoteUnit: 'CURRENCY' },
        history: closes.map((c) => ({ date: c.date, price: c.close, cleanPrice: null, accruedInterest: null, currency: row.currency, source: SOURCE })),
      });
    });
  }

  // A listing's stored current-quote readings, oldest first.
  for (const [path, crypto] of [['/admin/quotes/mql/:id', false], ['/admin/quotes/crypto/mql/:id', true]] as const) {
    router.get(path, (ctx) => {
      requireAdmin(ctx, services);
      const row = [...delivery.quotedListings(), ...delivery.quoteDemands()].find((r) => (r.category === CRYPTO_SPOT) === crypto && globalInstrumentId(listingOf(r)) === ctx.params.id);
      if (!row) throw notFound('The instrument has no current-quote demand.', 'INSTRUMENT_NOT_FOUND');
      const history = delivery.readings(row.listing_key).map((reading) => {
        const answer = JSON.parse(reading.answer) as { price: string | null; source: string; fetchedAt: string; effectiveDate?: string; previousClosePrice: string | null };
        const change = answer.price === null || answer.previousClosePrice === null ? null : Number(answer.price) - Number(answer.previousClosePrice);
        return {
          fetchedAt: answer.fetchedAt,
          date: answer.effectiveDate ?? answer.fetchedAt.slice(0, 10),
          price: answer.price,
          dailyChange: change === null ? null : change.toFixed(2),
          dailyChangePercent: change === null || Number(answer.previousClosePrice) === 0 ? null : ((change / Number(answer.previousClosePrice)) * 100).toFixed(2),
          source: answer.source,
        };
      });
      return ok({ instrument: { key: row.listing_key, ticker: row.ticker, name: identityOf(row).name, marketplace: row.exchange_code, currency: row.currency, quoteUnit: 'CURRENCY' }, history });
    });
  }

  // A delivered pair's daily rates, oldest first.
  router.get('/admin/quotes/fx/:base/:quote', (ctx) => {
    requireAdmin(ctx, services);
    const pair = delivery.fxPairs().find((p) => p.base_currency === ctx.params.base && p.quote_currency === ctx.params.quote);
    if (!pair) throw notFound('No rates are stored for the currency pair.', 'PAIR_NOT_FOUND');
    const today = new Date(now()).toISOString().slice(0, 10);
    const history = fxPoints(pair.base_currency, pair.quote_currency, addDays(today, -HISTORY_DAYS), today, now()).map((p) => ({
      date: p.date,
      rate: p.rate,
      source: p.source,
      isCarry: p.sourceEffectiveDate !== p.date,
      sourceDate: p.sourceEffectiveDate,
    }));
    return ok({ pair: { baseCurrency: pair.base_currency, quoteCurrency: pair.quote_currency }, history });
  });

  // The latest rate of every pair delivered so far; a day without its own table carries the latest earlier one.
  router.get('/admin/quotes/fx', (ctx) => {
    requireAdmin(ctx, services);
    const today = new Date(now()).toISOString().slice(0, 10);
    const rates = delivery.fxPairs().map((pair) => {
      const latest = fxPoints(pair.base_currency, pair.quote_currency, addDays(today, -14), today, now()).at(-1) ?? null;
      return {
        id: `${pair.base_currency}/${pair.quote_currency}`,
        baseCurrency: pair.base_currency,
        quoteCurrency: pair.quote_currency,
        latest: latest
          ? { rate: latest.rate, date: latest.date, source: latest.source, isCarry: latest.sourceEffectiveDate !== latest.date, sourceDate: latest.sourceEffectiveDate }
          : null,
      };
    });
    return ok({ rates });
  });

  // Each benchmark some workspace asked for, with its stored series; a full reload goes through the worker.
  router.get('/admin/quotes/benchmarks', (ctx) => {
    requireAdmin(ctx, services);
    const today = new Date(now()).toISOString().slice(0, 10);
    const benchmarks = delivery.benchmarks().map((row) => {
      const answer = benchmarkSeries(new URLSearchParams({ code: row.code, from: '1990-01-01', to: today }), services.clock);
      const data = (answer.kind === 'json' ? answer.data : {}) as { source?: string; currency?: string; points?: Array<{ date: string; value: string }> };
      const points = data.points ?? [];
      const next = new Date(row.synced_at);
      next.setUTCDate(next.getUTCDate() + 1);
      next.setUTCHours(22, 0, 0, 0);
      return {
        code: row.code,
        name: BENCHMARK_CATALOGUE.find((entry) => entry.code === row.code)?.name ?? row.code,
        sourceKind: row.code === 'cpi' ? 'GUS_CPI' : 'YAHOO',
        sourceLabel: data.source ?? null,
        sourceSymbol: row.code,
        lastValue: points.at(-1)?.value ?? null,
        currency: data.currency ?? null,
        firstDate: points[0]?.date ?? null,
        lastDate: points.at(-1)?.date ?? null,
        pointCount: points.length,
        syncedAt: iso(row.synced_at),
        nextSyncAt: next.toISOString(),
        status: row.status,
        lastError: row.last_error,
        failures: row.failures,
      };
    });
    return ok({ benchmarks });
  });

  // A stored benchmark's series, oldest first.
  router.get('/admin/quotes/benchmarks/:code', (ctx) => {
    requireAdmin(ctx, services);
    const row = delivery.benchmarks().find((b) => b.code === ctx.params.code);
    if (!row) throw notFound('The benchmark has no stored history.', 'BENCHMARK_NOT_FOUND');
    const today = new Date(now()).toISOString().slice(0, 10);
    const answer = benchmarkSeries(new URLSearchParams({ code: row.code, from: '1990-01-01', to: today }), services.clock);
    const data = (answer.kind === 'json' ? answer.data : {}) as { source?: string; currency?: string; points?: Array<{ date: string; value: string }> };
    return ok({
      benchmark: { name: BENCHMARK_CATALOGUE.find((entry) => entry.code === row.code)?.name ?? row.code, source: data.source ?? null, currency: data.currency ?? null },
      history: (data.points ?? []).map((p) => ({ date: p.date, value: p.value })),
    });
  });

  router.post('/admin/quotes/benchmarks/:code/reload-full', (ctx) => {
    requireAdmin(ctx, services);
    const row = delivery.benchmarks().find((b) => b.code === ctx.params.code);
    if (!row) throw notFound('The benchmark has no stored history.', 'BENCHMARK_NOT_FOUND');
    delivery.setBenchmark(row.code, 'RELOAD_PENDING', null);
    return created({ runId: worker.enqueue('reload-full', null, row.code), status: 'RELOAD_PENDING' });
  });

  // Every listing whose current quote was asked for: its newest reading, and when and why the next attempt comes.
  for (const [path, crypto] of [['/admin/quotes/mql', false], ['/admin/quotes/crypto/mql', true]] as const) {
    router.get(path, (ctx) => {
      requireAdmin(ctx, services);
      const readings = new Map(delivery.quotedListings().map((row) => [row.listing_key, row]));
      const demands = new Map(delivery.quoteDemands().map((row) => [row.listing_key, row]));
      const rows: ListingRow[] = [...new Set([...readings.keys(), ...demands.keys()])].map((key) => (readings.get(key) ?? demands.get(key))!);
      const instruments = rows
        .filter((row) => (row.category === CRYPTO_SPOT) === crypto)
        .sort((a, b) => a.ticker.localeCompare(b.ticker) || a.exchange_code.localeCompare(b.exchange_code))
        .map((row) => {
          const key = row.listing_key;
          const reading = readings.get(key);
          const demand: QuoteDemandRow | undefined = demands.get(key);
          const answer = reading ? (JSON.parse(reading.answer) as { price: string; source: string; fetchedAt: string; previousClosePrice: string | null }) : null;
          const change = answer === null || answer.previousClosePrice === null ? null : Number(answer.price) - Number(answer.previousClosePrice);
          const { name, isin } = identityOf(row);
          return {
            id: globalInstrumentId(listingOf(row)),
            key,
            ticker: row.ticker,
            name,
            marketplace: row.exchange_code,
            currency: row.currency,
            isin,
            quoteUnit: 'CURRENCY',
            quote: answer && {
              price: answer.price,
              source: answer.source,
              fetchedAt: answer.fetchedAt,
              dailyChange: change === null ? null : change.toFixed(2),
              dailyChangePercent: change === null || Number(answer.previousClosePrice) === 0 ? null : ((change / Number(answer.previousClosePrice)) * 100).toFixed(2),
            },
            demand: {
              nextAttemptAt: iso(demand?.next_attempt_at ?? null),
              retryAttempt: demand && demand.retry_attempt > 0 ? demand.retry_attempt : null,
              retryReason: demand?.retry_reason ?? null,
              lastError: demand?.last_error ?? null,
              lastErrorCode: demand?.last_error_code ?? null,
              status: demand?.status ?? 'READY',
            },
          };
        });
      return ok({ instruments });
    });
  }
}
