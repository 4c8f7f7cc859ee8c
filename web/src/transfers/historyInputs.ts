// Inputs of the history analysis: the normalised analysis settings and the
// per-day cash-flow columns of valuation-history rows.

import { isIsoDate } from '../money/dates.ts';
import { unpairedTransferFlows } from './summary.ts';

export const HISTORY_INTERVALS = ['day', 'week', 'month', 'quarter', 'year'] as const;
export type HistoryInterval = (typeof HISTORY_INTERVALS)[number];

export interface HistoryAnalysisSettings {
  interval: HistoryInterval;
  rollingDays: number;
  confidence: number;
  riskFreeRate?: number;
  from?: string;
  to?: string;
}

export const DEFAULT_HISTORY_ANALYSIS_SETTINGS: Readonly<HistoryAnalysisSettings> = Object.freeze({
  interval: 'month',
  rollingDays: 90,
  confidence: 0.95,
});

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/** The analysis settings with every invalid member replaced by its default or dropped. */
export function normalizeHistoryAnalysisSettings(value: unknown): HistoryAnalysisSettings {
  const input = isRecord(value) ? value : {};
  const settings: HistoryAnalysisSettings = {
    interval: (HISTORY_INTERVALS as readonly unknown[]).includes(input.interval) ? (input.interval as HistoryInterval) : 'month',
    rollingDays:
      typeof input.rollingDays === 'number' && Number.isInteger(input.rollingDays) && input.rollingDays >= 2 && input.rollingDays <= 36_500
        ? input.rollingDays
        : 90,
    confidence:
      typeof input.confidence === 'number' && Number.isFinite(input.confidence) && input.confidence >= 0.5 && input.confidence < 1
        ? input.confidence
        : 0.95,
  };
  const rate = input.riskFreeRate;
  if (typeof rate === 'number' && Number.isFinite(rate) && rate > -100 && rate <= 100) settings.riskFreeRate = rate;
  if (isIsoDate(input.from)) settings.from = input.from;
  if (isIsoDate(input.to)) settings.to = input.to;
  return settings;
}

type Amount = string | number | null | undefined;

/** One cash flow of the ledger in base currency. */
export interface HistoryFlow {
  date: string;
  id?: string | null;
  type: string;
  amountBase?: Amount;
  commissionBase?: Amount;
  positionTransfer?: unknown;
}

export interface HistoryFlowColumns {
  contributionsBase: string;
  withdrawalsBase: string;
  dividendsBase: string;
  interestBase: string;
  costsBase: string;
  commissionsBase: string;
}

function numberOf(value: Amount): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : 0;
  return Number.isFinite(n) ? n : 0;
}

/** Decimal text of a floating-point sum, never in exponent form and never "-0". */
export function floatText(value: number): string {
  if (value === 0 || !Number.isFinite(value)) return '0';
  const text = String(value);
  if (!/e/i.test(text)) return text;
  const fixed = value.toFixed(20).replace(/\.?0+$/, '');
  return fixed === '-0' ? '0' : fixed;
}

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/**
 * The rows in date order, each with the sums of the flows since the previous
 * row up to its date. Deposits, withdrawals and transfer legs that are one-sided
 * in the given flows count as contributions (positive) or withdrawals (negative,
 * as absolute values); commissions count only for flows that are not transfer
 * legs. Flows before the first row land in it; flows after the last row are not
 * counted.
 */
export function addHistoryFlows<R extends { date: string }>(rows: readonly R[], flows: readonly HistoryFlow[]): (R & HistoryFlowColumns)[] {
  const unpaired = unpairedTransferFlows(flows);
  const ordered = flows
    .filter((flow) => isIsoDate(flow.date))
    .map((flow, index) => ({ flow, index }))
    .sort((a, b) => compareText(a.flow.date, b.flow.date) || a.index - b.index)
    .map(({ flow }) => flow);
  const sortedRows = rows
    .map((row, index) => ({ row, index }))
    .sort((a, b) => compareText(a.row.date, b.row.date) || a.index - b.index)
    .map(({ row }) => row);

  let next = 0;
  return sortedRows.map((row) => {
    let contributions = 0;
    let withdrawals = 0;
    let dividends = 0;
    let interest = 0;
    let costs = 0;
    let commissions = 0;
    while (next < ordered.length && ordered[next].date <= row.date) {
      const flow = ordered[next++];
      const transferFlow = typeof flow.id === 'string' ? unpaired.get(flow.id) : undefined;
      const amount = transferFlow !== undefined ? Number(transferFlow) : numberOf(flow.amountBase);
      if (transferFlow !== undefined || flow.type === 'DEPOSIT' || flow.type === 'WITHDRAWAL') {
        if (amount > 0) contributions += amount;
        else if (amount < 0) withdrawals += -amount;
      } else if (flow.type === 'DIVIDEND') dividends += amount;
      else if (flow.type === 'INTEREST') interest += amount;
      else if (flow.type === 'COST') costs -= amount;
      const isTransferLeg = flow.positionTransfer !== null && flow.positionTransfer !== undefined;
      if (!isTransferLeg) commissions += numberOf(flow.commissionBase);
    }
    return {
      ...row,
      contributionsBase: floatText(contributions),
      withdrawalsBase: floatText(withdrawals),
      dividendsBase: floatText(dividends),
      interestBase: floatText(interest),
      costsBase: floatText(costs),
      commissionsBase: floatText(commissions),
    };
  });
}

/** `addHistoryFlows` plus `netDepositsBase`: the running total of contributions minus withdrawals. */
export function addNetDeposits<R extends { date: string }>(
  rows: readonly R[],
  flows: readonly HistoryFlow[],
): (R & HistoryFlowColumns & { netDepositsBase: string })[] {
  let net = 0;
  return addHistoryFlows(rows, flows).map((row) => {
    net += Number(row.contributionsBase) - Number(row.withdrawalsBase);
    return { ...row, netDepositsBase: floatText(net) };
  });
}
