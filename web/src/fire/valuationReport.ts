// Plain-English explanations of valuation problems, the report the workspace
// tools hand out, and the note shown next to one holding.

import { groupReadinessIssues, normaliseValuationReason, type IssueProblem, type ReadinessIssue, type ValuationReason } from './readinessIssues';

export interface Explanation {
  what: string;
  fix: string;
}

export const REASON_TEXTS: Record<ValuationReason, Explanation> = {
  MARKET_DATA_PENDING: {
    what: 'The price is still being downloaded.',
    fix: 'Wait for the next market data refresh (usually minutes; end-of-day prices after the market closes).',
  },
  NO_PRICE: {
    what: 'Brannoway has no price of this instrument for the valuation date, so its value is left out of the result.',
    fix: 'If the instrument page shows a current price, the closing price is usually saved after the next end-of-day refresh. Otherwise check the ticker, exchange and currency, or enter a manual price.',
  },
  OLD_PRICE: {
    what: 'The latest available price is older than the last market day, so Brannoway uses the last known price.',
    fix: 'Usually no action is needed: it updates after the next market data refresh. If it stays old, check the instrument on its page.',
  },
  DELISTED: {
    what: 'The instrument is no longer listed, so there is no current price.',
    fix: 'Record what happened to the position (sale, transfer or corporate action) or enter a manual price.',
  },
  FX_UNAVAILABLE: {
    what: 'There is no exchange rate for this currency, so the value cannot be converted to the base currency.',
    fix: 'Wait for the next exchange rate refresh or check the currency on the Currency rates page.',
  },
  FX_PROVISIONAL: {
    what: 'The exchange rate for this currency is provisional (not yet the official rate).',
    fix: 'No action needed: it is replaced by the official rate after the next refresh.',
  },
  MANUAL_PRICE: { what: 'The value comes from a price entered by the user.', fix: 'Update the manual price when it changes.' },
  ESTIMATED_PRICE: {
    what: 'The value is estimated from an indicative or intraday price.',
    fix: 'No action needed: it is replaced by the closing price after the next refresh.',
  },
  SALE_EXCEEDS_PURCHASES: {
    what: 'A sale is larger than the purchases recorded before it, so the purchase cost (tax basis) of the sold or remaining units is unknown.',
    fix: 'Add the missing earlier purchase (or transfer in) with its price, or correct the sale quantity.',
  },
  SALE_ALLOCATION_INVALID: {
    what: 'A sale is assigned to purchase lots that do not exist or do not have enough units.',
    fix: 'Open the sale and choose its purchase lots again.',
  },
  TRANSACTION_WITHOUT_INSTRUMENT: {
    what: 'A purchase or sale has no instrument or quantity, so it cannot be used to calculate the purchase cost.',
    fix: 'Open the transaction and add the instrument and quantity.',
  },
  POSITION_WITHOUT_VALUE: {
    what: 'An open position has no current value, so its tax on withdrawal cannot be estimated.',
    fix: 'Fix the price of this instrument first (see portfolio valuations).',
  },
  MISSING_CURRENT_BALANCE_SNAPSHOT: { what: 'The balance has no current value.', fix: 'Enter the current balance.' },
  MISSING_CURRENT_PROPERTY_VALUATION: {
    what: 'The property included in FIRE has no current value.',
    fix: 'Enter the current value of the property.',
  },
  MISSING_CURRENT_ASSET_VALUATION: {
    what: 'The asset included in FIRE has no current valuation.',
    fix: 'Enter the current value of the asset.',
  },
  MODEL_VALUATION: {
    what: 'The value is estimated by a model, not taken from a market price.',
    fix: 'No action needed; enter a valuation if you know a better value.',
  },
  OTHER: { what: 'The data is incomplete.', fix: 'Open the item in Brannoway and check its data.' },
};

export const PROBLEM_TEXTS: Record<IssueProblem, Explanation> = {
  PORTFOLIO_VALUATION: {
    what: 'Some portfolio positions have no complete current valuation, so the portfolio value and FIRE capital may be off.',
    fix: 'See the listed instruments.',
  },
  PORTFOLIO_PENDING: { what: 'Prices of some positions are still being downloaded.', fix: 'Wait for the next market data refresh.' },
  TAX_BASIS: {
    what: 'The purchase cost of some holdings in this taxable account is unknown, so tax on future withdrawals is estimated.',
    fix: 'See the listed transactions or positions.',
  },
  CAPITAL: {
    what: 'Some assets or liabilities included in FIRE have no current value.',
    fix: 'Enter the current values of the listed items.',
  },
  MODEL_VALUATION: { what: 'Some values are estimated by a model.', fix: 'No action needed.' },
  PUBLIC_RULES: {
    what: 'Some official limits (IKE, IKZE, OIPE) for this year are not published yet, so last known values are used.',
    fix: 'No action needed: Brannoway updates them when they are published.',
  },
  PLAN: { what: 'The FIRE plan is missing some settings.', fix: 'Complete the FIRE plan configuration.' },
  OIPE_FEE: { what: 'An OIPE account has no management fee set.', fix: 'Enter the fee in the account settings, or mark it as waived.' },
  SOURCE_UNAVAILABLE: { what: 'Some data could not be loaded or is being recalculated.', fix: 'Try again in a moment.' },
  OTHER: { what: 'Some source data is incomplete.', fix: 'Check the data in Brannoway.' },
};

export const REPORT_ITEM_LIMIT = 40;

export interface ReportItem {
  instrument: string | null;
  ticker: string | null;
  exchange: string | null;
  account: string | null;
  currency: string | null;
  lastPriceDate: string | null;
  transaction: { date: string; type: string | null; quantity: string | number | null } | null;
  reason: ValuationReason;
  explanation: string;
  suggestedFix: string;
}

export interface ReportIssue {
  problem: IssueProblem;
  codes: string[];
  quality: string;
  account: string | null;
  explanation: string;
  suggestedFix: string;
  items: ReportItem[];
  moreItems?: number;
}

export interface ValuationIssueReport {
  status: string;
  issues: ReportIssue[];
}

type AccountNames = ReadonlyMap<string, string> | Readonly<Record<string, string>> | null | undefined;

function nameOf(names: AccountNames, id: string | null | undefined): string | null {
  if (!id || !names) return null;
  if (names instanceof Map) return names.get(id) ?? null;
  const value = (names as Record<string, string>)[id];
  return typeof value === 'string' ? value : null;
}

const orNull = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

/** The report of readiness issues: one entry per problem group with explained items. */
export function valuationIssueReport(
  status: string | null | undefined,
  issues: readonly ReadinessIssue[] | null | undefined,
  accountNames?: AccountNames,
): ValuationIssueReport {
  const groups = groupReadinessIssues(issues);
  return {
    status: status || (groups.length > 0 ? 'PARTIAL' : 'READY'),
    issues: groups.map((group) => {
      const items = group.details.slice(0, REPORT_ITEM_LIMIT).map((detail): ReportItem => {
        const reason = normaliseValuationReason(detail.reason || detail.kind, group.problem);
        return {
          instrument: orNull(detail.name),
          ticker: orNull(detail.ticker),
          exchange: orNull(detail.exchangeCode),
          account: orNull(detail.accountName) ?? nameOf(accountNames, detail.accountId),
          currency: orNull(detail.currency),
          lastPriceDate: orNull(detail.observedAt),
          transaction: detail.transactionDate
            ? { date: detail.transactionDate, type: orNull(detail.transactionType), quantity: detail.quantity ?? null }
            : null,
          reason,
          explanation: REASON_TEXTS[reason].what,
          suggestedFix: REASON_TEXTS[reason].fix,
        };
      });
      const entry: ReportIssue = {
        problem: group.problem,
        codes: [...group.messages],
        quality: group.quality,
        account: nameOf(accountNames, group.accountId),
        explanation: PROBLEM_TEXTS[group.problem].what,
        suggestedFix: PROBLEM_TEXTS[group.problem].fix,
        items,
      };
      if (group.details.length > REPORT_ITEM_LIMIT) entry.moreItems = group.details.length - REPORT_ITEM_LIMIT;
      return entry;
    }),
  };
}

export interface HoldingLike {
  kind?: string | null;
  valuationQuality?: string | null;
  priceDate?: string | null;
  fallbackReason?: string | null;
}

export interface HoldingValuationNote {
  valuationQuality: string | null;
  priceDate: string | null;
  valuationNote: { reason: ValuationReason; explanation: string; suggestedFix: string } | null;
}

const PLAIN_QUALITIES = new Set(['COMPLETE', 'FINAL', 'VERIFIED', 'MARKET_CLOSED']);

/** The quality, price date and (for anything short of a complete price) the explained reason of one holding. */
export function holdingValuationNote(row: HoldingLike): HoldingValuationNote {
  const quality = orNull(row.valuationQuality);
  if (row.kind === 'CASH') return { valuationQuality: quality ?? 'COMPLETE', priceDate: null, valuationNote: null };
  const priceDate = orNull(row.priceDate);
  if (!quality || PLAIN_QUALITIES.has(quality)) return { valuationQuality: quality, priceDate, valuationNote: null };
  let reason: ValuationReason;
  if (quality === 'USER_PROVIDED') reason = 'MANUAL_PRICE';
  else {
    const fallback = row.fallbackReason ? normaliseValuationReason(row.fallbackReason) : 'OTHER';
    reason = fallback !== 'OTHER' ? fallback : normaliseValuationReason(quality, 'PORTFOLIO_VALUATION');
  }
  return {
    valuationQuality: quality,
    priceDate,
    valuationNote: { reason, explanation: REASON_TEXTS[reason].what, suggestedFix: REASON_TEXTS[reason].fix },
  };
}
