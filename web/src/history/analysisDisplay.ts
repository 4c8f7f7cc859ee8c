// Display rules of the analysis page's sections: the value bridge, the axis of
// the period charts and the shading of a return cell.

import { isIsoDate } from '../money/dates.ts';
import type { AnalysisPeriod, AnalysisSummary } from './analysis.ts';

export type BridgeLabel =
  | 'history.bridgeOpening'
  | 'history.contributions'
  | 'history.withdrawals'
  | 'history.dividends'
  | 'history.interest'
  | 'history.commissions'
  | 'history.costs'
  | 'history.bridgeResidual'
  | 'history.closingValue';

export interface BridgeLine {
  label: BridgeLabel;
  value: number;
  /** The opening and the closing value, shown whatever their value. */
  end: boolean;
}

/** A bridge step this close to zero counts as none. */
const BRIDGE_ZERO = 1e-8;

/**
 * The value bridge from the opening to the closing value: the shown lines (the two ends always,
 * a step only when it is not zero; outflows negative) and the steps left out as zero.
 */
export function valueBridge(s: AnalysisSummary): { shown: BridgeLine[]; zero: BridgeLabel[] } {
  const lines: Array<[BridgeLabel, number]> = [
    ['history.bridgeOpening', s.starting],
    ['history.contributions', s.contributions],
    ['history.withdrawals', -s.withdrawals],
    ['history.dividends', s.dividends],
    ['history.interest', s.interest],
    ['history.commissions', -s.commissions],
    ['history.costs', -s.costs],
    ['history.bridgeResidual', s.residual],
    ['history.closingValue', s.closing],
  ];
  const all = lines.map(([label, value], i) => ({ label, value, end: i === 0 || i === lines.length - 1 }));
  return {
    shown: all.filter(({ value, end }) => end || Math.abs(value) > BRIDGE_ZERO),
    zero: all.filter(({ value, end }) => !end && Math.abs(value) <= BRIDGE_ZERO).map(({ label }) => label),
  };
}

/**
 * The axis of the period charts: day and week buckets are keyed by a date and shown as one; month,
 * quarter and year buckets are placed at their last day and labelled by their key.
 */
export function periodAxis(periods: readonly AnalysisPeriod[]): { dates: string[]; labels: string[] | undefined } {
  const datedKeys = periods.every((p) => isIsoDate(p.date));
  return { dates: periods.map((p) => (datedKeys ? p.date : p.to)), labels: datedKeys ? undefined : periods.map((p) => p.date) };
}

/** The shading of a return cell: green for a gain, red for a loss, 8% plus 2% per percent point, at most 40%; none without a value. */
export function returnCellStyle(value: number | null): { backgroundColor?: string } {
  if (value === null || !Number.isFinite(value)) return {};
  const share = Math.min(40, 8 + 2 * Math.abs(value));
  return { backgroundColor: `color-mix(in srgb, var(${value >= 0 ? '--color-success' : '--color-danger'}) ${share}%, transparent)` };
}
