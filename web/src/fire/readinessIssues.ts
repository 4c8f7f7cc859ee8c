// The shared vocabulary of valuation and readiness problems: quality levels,
// the grouping of readiness issues by problem and the normalisation of the
// many upstream reason codes into a short list of reasons.

export const QUALITY_LEVELS = ['VERIFIED', 'COMPLETE', 'ESTIMATED', 'PROVISIONAL', 'PARTIAL', 'STALE', 'INCOMPLETE', 'UNAVAILABLE'] as const;
export type QualityLevel = (typeof QUALITY_LEVELS)[number];

/** The worse of two levels; a level outside the list never replaces a known one. */
export function worseQuality(a: string | null | undefined, b: string | null | undefined): string | null {
  const ia = QUALITY_LEVELS.indexOf(a as QualityLevel);
  const ib = QUALITY_LEVELS.indexOf(b as QualityLevel);
  if (ia < 0) return ib < 0 ? (a ?? b ?? null) : (b as string);
  if (ib < 0) return a as string;
  return ib > ia ? (b as string) : (a as string);
}

export const ISSUE_PROBLEMS = [
  'PORTFOLIO_VALUATION', 'PORTFOLIO_PENDING', 'TAX_BASIS', 'CAPITAL', 'OIPE_FEE', 'PLAN', 'MODEL_VALUATION', 'PUBLIC_RULES',
  'SOURCE_UNAVAILABLE', 'OTHER',
] as const;
export type IssueProblem = (typeof ISSUE_PROBLEMS)[number];

export const VALUATION_REASONS = [
  'MARKET_DATA_PENDING', 'NO_PRICE', 'OLD_PRICE', 'DELISTED', 'FX_UNAVAILABLE', 'FX_PROVISIONAL', 'MANUAL_PRICE', 'ESTIMATED_PRICE',
  'SALE_EXCEEDS_PURCHASES', 'SALE_ALLOCATION_INVALID', 'TRANSACTION_WITHOUT_INSTRUMENT', 'POSITION_WITHOUT_VALUE',
  'MISSING_CURRENT_BALANCE_SNAPSHOT', 'MISSING_CURRENT_PROPERTY_VALUATION', 'MISSING_CURRENT_ASSET_VALUATION', 'MODEL_VALUATION', 'OTHER',
] as const;
export type ValuationReason = (typeof VALUATION_REASONS)[number];

export interface IssueDetail {
  id?: string | null;
  kind?: string | null;
  name?: string | null;
  ticker?: string | null;
  exchangeCode?: string | null;
  instrumentId?: string | null;
  accountId?: string | null;
  accountName?: string | null;
  currency?: string | null;
  observedAt?: string | null;
  reason?: string | null;
  transactionId?: string | null;
  transactionDate?: string | null;
  transactionType?: string | null;
  quantity?: string | number | null;
  [extra: string]: unknown;
}

export interface ReadinessIssue {
  source: string;
  quality: string;
  message: string;
  details?: IssueDetail[] | null;
  [extra: string]: unknown;
}

export interface IssueGroup {
  key: string;
  problem: IssueProblem;
  quality: string;
  messages: string[];
  sources: string[];
  accountId: string | null;
  details: IssueDetail[];
}

const PROBLEM_OF_MESSAGE: Record<string, IssueProblem> = {
  FIRE_PORTFOLIO_QUOTES_PENDING: 'PORTFOLIO_PENDING',
  FIRE_PORTFOLIO_QUOTES_INCOMPLETE: 'PORTFOLIO_VALUATION',
  FIRE_PORTFOLIO_QUALITY_UNKNOWN: 'PORTFOLIO_VALUATION',
  FIRE_TAX_CONTEXT_INCOMPLETE: 'TAX_BASIS',
  FIRE_CAPITAL_INCOMPLETE: 'CAPITAL',
  FIRE_MODEL_VALUATION_ESTIMATED: 'MODEL_VALUATION',
  FIRE_PUBLIC_RULE_INCOMPLETE: 'PUBLIC_RULES',
  FIRE_PUBLIC_RULE_STALE: 'PUBLIC_RULES',
  FIRE_PLAN_FACTS_INCOMPLETE: 'PLAN',
  FIRE_OIPE_FEE_MISSING: 'OIPE_FEE',
  FIRE_PROPERTIES_UNAVAILABLE: 'SOURCE_UNAVAILABLE',
  FIRE_WEALTH_ASSETS_UNAVAILABLE: 'SOURCE_UNAVAILABLE',
  FIRE_SOURCE_REFRESH_FAILED: 'SOURCE_UNAVAILABLE',
  FIRE_SOURCE_RESULT_STALE: 'SOURCE_UNAVAILABLE',
};

const TAX_SOURCE = 'withdrawal-tax:';

/** The problem of one issue: by its message, else by its source. */
export function issueProblem(issue: Pick<ReadinessIssue, 'source' | 'message'>): IssueProblem {
  const byMessage = PROBLEM_OF_MESSAGE[issue.message];
  if (byMessage) return byMessage;
  if (issue.source === 'portfolio') return 'PORTFOLIO_VALUATION';
  if (typeof issue.source === 'string' && issue.source.startsWith(TAX_SOURCE)) return 'TAX_BASIS';
  return 'OTHER';
}

const text = (value: unknown): string => (typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value));

function detailIdentity(detail: IssueDetail, problem: IssueProblem): string {
  if (detail.transactionId) return `tx:${detail.transactionId}`;
  const instrument = detail.instrumentId || (detail.ticker ? `${text(detail.exchangeCode)}:${detail.ticker}` : '');
  const account = text(detail.accountId) || text(detail.accountName);
  if (instrument) return [problem, account, instrument].join(':');
  return [problem, text(detail.id), account, text(detail.name), text(detail.currency)].join(':');
}

/** Groups readiness issues by problem (and by account for tax-basis problems), in display order. */
export function groupReadinessIssues(issues: readonly ReadinessIssue[] | null | undefined): IssueGroup[] {
  const groups = new Map<string, IssueGroup & { order: number; identities: Set<string> }>();
  for (const issue of Array.isArray(issues) ? issues : []) {
    if (!issue || typeof issue !== 'object') continue;
    const problem = issueProblem(issue);
    const groupProblem: IssueProblem = problem === 'PORTFOLIO_PENDING' ? 'PORTFOLIO_VALUATION' : problem;
    const source = text(issue.source);
    const account = source.startsWith(TAX_SOURCE) ? source.slice(TAX_SOURCE.length) : null;
    const details = Array.isArray(issue.details) ? issue.details.filter((d: IssueDetail) => d && typeof d === 'object') : [];
    let key: string;
    if (groupProblem === 'TAX_BASIS') key = `TAX_BASIS:${account ?? text(details[0]?.accountId)}`;
    else if (groupProblem === 'OTHER' || groupProblem === 'SOURCE_UNAVAILABLE') key = `${groupProblem}:${issue.message || source}`;
    else key = groupProblem;

    let group = groups.get(key);
    if (!group) {
      group = {
        key, problem, quality: issue.quality, messages: [], sources: [],
        accountId: account ?? (groupProblem === 'TAX_BASIS' ? text(details[0]?.accountId) || null : null),
        details: [], order: groups.size, identities: new Set(),
      };
      groups.set(key, group);
    } else {
      group.quality = worseQuality(group.quality, issue.quality) ?? group.quality;
      if (group.problem === 'PORTFOLIO_PENDING' && problem === 'PORTFOLIO_VALUATION') group.problem = 'PORTFOLIO_VALUATION';
    }
    if (issue.message && !group.messages.includes(issue.message)) group.messages.push(issue.message);
    if (source && !group.sources.includes(source)) group.sources.push(source);
    for (const detail of details) {
      const identity = detailIdentity(detail, groupProblem);
      if (group.identities.has(identity)) continue;
      group.identities.add(identity);
      group.details.push(detail.accountId || !group.accountId ? { ...detail } : { ...detail, accountId: group.accountId });
    }
  }
  let list = [...groups.values()];
  const specificTax = list.some((g) => g.problem === 'TAX_BASIS' && g.key !== 'TAX_BASIS:');
  if (specificTax) list = list.filter((g) => !(g.key === 'TAX_BASIS:' && g.details.length === 0));
  list.sort((a, b) => ISSUE_PROBLEMS.indexOf(a.problem) - ISSUE_PROBLEMS.indexOf(b.problem) || a.order - b.order);
  return list.map(({ order: _order, identities: _identities, ...group }) => group);
}

const OLD_PRICE_CODES = new Set(['PREVIOUS_EOD', 'CARRY_FORWARD', 'STALE', 'STALE_FX', 'FALLBACK_EOD', 'LAST_KNOWN', 'MQL_UNAVAILABLE', 'PREVIOUS_CLOSE']);
const ESTIMATED_CODES = new Set(['ESTIMATED', 'ESTIMATE', 'PROVISIONAL', 'INTRADAY', 'INDICATIVE']);
const NO_PRICE_CODES = new Set(['UNAVAILABLE', 'MISSING', 'NO_PRICE', 'NO_QUOTE', 'INCOMPLETE', 'NO_METADATA', 'CURRENCY_MISMATCH', 'IDENTITY_MISMATCH']);

/** One reason for an upstream code, given the problem of the group it is shown in. */
export function normaliseValuationReason(code: string | null | undefined, problem?: IssueProblem | null): ValuationReason {
  const upper = text(code).trim().toUpperCase();
  if ((VALUATION_REASONS as readonly string[]).includes(upper)) return upper as ValuationReason;
  if (problem === 'PORTFOLIO_PENDING' || upper === 'PENDING') return 'MARKET_DATA_PENDING';
  if (upper === 'CONFIRMED_DELISTING') return 'DELISTED';
  if (upper === 'MANUAL') return 'MANUAL_PRICE';
  if (upper === 'MODEL') return 'MODEL_VALUATION';
  if (OLD_PRICE_CODES.has(upper)) return 'OLD_PRICE';
  if (ESTIMATED_CODES.has(upper)) return 'ESTIMATED_PRICE';
  if (NO_PRICE_CODES.has(upper) || (upper === '' && problem === 'PORTFOLIO_VALUATION')) return 'NO_PRICE';
  return 'OTHER';
}
