// The ETF look-through analysis: which held instruments are ETFs, what their
// stored look-through profiles add up to by country, region, sector, currency
// and holding, what they cost a year, and how much two ETFs overlap; and the
// snapshot of that analysis for every scope of the portfolio. Pure: the
// ETF-analysis sub-worker runs it, and so does the local service directly.

import { matchEtfProduct } from '../../allocation/etfCatalogue.ts';

export const ETF_SNAPSHOT_VERSION = 1;

export interface LookThroughEntry {
  name: string;
  weightPercent: string;
  ticker: string | null;
}

export interface LookThroughProfile {
  countries: LookThroughEntry[];
  regions: LookThroughEntry[];
  sectors: LookThroughEntry[];
  economicCurrencies: LookThroughEntry[];
  holdings: LookThroughEntry[];
}

export interface EtfRowInput {
  kind: string;
  instrumentId?: string | null;
  quantity?: string | number | null;
  currentValueBase?: string | number | null;
  accountId?: string | null;
  portfolioId?: string | null;
}

export interface EtfInstrumentInput {
  id: string;
  ticker?: string | null;
  exchangeCode?: string | null;
  name?: string | null;
  currency?: string | null;
  category?: string | null;
  assetClass?: string | null;
  etfLookThrough?: unknown;
  etfTerPercent?: string | number | null;
  etfTerAsOf?: string | null;
  etfLookThroughAsOf?: string | null;
}

export interface EtfAnalysisInput {
  baseCurrency: string;
  asOfDate: string;
  rows: readonly EtfRowInput[];
  instruments: readonly EtfInstrumentInput[];
}

export interface ExposureEntry {
  name: string;
  valueBase: number;
  percentOfEtfs: number | null;
  percentOfPortfolio: number | null;
  isUndetermined?: boolean;
}

const PROFILE_LISTS = ['countries', 'regions', 'sectors', 'economicCurrencies', 'holdings'] as const;
const NOT_ETF_EXCHANGES = new Set(['CUSTOM', 'PL_RETAIL', 'CRYPTO']);
const FUND_WORDS = /\b(?:ETF|ETP|UCITS)\b|\bexchange[- ]traded\b|fundusz indeksowy/i;
const CASH_TICKERS = new Set(['USD', 'EUR', 'GBP', 'HKD', 'JPY', 'CHF', 'CAD', 'AUD', 'PLN', 'CASH', 'BZFUT']);
const CASH_LIKE_NAME = /\b(?:cash|futures?|forwards?|swaps?|derivatives?)\b/i;

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** Money to 2 decimals, halves upwards. */
function money(value: number): number {
  const rounded = Math.round((value + Number.EPSILON) * 100) / 100;
  return rounded === 0 ? 0 : rounded;
}

function percent(part: number, whole: number): number | null {
  if (whole === 0) return null;
  return money((part / whole) * 100);
}

function numeric(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null;
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : null;
}

/** A stored look-through profile cleaned of unusable entries; null when it is not an object. */
export function normaliseLookThrough(value: unknown): LookThroughProfile | null {
  if (!isRecord(value)) return null;
  const profile = {} as LookThroughProfile;
  for (const list of PROFILE_LISTS) {
    const entries = Array.isArray(value[list]) ? value[list] : [];
    profile[list] = [];
    for (const entry of entries as unknown[]) {
      if (!isRecord(entry) || typeof entry.name !== 'string') continue;
      const weight = typeof entry.weightPercent === 'number' || typeof entry.weightPercent === 'string' ? Number(entry.weightPercent) : NaN;
      if (!Number.isFinite(weight) || weight <= 0 || weight > 100) continue;
      const ticker = typeof entry.ticker === 'string' && entry.ticker.trim() !== '' ? entry.ticker.trim().toUpperCase() : null;
      profile[list].push({ name: entry.name.trim(), weightPercent: String(weight), ticker });
    }
  }
  return profile;
}

/** True for an instrument that is (or behaves as) an exchange-traded fund. */
export function isEtfLike(instrument: Pick<EtfInstrumentInput, 'exchangeCode' | 'ticker' | 'name' | 'assetClass' | 'etfLookThrough'>): boolean {
  const exchange = typeof instrument.exchangeCode === 'string' ? instrument.exchangeCode.trim().toUpperCase() : '';
  if (NOT_ETF_EXCHANGES.has(exchange)) return false;
  if (normaliseLookThrough(instrument.etfLookThrough) !== null) return true;
  if (matchEtfProduct(instrument.ticker, instrument.name)) return true;
  return FUND_WORDS.test(`${instrument.assetClass ?? ''} ${instrument.name ?? ''}`);
}

interface Fund {
  instrument: EtfInstrumentInput;
  value: number;
  profile: LookThroughProfile | null;
  ter: number | null;
  annualCost: number | null;
}

function byValue<T extends { valueBase: number }>(entries: T[]): T[] {
  return entries.sort((a, b) => b.valueBase - a.valueBase);
}

function exposureList(sums: Map<string, { name: string; value: number }>, etfValue: number, portfolioValue: number): ExposureEntry[] {
  return byValue(
    [...sums.values()].map(({ name, value }) => ({
      name,
      valueBase: money(value),
      percentOfEtfs: percent(value, etfValue),
      percentOfPortfolio: percent(value, portfolioValue),
    })),
  );
}

function isCashLike(entry: LookThroughEntry): boolean {
  const symbol = (entry.ticker ?? entry.name).trim().toUpperCase();
  return CASH_TICKERS.has(symbol) || CASH_LIKE_NAME.test(entry.name);
}

/** The ETF analysis of the rows, optionally restricted to one ETF. */
export function analyseEtfExposure(input: EtfAnalysisInput, onlyInstrumentId: string | null = null) {
  const instruments = new Map(input.instruments.map((instrument) => [instrument.id, instrument]));
  const held = new Map<string, number>();
  let portfolioValue = 0;
  for (const row of input.rows) {
    const value = numeric(row.currentValueBase) ?? 0;
    portfolioValue += value;
    if (row.kind !== 'PAPER' || !row.instrumentId || !((numeric(row.quantity) ?? 0) > 0)) continue;
    held.set(row.instrumentId, (held.get(row.instrumentId) ?? 0) + value);
  }

  const standard = [...held.entries()]
    .map(([id, value]) => ({ instrument: instruments.get(id), value }))
    .filter((entry): entry is { instrument: EtfInstrumentInput; value: number } => entry.instrument?.category === 'STANDARD');

  const availableInstruments = standard
    .map(({ instrument, value }) => ({
      instrumentId: instrument.id,
      ticker: instrument.ticker ?? null,
      exchangeCode: instrument.exchangeCode ?? null,
      name: instrument.name ?? null,
      currency: instrument.currency ?? null,
      valueBase: money(value),
      suggestedEtf: isEtfLike(instrument),
      configured: normaliseLookThrough(instrument.etfLookThrough) !== null,
      terConfigured: numeric(instrument.etfTerPercent) !== null,
    }))
    .sort((a, b) => Number(b.configured) - Number(a.configured) || b.valueBase - a.valueBase);

  const allFunds: Fund[] = standard
    .filter(({ instrument }) => isEtfLike(instrument))
    .map(({ instrument, value }) => {
      const ter = numeric(instrument.etfTerPercent);
      return { instrument, value, profile: normaliseLookThrough(instrument.etfLookThrough), ter, annualCost: ter === null ? null : (value * ter) / 100 };
    })
    .sort((a, b) => b.value - a.value);
  const etfOptions = allFunds.map(({ instrument }) => ({
    instrumentId: instrument.id,
    ticker: instrument.ticker ?? null,
    name: instrument.name ?? null,
    exchangeCode: instrument.exchangeCode ?? null,
    listingCurrency: instrument.currency ?? null,
  }));
  const funds = onlyInstrumentId === null ? allFunds : allFunds.filter((fund) => fund.instrument.id === onlyInstrumentId);

  const etfValue = funds.reduce((sum, fund) => sum + fund.value, 0);
  const configuredEtfValue = funds.filter((fund) => fund.profile !== null).reduce((sum, fund) => sum + fund.value, 0);
  const annualCost = funds.reduce((sum, fund) => sum + (fund.annualCost ?? 0), 0);
  const valueWithTer = funds.filter((fund) => fund.ter !== null).reduce((sum, fund) => sum + fund.value, 0);

  const lists = { countries: new Map(), regions: new Map(), sectors: new Map(), holdings: new Map() } as Record<
    'countries' | 'regions' | 'sectors' | 'holdings',
    Map<string, { name: string; value: number }>
  >;
  for (const fund of funds) {
    if (!fund.profile) continue;
    for (const list of ['countries', 'regions', 'sectors', 'holdings'] as const) {
      for (const entry of fund.profile[list]) {
        const key = entry.name.toLowerCase();
        const sum = lists[list].get(key) ?? { name: entry.name, value: 0 };
        sum.value += (fund.value * Number(entry.weightPercent)) / 100;
        lists[list].set(key, sum);
      }
    }
  }

  const currencies = new Map<string, { name: string; value: number }>();
  let undetermined = 0;
  for (const fund of funds) {
    const weights = fund.profile?.economicCurrencies ?? [];
    const total = weights.reduce((sum, entry) => sum + Number(entry.weightPercent), 0);
    const divisor = Math.max(100, total);
    let distributed = 0;
    for (const entry of weights) {
      const part = (fund.value * Number(entry.weightPercent)) / divisor;
      distributed += part;
      const key = entry.name.toLowerCase();
      const sum = currencies.get(key) ?? { name: entry.name, value: 0 };
      sum.value += part;
      currencies.set(key, sum);
    }
    undetermined += fund.value - distributed;
  }
  const economicCurrencies: ExposureEntry[] = exposureList(currencies, etfValue, portfolioValue);
  if (money(undetermined) > 0) {
    economicCurrencies.push({
      name: 'UNDETERMINED',
      valueBase: money(undetermined),
      percentOfEtfs: percent(undetermined, etfValue),
      percentOfPortfolio: percent(undetermined, portfolioValue),
      isUndetermined: true,
    });
    byValue(economicCurrencies);
  }

  const listing = new Map<string, { name: string; value: number }>();
  for (const fund of funds) {
    const name = fund.instrument.currency ?? '';
    const sum = listing.get(name) ?? { name, value: 0 };
    sum.value += fund.value;
    listing.set(name, sum);
  }

  const overlaps = [];
  for (let i = 0; i < funds.length; i += 1) {
    for (let j = i + 1; j < funds.length; j += 1) {
      const left = funds[i];
      const right = funds[j];
      const leftHoldings = (left.profile?.holdings ?? []).filter((entry) => !isCashLike(entry));
      const rightHoldings = (right.profile?.holdings ?? []).filter((entry) => !isCashLike(entry));
      if (leftHoldings.length === 0 || rightHoldings.length === 0) continue;
      const keyOf = (entry: LookThroughEntry) => (entry.ticker !== null ? `t:${entry.ticker}` : `n:${entry.name.toLowerCase()}`);
      const rightByKey = new Map<string, LookThroughEntry>();
      for (const entry of rightHoldings) if (!rightByKey.has(keyOf(entry))) rightByKey.set(keyOf(entry), entry);
      const common: { name: string; ticker: string | null; overlapPercent: number }[] = [];
      for (const entry of leftHoldings) {
        const match = rightByKey.get(keyOf(entry));
        if (!match) continue;
        rightByKey.delete(keyOf(entry));
        common.push({ name: entry.name, ticker: entry.ticker, overlapPercent: Math.min(Number(entry.weightPercent), Number(match.weightPercent)) });
      }
      const overlap = common.reduce((sum, entry) => sum + entry.overlapPercent, 0);
      if (!(overlap > 0)) continue;
      overlaps.push({
        leftInstrumentId: left.instrument.id,
        rightInstrumentId: right.instrument.id,
        leftTicker: left.instrument.ticker ?? null,
        rightTicker: right.instrument.ticker ?? null,
        overlapPercent: money(overlap),
        commonHoldings: common
          .sort((a, b) => b.overlapPercent - a.overlapPercent)
          .slice(0, 10)
          .map((entry) => ({ ...entry, overlapPercent: money(entry.overlapPercent) })),
      });
    }
  }
  overlaps.sort((a, b) => b.overlapPercent - a.overlapPercent);

  return {
    baseCurrency: input.baseCurrency,
    asOfDate: input.asOfDate,
    etfOptions,
    totals: {
      portfolioValue: money(portfolioValue),
      etfValue: money(etfValue),
      etfPortfolioPercent: percent(etfValue, portfolioValue),
      configuredEtfValue: money(configuredEtfValue),
      lookThroughCoveragePercent: percent(configuredEtfValue, etfValue),
      annualCostBase: money(annualCost),
      effectiveTerPercent: valueWithTer === 0 ? null : Math.round((annualCost / valueWithTer) * 100 * 10_000) / 10_000,
      terCoveragePercent: percent(valueWithTer, etfValue),
    },
    etfs: funds.map((fund) => ({
      instrumentId: fund.instrument.id,
      ticker: fund.instrument.ticker ?? null,
      exchangeCode: fund.instrument.exchangeCode ?? null,
      name: fund.instrument.name ?? null,
      listingCurrency: fund.instrument.currency ?? null,
      valueBase: money(fund.value),
      portfolioPercent: percent(fund.value, portfolioValue),
      etfPercent: percent(fund.value, etfValue),
      configured: fund.profile !== null,
      terPercent: fund.ter,
      terAsOfDate: fund.instrument.etfTerAsOf ?? null,
      annualCostBase: fund.annualCost === null ? null : money(fund.annualCost),
      asOfDate: fund.instrument.etfLookThroughAsOf ?? null,
      profile: fund.profile,
    })),
    availableInstruments,
    exposures: {
      countries: exposureList(lists.countries, etfValue, portfolioValue),
      regions: exposureList(lists.regions, etfValue, portfolioValue),
      sectors: exposureList(lists.sectors, etfValue, portfolioValue),
      economicCurrencies,
      listingCurrencies: exposureList(listing, etfValue, portfolioValue),
      holdings: exposureList(lists.holdings, etfValue, portfolioValue),
    },
    overlaps,
  };
}

export type EtfExposureAnalysis = ReturnType<typeof analyseEtfExposure>;

export interface EtfAnalysisSnapshotData {
  version: 1;
  baseCurrency: string;
  asOfDate: string;
  accountPortfolios: Record<string, string | null>;
  profiles: Record<string, LookThroughProfile | null>;
  results: Record<string, EtfExposureAnalysis>;
}

/** The analysis of every scope: the whole portfolio, each portfolio and each account, each for all ETFs and per ETF. */
export function buildEtfAnalysisSnapshot(input: EtfAnalysisInput): EtfAnalysisSnapshotData {
  const accountPortfolios: Record<string, string | null> = {};
  const portfolios: string[] = [];
  const accounts: string[] = [];
  for (const row of input.rows) {
    const accountId = typeof row.accountId === 'string' && row.accountId !== '' ? row.accountId : null;
    const portfolioId = typeof row.portfolioId === 'string' && row.portfolioId !== '' ? row.portfolioId : null;
    if (accountId !== null && !accounts.includes(accountId)) {
      accounts.push(accountId);
      accountPortfolios[accountId] = portfolioId;
    }
    if (portfolioId !== null && !portfolios.includes(portfolioId)) portfolios.push(portfolioId);
  }
  const profiles: Record<string, LookThroughProfile | null> = {};
  for (const instrument of input.instruments) {
    if (isEtfLike(instrument)) profiles[instrument.id] = normaliseLookThrough(instrument.etfLookThrough);
  }
  const results: Record<string, EtfExposureAnalysis> = {};
  const scopes: Array<{ portfolio: string; account: string; rows: readonly EtfRowInput[] }> = [
    { portfolio: '', account: '', rows: input.rows },
    ...portfolios.map((portfolio) => ({ portfolio, account: '', rows: input.rows.filter((row) => row.portfolioId === portfolio) })),
    ...accounts.map((account) => ({ portfolio: '', account, rows: input.rows.filter((row) => row.accountId === account) })),
  ];
  const stripped = (analysis: EtfExposureAnalysis): EtfExposureAnalysis => ({
    ...analysis,
    etfs: analysis.etfs.map((fund) => ({ ...fund, profile: null })),
  });
  for (const scope of scopes) {
    const scoped = { ...input, rows: scope.rows };
    const all = analyseEtfExposure(scoped);
    results[JSON.stringify([scope.portfolio, scope.account, ''])] = stripped(all);
    for (const option of all.etfOptions) {
      results[JSON.stringify([scope.portfolio, scope.account, option.instrumentId])] = stripped(analyseEtfExposure(scoped, option.instrumentId));
    }
  }
  return { version: 1, baseCurrency: input.baseCurrency, asOfDate: input.asOfDate, accountPortfolios, profiles, results };
}
