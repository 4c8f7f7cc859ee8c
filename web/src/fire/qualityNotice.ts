// The FIRE data-quality notice: which facts behind the shown result are
// incomplete, stale or failed, grouped by problem, each with its reason and the
// place where the user can fix it.

import type { FireReadiness } from './engine';
import {
  groupReadinessIssues, normaliseValuationReason, type IssueDetail, type IssueGroup, type IssueProblem, type ReadinessIssue,
  type ValuationReason,
} from './readinessIssues';

export type FireNoticeKind = 'FAILED' | 'STALE' | 'PARTIAL';

export interface FireQualityNotice {
  kind: FireNoticeKind;
  asOfDate: string | null;
  revision: string | null;
  issues: ReadinessIssue[];
}

export interface FireNoticeState {
  loaded: boolean;
  /** Labels of the loads that failed. */
  failures: readonly string[];
  /** The net-worth result is stale. */
  staleResult: boolean;
  readiness: FireReadiness | null | undefined;
}

/** The notice of the page's state, or null when there is nothing to say. */
export function fireQualityNotice(state: FireNoticeState): FireQualityNotice | null {
  if (!state.loaded && state.failures.length === 0) return null;
  const readiness = state.readiness ?? null;
  const issues: ReadinessIssue[] = [...(Array.isArray(readiness?.issues) ? (readiness.issues as ReadinessIssue[]) : [])];
  for (const label of state.failures) issues.push({ source: label, quality: 'UNAVAILABLE', message: 'FIRE_SOURCE_REFRESH_FAILED' });
  if (state.staleResult && issues.length === 0) issues.push({ source: 'fire-result', quality: 'STALE', message: 'FIRE_SOURCE_RESULT_STALE' });
  let kind: FireNoticeKind | null = null;
  if (readiness?.status === 'FAILED') kind = 'FAILED';
  else if (state.failures.length > 0 || state.staleResult || readiness?.status === 'STALE') kind = 'STALE';
  else if (!readiness || readiness.status === 'PARTIAL') kind = 'PARTIAL';
  if (!kind) return null;
  return { kind, asOfDate: readiness?.asOfDate ?? null, revision: readiness?.revision ?? null, issues };
}

interface MissingMarketEntry {
  instrumentId?: string | null;
  instrumentName?: string | null;
  instrumentTicker?: string | null;
  exchangeCode?: string | null;
  currency?: string | null;
  accountId?: string | null;
  accountName?: string | null;
  observedAt?: string | null;
  reason?: string | null;
  quality?: string | null;
}

interface NetWorthItemLike {
  id?: string;
  kind?: string;
  name?: string | null;
  currency?: string | null;
  includeInFire?: boolean;
  valuationSource?: string | null;
  valuationDate?: string | null;
}

/** Every issue the notice shows: missing prices, model valuations, the net-worth readiness and the notice's own. */
export function fireNoticeIssues(options: {
  summary?: { valuationQuality?: string | null; missingMarketData?: unknown } | null;
  netWorth?: { items?: unknown; readiness?: FireReadiness | null } | null;
  notice: FireQualityNotice;
}): ReadinessIssue[] {
  const issues: ReadinessIssue[] = [];
  const missing = Array.isArray(options.summary?.missingMarketData) ? (options.summary.missingMarketData as MissingMarketEntry[]) : [];
  for (const entry of missing) {
    if (!entry || typeof entry !== 'object') continue;
    const pending = normaliseValuationReason(entry.reason) === 'MARKET_DATA_PENDING';
    issues.push({
      source: 'portfolio',
      quality: entry.quality || options.summary?.valuationQuality || 'PARTIAL',
      message: pending ? 'FIRE_PORTFOLIO_QUOTES_PENDING' : 'FIRE_PORTFOLIO_QUOTES_INCOMPLETE',
      details: [{
        id: entry.instrumentId ?? null,
        kind: entry.instrumentId || entry.instrumentTicker ? 'INSTRUMENT' : 'CURRENCY',
        name: entry.instrumentName ?? null,
        ticker: entry.instrumentTicker ?? null,
        exchangeCode: entry.exchangeCode ?? null,
        instrumentId: entry.instrumentId ?? null,
        accountId: entry.accountId ?? null,
        accountName: entry.accountName ?? null,
        currency: entry.currency ?? null,
        observedAt: entry.observedAt ?? null,
        reason: entry.reason ?? null,
      }],
    });
  }
  const items = Array.isArray(options.netWorth?.items) ? (options.netWorth.items as NetWorthItemLike[]) : [];
  const modelled = items.filter((item) => item && item.includeInFire !== false && item.valuationSource === 'MODEL');
  if (modelled.length > 0) {
    issues.push({
      source: 'model-valuations',
      quality: 'ESTIMATED',
      message: 'FIRE_MODEL_VALUATION_ESTIMATED',
      details: modelled.map((item) => ({
        id: item.id ?? null, kind: item.kind ?? null, name: item.name ?? null, currency: item.currency ?? null,
        observedAt: item.valuationDate ?? null, reason: 'MODEL_VALUATION',
      })),
    });
  }
  const readiness = options.netWorth?.readiness;
  if (Array.isArray(readiness?.issues)) issues.push(...(readiness.issues as ReadinessIssue[]));
  issues.push(...options.notice.issues);
  return issues;
}

// ---------------------------------------------------------------- rows

export const NOTICE_ROW_LIMIT = 25;

/** Dictionary keys of a problem's label and text. */
export const PROBLEM_TEXTS: Record<IssueProblem, { label: string; text: string }> = {
  PORTFOLIO_VALUATION: { label: 'fireQuality.labelValuations', text: 'fireQuality.problemValuation' },
  PORTFOLIO_PENDING: { label: 'fireQuality.labelValuations', text: 'fireQuality.problemPending' },
  TAX_BASIS: { label: 'fireQuality.labelPurchaseCost', text: 'fireQuality.problemTaxBasis' },
  CAPITAL: { label: 'fireQuality.labelFireBalance', text: 'fireQuality.problemCapital' },
  MODEL_VALUATION: { label: 'fireQuality.labelEstimates', text: 'fireQuality.problemModel' },
  PUBLIC_RULES: { label: 'fireQuality.labelLimits', text: 'fireQuality.problemPublicRules' },
  PLAN: { label: 'fireQuality.labelPlan', text: 'fireQuality.problemPlan' },
  OIPE_FEE: { label: 'fireQuality.labelOipeFee', text: 'fireQuality.problemOipeFee' },
  SOURCE_UNAVAILABLE: { label: 'fireQuality.labelData', text: 'fireQuality.problemSource' },
  OTHER: { label: 'fireQuality.labelOther', text: 'fireQuality.problemOther' },
};

/** Dictionary keys of a reason: plain, dated (with {{date}}) and a hint. */
export const REASON_TEXTS: Record<ValuationReason, { text: string; dated?: string; hint?: string }> = {
  MARKET_DATA_PENDING: { text: 'fireQuality.reasonPending' },
  NO_PRICE: { text: 'fireQuality.reasonNoPrice', hint: 'fireQuality.hintNoPrice' },
  OLD_PRICE: { text: 'fireQuality.reasonOldPrice', dated: 'fireQuality.reasonOldPriceDated' },
  DELISTED: { text: 'fireQuality.reasonDelisted', hint: 'fireQuality.hintDelisted' },
  FX_UNAVAILABLE: { text: 'fireQuality.reasonFxUnavailable' },
  FX_PROVISIONAL: { text: 'fireQuality.reasonFxProvisional' },
  MANUAL_PRICE: { text: 'fireQuality.reasonManual', dated: 'fireQuality.reasonManualDated' },
  ESTIMATED_PRICE: { text: 'fireQuality.reasonEstimated' },
  SALE_EXCEEDS_PURCHASES: { text: 'fireQuality.reasonSaleExceeds', dated: 'fireQuality.reasonSaleExceedsDated', hint: 'fireQuality.hintSaleExceeds' },
  SALE_ALLOCATION_INVALID: { text: 'fireQuality.reasonSaleAllocation', dated: 'fireQuality.reasonSaleAllocationDated', hint: 'fireQuality.hintSaleAllocation' },
  TRANSACTION_WITHOUT_INSTRUMENT: { text: 'fireQuality.reasonNoInstrument', dated: 'fireQuality.reasonNoInstrumentDated' },
  POSITION_WITHOUT_VALUE: { text: 'fireQuality.reasonPositionNoValue', hint: 'fireQuality.hintPositionNoValue' },
  MISSING_CURRENT_BALANCE_SNAPSHOT: { text: 'fireQuality.reasonNoBalance' },
  MISSING_CURRENT_PROPERTY_VALUATION: { text: 'fireQuality.reasonNoValuation' },
  MISSING_CURRENT_ASSET_VALUATION: { text: 'fireQuality.reasonNoValuation' },
  MODEL_VALUATION: { text: 'fireQuality.reasonModel' },
  OTHER: { text: 'fireQuality.reasonOther' },
};

/**
 * The shown words of one reason: its dated form where it has one and a date is
 * known, then its hint. `translate` reads a dictionary key, `formatDay` shows a date.
 */
export function reasonWords(
  reason: ValuationReason,
  date: string | null,
  translate: (key: string, variables?: Record<string, string>) => string,
  formatDay: (date: string) => string,
): string {
  const texts = REASON_TEXTS[reason];
  const text = date && texts.dated ? translate(texts.dated, { date: formatDay(date) }) : translate(texts.text);
  return texts.hint ? `${text}. ${translate(texts.hint)}` : text;
}

export interface NoticeLink {
  href: string;
  /** Dictionary key of the link text. */
  label: string;
}

export interface NoticeRow {
  key: string;
  /** Literal title, or null to use the group's label. */
  title: string | null;
  meta: string[];
  reason: ValuationReason | null;
  /** The date of the dated form of the reason. */
  reasonDate: string | null;
  link: NoticeLink | null;
  retry: boolean;
}

export interface NoticeGroupView {
  group: IssueGroup;
  label: string;
  text: string;
  accountName: string | null;
  rows: NoticeRow[];
  more: number;
  retry: boolean;
}

export interface NoticeViewOptions {
  canEdit: boolean;
  /** The current path and query, to come back to. */
  returnTo: string;
  accountNames: ReadonlyMap<string, string>;
}

function withReturn(path: string, returnTo: string): string {
  return `${path}${path.includes('?') ? '&' : '?'}returnTo=${encodeURIComponent(returnTo)}`;
}

function detailLink(detail: IssueDetail, options: NoticeViewOptions): NoticeLink | null {
  if (!options.canEdit) return null;
  const back = (path: string, label: string): NoticeLink => ({ href: withReturn(path, options.returnTo), label });
  if (detail.transactionId) return back(`/transactions/${encodeURIComponent(detail.transactionId)}/edit`, 'fireQuality.editTransaction');
  if (detail.instrumentId) {
    const account = detail.accountId ? `?accountId=${encodeURIComponent(detail.accountId)}` : '';
    return back(`/papers/instrument/${encodeURIComponent(detail.instrumentId)}${account}`, 'fireQuality.openInstrument');
  }
  if (detail.kind === 'PROPERTY') return back('/properties', 'fireQuality.open');
  if (detail.kind === 'WEALTH_ASSET') return back('/wealth-assets', 'fireQuality.open');
  if (detail.kind === 'BALANCE' || detail.kind === 'BALANCE_POSITION') return back('/balances', 'fireQuality.updateBalance');
  if (detail.accountId) return back(`/accounts/${encodeURIComponent(detail.accountId)}`, 'fireQuality.openAccount');
  return null;
}

function groupLink(group: IssueGroup, options: NoticeViewOptions): NoticeLink | null {
  if (!options.canEdit) return null;
  const back = (path: string, label: string): NoticeLink => ({ href: withReturn(path, options.returnTo), label });
  if (group.problem === 'OIPE_FEE') {
    const source = group.sources.find((s) => s.startsWith('account:'));
    if (source) return back(`/accounts/${encodeURIComponent(source.slice('account:'.length))}/edit`, 'fireQuality.accountSettings');
  }
  if (group.accountId) return back(`/accounts/${encodeURIComponent(group.accountId)}`, 'fireQuality.openAccount');
  if (group.problem === 'PLAN') return back('/fire/configuration', 'fireQuality.fireSettings');
  if (group.problem === 'CAPITAL') return back('/balances', 'fireQuality.updateBalance');
  if (group.problem === 'PORTFOLIO_VALUATION') return back('/papers', 'fireQuality.openPortfolio');
  return null;
}

const DATED_REASONS = new Set<ValuationReason>(['SALE_EXCEEDS_PURCHASES', 'SALE_ALLOCATION_INVALID', 'TRANSACTION_WITHOUT_INSTRUMENT']);

/** The groups of the notice as rows: at most 25 details per group, links for editors, "Retry" for failed sources. */
export function fireNoticeGroups(issues: readonly ReadinessIssue[], options: NoticeViewOptions): NoticeGroupView[] {
  return groupReadinessIssues(issues).map((group) => {
    const texts = PROBLEM_TEXTS[group.problem];
    const retry = group.problem === 'SOURCE_UNAVAILABLE';
    const accountId = group.accountId ?? group.sources.find((s) => s.startsWith('account:'))?.slice('account:'.length) ?? null;
    const accountName = accountId ? options.accountNames.get(accountId) ?? null : null;
    let rows: NoticeRow[];
    if (group.details.length === 0) {
      rows = [{ key: group.key, title: null, meta: [], reason: null, reasonDate: null, link: retry ? null : groupLink(group, options), retry }];
    } else {
      rows = group.details.slice(0, NOTICE_ROW_LIMIT).map((detail, index) => {
        const exchangeTicker = detail.ticker ? `${detail.exchangeCode ? `${detail.exchangeCode}:` : ''}${detail.ticker}` : '';
        const account = detail.accountName || (detail.accountId ? options.accountNames.get(detail.accountId) ?? '' : '');
        const title = detail.name || exchangeTicker || account || detail.currency || null;
        // A detail's kind ("INSTRUMENT") is no reason: it counts only when it names one.
        const byKind = detail.reason ? null : normaliseValuationReason(detail.kind, group.problem);
        const reason = byKind && byKind !== 'OTHER' ? byKind : normaliseValuationReason(detail.reason, group.problem);
        const date = DATED_REASONS.has(reason) ? detail.transactionDate ?? null : detail.observedAt ?? null;
        return {
          key: `${group.key}:${index}`,
          title,
          meta: [detail.ticker ?? '', account].filter((part) => part !== '' && part !== title),
          reason,
          reasonDate: REASON_TEXTS[reason].dated ? date : null,
          link: retry ? null : detailLink(detail, options),
          retry,
        };
      });
    }
    return {
      group, label: texts.label, text: texts.text, accountName, rows,
      more: Math.max(0, group.details.length - NOTICE_ROW_LIMIT), retry,
    };
  });
}

/**
 * The names of the accounts a notice may mention: the workspace's accounts,
 * then the summary's investment accounts (active and inactive) and its balance accounts.
 */
export function noticeAccountNames(
  accounts: ReadonlyArray<{ id?: unknown; name?: unknown }>,
  summary: { accounts?: unknown; inactiveAccounts?: unknown; balanceAccounts?: unknown } | null | undefined,
): Map<string, string> {
  const names = new Map<string, string>();
  for (const account of accounts) if (typeof account?.id === 'string' && typeof account.name === 'string') names.set(account.id, account.name);
  const list = (rows: unknown) => (Array.isArray(rows) ? (rows as Array<{ accountId?: unknown; account?: unknown } | null>) : []);
  for (const row of [...list(summary?.accounts), ...list(summary?.inactiveAccounts), ...list(summary?.balanceAccounts)]) {
    if (row && typeof row.accountId === 'string' && typeof row.account === 'string' && !names.has(row.accountId)) names.set(row.accountId, row.account);
  }
  return names;
}

/** The number of rows the summary counts. */
export function noticeRowCount(groups: readonly NoticeGroupView[]): number {
  return groups.reduce((sum, group) => sum + group.rows.length + group.more, 0);
}
