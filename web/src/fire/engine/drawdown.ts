// Life after FIRE: the withdrawal strategy applied month by month to the account
// book of the FIRE row, with growth between the withdrawals.

import { bookTotal, growAccount, toBookAccount, toRecord } from './book';
import { indexSourceSettings, ruleDateOf } from './taxRules';
import type {
  FireAccountBalance, FireProjectionDetail, FireProjectionRow, FireRetirementRow, FireTargetMode, FireWithdrawalSourceSettings,
  FireWithdrawalStrategy, NormalizedWithdrawalStrategy,
} from './types';
import { isFiniteNumber } from './util';
import { allocateOnBook } from './withdrawal';

const STRATEGIES = new Set(['FIXED_REAL', 'PERCENT_OF_PORTFOLIO', 'GUARDRAILS', 'PENSION_BRIDGE']);

function bounded(value: unknown, fallback: number, low: number, high: number): number {
  const v = isFiniteNumber(value) ? value : fallback;
  return Math.min(high, Math.max(low, v));
}

/** The strategy with its defaults and clamps. */
export function normalizeWithdrawalStrategy(strategy: FireWithdrawalStrategy | null | undefined): NormalizedWithdrawalStrategy {
  const name = strategy?.strategy;
  return {
    strategy: (typeof name === 'string' && STRATEGIES.has(name) ? name : 'FIXED_REAL') as NormalizedWithdrawalStrategy['strategy'],
    guardrailLowerRatePercent: bounded(strategy?.guardrailLowerRatePercent, 3, 0.1, 20),
    guardrailUpperRatePercent: bounded(strategy?.guardrailUpperRatePercent, 5, 0.1, 20),
    guardrailAdjustmentPercent: bounded(strategy?.guardrailAdjustmentPercent, 10, 0, 100),
  };
}

/** Guardrail spending after this month's check of the withdrawal rate against the band. */
export function guardrailStep(spending: number, portfolio: number, strategy: NormalizedWithdrawalStrategy): number {
  if (!(portfolio > 0)) return spending;
  const rate = spending * 12 * 100 / portfolio;
  const step = strategy.guardrailAdjustmentPercent / 100;
  if (rate > strategy.guardrailUpperRatePercent) return spending * (1 - step);
  if (rate < strategy.guardrailLowerRatePercent) return spending * (1 + step);
  return spending;
}

export interface SimulateRetirementRequest {
  rows: readonly FireProjectionRow[];
  startIndex: number;
  annualReturnPercent?: number;
  withdrawalStrategy?: FireWithdrawalStrategy | null;
  withdrawalRatePercent?: number;
  withdrawalTargetMode?: FireTargetMode;
  withdrawalSourceSettings?: FireWithdrawalSourceSettings | null;
}

/** Replays the months from the start row with the withdrawal strategy. */
export function simulateRetirement(
  request: SimulateRetirementRequest, options: { detail?: FireProjectionDetail } = {},
): FireRetirementRow[] {
  const rows = Array.isArray(request.rows) ? request.rows : [];
  const start = request.startIndex;
  if (!Number.isInteger(start) || start < 0 || start >= rows.length) return [];
  const detail = options.detail === 'SUMMARY' || options.detail === 'COMPACT' ? options.detail : 'FULL';
  const annualReturn = isFiniteNumber(request.annualReturnPercent) ? request.annualReturnPercent : 0;
  if (annualReturn <= -100) throw new Error(`FIRE drawdown needs an annual return above -100 %; got ${annualReturn} %.`);
  const r = Math.pow(1 + annualReturn / 100, 1 / 12) - 1;
  const strategy = normalizeWithdrawalStrategy(request.withdrawalStrategy);
  const rate = isFiniteNumber(request.withdrawalRatePercent) ? request.withdrawalRatePercent : 4;
  const mode: FireTargetMode = request.withdrawalTargetMode === 'GROSS' ? 'GROSS' : 'NET';
  const index = indexSourceSettings(request.withdrawalSourceSettings);
  const first = rows[start];
  const records: readonly FireAccountBalance[] = Array.isArray(first.accountBalances) ? first.accountBalances : [];
  const book = records.map((record) => toBookAccount(record, true));
  let portfolio = Math.max(0, isFiniteNumber(first.value) ? first.value : 0);
  let guardrail = Math.max(0, first.monthlyNeed - first.externalIncome);
  const out: FireRetirementRow[] = [];

  for (let k = start; k < rows.length; k++) {
    const row = rows[k];
    const target = Math.max(0, row.monthlyNeed);
    const needAfterIncome = Math.max(0, target - row.externalIncome);
    if (strategy.strategy === 'GUARDRAILS') guardrail = guardrailStep(guardrail, portfolio, strategy);
    const amount = strategy.strategy === 'PERCENT_OF_PORTFOLIO' ? portfolio * rate / 1200
      : strategy.strategy === 'GUARDRAILS' ? guardrail : needAfterIncome;
    const result = allocateOnBook(book, ruleDateOf(row.date), amount, mode, index, true, true);
    const totalIncome = row.externalIncome + result.net;
    out.push({
      date: row.date,
      value: portfolio,
      withdrawalFromPortfolio: amount,
      grossWithdrawal: result.gross,
      taxOrCost: result.tax,
      netWithdrawal: result.net,
      balanceAfterWithdrawal: bookTotal(book),
      withdrawalAllocations: result.allocations,
      accountBalances: detail === 'SUMMARY' ? [] : book.map((account) => toRecord(account, detail === 'FULL')),
      taxDataQuality: result.quality,
      externalIncome: row.externalIncome,
      targetIncome: target,
      totalIncome,
      shortfall: Math.max(0, target - totalIncome),
      inflationFactor: row.inflationFactor,
    });
    for (const account of book) growAccount(account, r);
    portfolio = bookTotal(book);
  }
  return out;
}
