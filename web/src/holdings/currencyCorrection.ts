// How a settlement-currency correction preview is shown: which settlements the
// table lists, what each looks like before and after, and when it may be applied.

import { num } from './rows';

export const BLOCKED_REASONS = ['INCONSISTENT', 'MISSING_FX', 'NO_TRADES', 'UNCONFIRMED', 'UNSUPPORTED'] as const;

export interface CorrectionTransaction {
  id: string;
  occurredAt?: string | null;
  type?: string | null;
  accountName?: string | null;
  cashAmount?: string | number | null;
  currency?: string | null;
  unitPrice?: string | number | null;
}

export interface CorrectionPreview {
  name?: string | null;
  exchangeCode?: string | null;
  ticker?: string | null;
  isin?: string | null;
  previousCurrency: string;
  targetCurrency?: string | null;
  observedCurrencies?: readonly string[] | null;
  sourceOnly?: boolean;
  catalogueDate?: string | null;
  blockedReason?: string | null;
  fingerprint: string;
  accounts?: readonly string[] | null;
  transactions?: readonly CorrectionTransaction[] | null;
  candidateTransactions?: readonly CorrectionTransaction[] | null;
  unchangedTransactions?: readonly CorrectionTransaction[] | null;
}

export interface CorrectionRow {
  id: string;
  date: string;
  type: string;
  account: string;
  /** The recorded amount and its currency; `amountText` is the full stored value. */
  amount: number | null;
  amountText: string;
  before: string;
  /** The currency after the correction, or null when no target is known. */
  after: string | null;
  unitPrice: number | null;
  unitPriceCurrency: string;
  /** Settled in another currency than the corrected one: left as it is. */
  unchanged: boolean;
}

/** The rows of the preview table: the candidates of a blocked preview, else the affected settlements (and, on request, the unchanged ones). */
export function correctionRows(preview: CorrectionPreview, showAll: boolean): CorrectionRow[] {
  const blocked = Boolean(preview.blockedReason);
  const list = blocked ? (preview.candidateTransactions ?? []) : [...(preview.transactions ?? []), ...(showAll ? (preview.unchangedTransactions ?? []) : [])];
  const previous = preview.previousCurrency;
  const target = preview.targetCurrency || null;
  return list.map((tx) => {
    const currency = tx.currency ?? '';
    const corrected = currency === previous;
    return {
      id: tx.id,
      date: String(tx.occurredAt ?? '').slice(0, 10),
      type: tx.type ?? '',
      account: tx.accountName ?? '',
      amount: num(tx.cashAmount ?? null),
      amountText: tx.cashAmount === null || tx.cashAmount === undefined ? '' : String(tx.cashAmount),
      before: currency,
      after: corrected ? target : currency,
      unitPrice: num(tx.unitPrice ?? null),
      unitPriceCurrency: target ?? previous,
      unchanged: !corrected,
    };
  });
}

/** Whether "Apply to affected settlements" may be pressed. */
export function canApplyCorrection(preview: CorrectionPreview | null, applying: boolean, confirmed: boolean): boolean {
  if (!preview || applying || preview.blockedReason || !preview.targetCurrency) return false;
  return !preview.sourceOnly || confirmed;
}
