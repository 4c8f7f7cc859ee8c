// Reading the stored ETF-analysis snapshot for one view, and the averages of
// the ETF annual returns.

export const ETF_ANALYSIS_VERSION = 1;

export interface EtfExposureEntry {
  name: string;
  valueBase: number;
  percentOfEtfs: number | null;
  percentOfPortfolio: number | null;
  isUndetermined?: boolean;
}

export interface EtfAnalysisTotals {
  portfolioValue: number;
  etfValue: number;
  etfPortfolioPercent: number | null;
  configuredEtfValue: number;
  lookThroughCoveragePercent: number | null;
  annualCostBase: number;
  effectiveTerPercent: number | null;
  terCoveragePercent: number | null;
}

export interface EtfAnalysisFund {
  instrumentId: string;
  profile?: unknown;
  [field: string]: unknown;
}

export interface EtfAnalysis {
  baseCurrency: string;
  asOfDate: string | null;
  etfOptions: unknown[];
  totals: EtfAnalysisTotals;
  etfs: EtfAnalysisFund[];
  availableInstruments: unknown[];
  exposures: {
    countries: EtfExposureEntry[];
    regions: EtfExposureEntry[];
    sectors: EtfExposureEntry[];
    economicCurrencies: EtfExposureEntry[];
    listingCurrencies: EtfExposureEntry[];
    holdings: EtfExposureEntry[];
  };
  overlaps: unknown[];
  [field: string]: unknown;
}

export interface EtfAnalysisSnapshot {
  version: number;
  baseCurrency?: string;
  asOfDate?: string;
  accountPortfolios?: Record<string, string | null | undefined>;
  profiles?: Record<string, unknown>;
  results?: Record<string, EtfAnalysis | undefined>;
}

/** The analysis of a view with nothing in it. */
export function emptyEtfAnalysis(baseCurrency: string, asOfDate: string | null): EtfAnalysis {
  return {
    baseCurrency,
    asOfDate,
    etfOptions: [],
    totals: {
      portfolioValue: 0,
      etfValue: 0,
      etfPortfolioPercent: null,
      configuredEtfValue: 0,
      lookThroughCoveragePercent: null,
      annualCostBase: 0,
      effectiveTerPercent: null,
      terCoveragePercent: null,
    },
    etfs: [],
    availableInstruments: [],
    exposures: { countries: [], regions: [], sectors: [], economicCurrencies: [], listingCurrencies: [], holdings: [] },
    overlaps: [],
  };
}

function text(value: string | null | undefined): string {
  return typeof value === 'string' ? value : '';
}

/**
 * The stored analysis of one view: the result under the key [portfolio (empty
 * when an account is chosen), account, third restriction], with each fund's
 * profile attached from the snapshot. An empty analysis when the snapshot is
 * missing or of another version, when the chosen account belongs to another
 * portfolio than the chosen one, or when no result is stored for the view.
 */
export function etfAnalysisForView(
  snapshot: EtfAnalysisSnapshot | null | undefined,
  baseCurrency: string,
  asOfDate: string | null,
  portfolioId: string | null | undefined,
  accountId: string | null | undefined,
  personId: string | null | undefined,
): EtfAnalysis {
  const empty = () => emptyEtfAnalysis(baseCurrency, asOfDate);
  if (!snapshot || typeof snapshot !== 'object' || snapshot.version !== ETF_ANALYSIS_VERSION) return empty();
  const portfolio = text(portfolioId);
  const account = text(accountId);
  if (account !== '' && portfolio !== '') {
    const owner = snapshot.accountPortfolios?.[account];
    if (owner !== undefined && owner !== null && owner !== portfolio) return empty();
  }
  const key = JSON.stringify([account !== '' ? '' : portfolio, account, text(personId)]);
  const result = snapshot.results?.[key];
  if (!result || typeof result !== 'object') return empty();
  const profiles = snapshot.profiles ?? {};
  return {
    ...result,
    etfs: (Array.isArray(result.etfs) ? result.etfs : []).map((fund) => ({ ...fund, profile: profiles[fund.instrumentId] ?? null })),
  };
}

export interface EtfYearReturn {
  year: number;
  period: string;
  returnPercent: number | null;
  fromDate?: string;
  toDate?: string;
}

export interface EtfAnnualPerformance {
  currency?: string;
  asOfDate?: string;
  years: readonly EtfYearReturn[];
}

function currentUtcYear(): number {
  return new Date().getUTCFullYear();
}

/** The years from the earliest year of any record to the current year, newest first. */
export function performanceYears(
  performances: readonly (EtfAnnualPerformance | null | undefined)[],
  currentYear: number = currentUtcYear(),
): number[] {
  let earliest = currentYear;
  for (const performance of performances) {
    for (const record of performance?.years ?? []) {
      if (Number.isInteger(record.year) && record.year < earliest) earliest = record.year;
    }
  }
  const years: number[] = [];
  for (let year = currentYear; year >= earliest; year -= 1) years.push(year);
  return years;
}

/** The mean of the full calendar years before the current one (the current year and a first partial year left out). */
export function averageFullYearReturn(
  performance: EtfAnnualPerformance | null | undefined,
  currentYear: number = currentUtcYear(),
): { count: number; percent: number | null } {
  const full = (performance?.years ?? []).filter(
    (record) => record.period === 'FULL_YEAR' && record.year < currentYear && typeof record.returnPercent === 'number' && Number.isFinite(record.returnPercent),
  );
  if (full.length === 0) return { count: 0, percent: null };
  return { count: full.length, percent: full.reduce((sum, record) => sum + (record.returnPercent as number), 0) / full.length };
}

export interface EtfReturnRow {
  currentValue: number | null | undefined;
  performance: EtfAnnualPerformance | null | undefined;
}

export interface WeightedReturn {
  totalValue: number;
  coveredValue: number;
  missingValuations: number;
  coveragePercent: number | null;
  percent: number | null;
  annualAmount: number | null;
}

/**
 * The value-weighted average of the ETFs' full-year averages over the ETFs held
 * now. Any ETF without a known current value makes the three figures unknown.
 */
export function weightedHistoricalReturn(rows: readonly EtfReturnRow[], currentYear: number = currentUtcYear()): WeightedReturn {
  let totalValue = 0;
  let coveredValue = 0;
  let weighted = 0;
  let missingValuations = 0;
  for (const row of rows) {
    const value = row.currentValue;
    if (typeof value !== 'number' || !Number.isFinite(value)) {
      missingValuations += 1;
      continue;
    }
    if (value <= 0) continue;
    totalValue += value;
    const average = averageFullYearReturn(row.performance, currentYear).percent;
    if (average === null) continue;
    coveredValue += value;
    weighted += value * average;
  }
  const unknown = missingValuations > 0;
  return {
    totalValue,
    coveredValue,
    missingValuations,
    coveragePercent: unknown || totalValue === 0 ? null : (coveredValue / totalValue) * 100,
    percent: unknown || coveredValue === 0 ? null : weighted / coveredValue,
    annualAmount: unknown || coveredValue === 0 ? null : weighted / 100,
  };
}
