// What a report says: its pages (portfolio, net worth, FIRE, in this order,
// each only when included) with their figures, read from the answers of the
// dashboard summary, the net-worth history and the FIRE plan. The texts are
// Polish for a Polish report and English otherwise.

import { periodRange } from './periods.ts';

export type ReportType = 'MONTHLY' | 'WEEKLY';
export type ReportLanguage = 'pl' | 'en' | 'de' | 'fr';

export interface ReportSources {
  summary?: Record<string, any> | null;
  history?: { rows?: Array<Record<string, any>> } | null;
  firePlan?: Record<string, any> | null;
  /** The account-history answer with `accountHistories` (details), for the accounts on the period's date. */
  accountHistory?: { accountHistories?: Array<{ id?: string; name?: string; rows?: Array<Record<string, any>> }> } | null;
}

export interface ReportMetric {
  label: string;
  value: number | null;
  /** A percentage (the FIRE rates); else money in the report currency. */
  percent?: boolean;
  tone?: 'negative' | 'positive';
}

export type ReportPage =
  | { kind: 'portfolio'; title: string; metrics: ReportMetric[]; accountsTitle: string; accounts: Array<{ name: string; value: number }> }
  | { kind: 'netWorth'; title: string; metrics: ReportMetric[] }
  | { kind: 'fire'; title: string; metrics: ReportMetric[] };

export interface ReportContent {
  subtitle: string;
  start: string;
  end: string;
  pages: ReportPage[];
}

const TEXTS = {
  en: {
    monthly: 'Monthly report',
    weekly: 'Weekly report',
    portfolio: 'Investment portfolio',
    portfolioValue: 'Portfolio value',
    netDeposits: 'Net deposits',
    profitLoss: 'Profit / loss',
    accounts: 'Investment accounts',
    account: 'Account',
    netWorth: 'Net worth',
    investments: 'Investments',
    cash: 'Cash',
    realEstate: 'Real estate',
    otherAssets: 'Other assets',
    liabilities: 'Liabilities',
    fire: 'My FIRE',
    spending: 'Monthly spending',
    expectedReturn: 'Expected annual return',
    inflation: 'Annual inflation',
    withdrawal: 'Withdrawal rate',
  },
  pl: {
    monthly: 'Raport miesięczny',
    weekly: 'Raport tygodniowy',
    portfolio: 'Portfel inwestycyjny',
    portfolioValue: 'Wartość portfela',
    netDeposits: 'Wpłaty netto',
    profitLoss: 'Zysk / strata',
    accounts: 'Konta inwestycyjne',
    account: 'Konto',
    netWorth: 'Wartość netto',
    investments: 'Inwestycje',
    cash: 'Gotówka',
    realEstate: 'Nieruchomości',
    otherAssets: 'Inne aktywa',
    liabilities: 'Zobowiązania',
    fire: 'Mój FIRE',
    spending: 'Miesięczne wydatki',
    expectedReturn: 'Oczekiwany roczny zwrot',
    inflation: 'Roczna inflacja',
    withdrawal: 'Stopa wypłaty',
  },
};

export const reportTexts = (language: ReportLanguage) => (language === 'pl' ? TEXTS.pl : TEXTS.en);

const num = (value: unknown): number | null => {
  if (value === null || value === undefined || value === '') return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
};
const orZero = (value: unknown) => num(value) ?? 0;

export interface ReportRequest {
  type: ReportType;
  period: string;
  language: ReportLanguage;
  includePortfolio: boolean;
  includeNetWorth: boolean;
  includeFire: boolean;
}

/** The pages of a report; null when the period is no period. */
export function reportContent(request: ReportRequest, sources: ReportSources): ReportContent | null {
  const range = periodRange(request.period);
  if (!range) return null;
  const x = reportTexts(request.language);
  const pages: ReportPage[] = [];
  if (request.includePortfolio) {
    const summary = sources.summary ?? {};
    const chart: Array<Record<string, any>> = Array.isArray(summary.chart) ? summary.chart : [];
    const inPeriod = chart.filter((p) => typeof p.date === 'string' && p.date >= range.start && p.date <= range.end);
    // Every figure of the page is of one date: the period's last chart point,
    // else (no point in the period) today's totals and accounts.
    const point = inPeriod.at(-1);
    const value = orZero(point ? point.accountValueBase : summary.total?.accountValueBase);
    const deposits = orZero(point ? point.netDepositsBase : summary.total?.netDepositsBase);
    const nameOf = (name: unknown) => (typeof name === 'string' && name !== '' ? name : x.account);
    const accounts = point
      ? (sources.accountHistory?.accountHistories ?? []).flatMap((history) => {
          const row = (history.rows ?? []).find((r) => r.date === point.date);
          const amount = row ? orZero(row.accountValueBase) : 0;
          return amount !== 0 ? [{ name: nameOf(history.name), value: amount }] : [];
        })
      : (Array.isArray(summary.accounts) ? (summary.accounts as Array<Record<string, any>>) : []).map((a) => ({ name: nameOf(a.account), value: orZero(a.accountValueBase) }));
    pages.push({
      kind: 'portfolio',
      title: x.portfolio,
      metrics: [
        { label: x.portfolioValue, value },
        { label: x.netDeposits, value: deposits },
        { label: x.profitLoss, value: value - deposits, tone: value - deposits < 0 ? 'negative' : 'positive' },
      ],
      accountsTitle: x.accounts,
      accounts: accounts.slice(0, 14),
    });
  }
  if (request.includeNetWorth) {
    const rows = (sources.history?.rows ?? []).filter((r) => typeof r.date === 'string' && r.date.slice(0, 10) <= range.end);
    const row = rows.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0)).at(-1) ?? {};
    pages.push({
      kind: 'netWorth',
      title: x.netWorth,
      metrics: [
        { label: x.netWorth, value: orZero(row.netWorthBase) },
        { label: x.investments, value: orZero(row.investmentsBase) },
        { label: x.cash, value: orZero(row.cashAndSavingsBase) },
        { label: x.realEstate, value: orZero(row.realEstateBase) },
        { label: x.otherAssets, value: orZero(row.otherAssetsBase) },
        { label: x.liabilities, value: Math.abs(orZero(row.liabilitiesBase)), tone: 'negative' },
      ],
    });
  }
  if (request.includeFire) {
    const plan = sources.firePlan ?? {};
    pages.push({
      kind: 'fire',
      title: x.fire,
      metrics: [
        { label: x.spending, value: orZero(plan.desiredMonthlySpending) },
        { label: x.expectedReturn, value: num(plan.expectedAnnualReturn), percent: true },
        { label: x.inflation, value: num(plan.annualInflation), percent: true },
        { label: x.withdrawal, value: num(plan.safeWithdrawalRate), percent: true },
      ],
    });
  }
  const kind = request.type === 'WEEKLY' ? x.weekly : x.monthly;
  return { subtitle: `${kind} · ${range.start} – ${range.end}`, start: range.start, end: range.end, pages };
}

/** "Brannoway-2025-12.pdf" or "Brannoway-week-2026-W01.pdf". */
export const reportFileName = (type: ReportType, period: string) => `Brannoway-${type === 'WEEKLY' ? 'week-' : ''}${period}.pdf`;

/** Money in the report currency and language (missing values as 0). */
export function formatReportMoney(value: number | null, currency: string, language: ReportLanguage): string {
  return new Intl.NumberFormat(language, { style: 'currency', currency }).format(value ?? 0);
}

/** A rate followed by "%", a dash before it when absent. */
export const formatReportPercent = (value: number | null, language: ReportLanguage) =>
  `${value === null ? '—' : new Intl.NumberFormat(language, { maximumFractionDigits: 4 }).format(value)}%`;
