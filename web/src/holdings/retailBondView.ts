// The retail Treasury bond inventory of the assets page: which rows it shows,
// the headline figures and the table footer.

import { num, type HoldingRow } from './rows';

export const isRetailBondRow = (row: HoldingRow): boolean => row.kind === 'PAPER' && row.instrumentCategory === 'RETAIL_TREASURY_BOND';

export interface RetailBondTotals {
  series: number;
  cost: number;
  value: number;
  accrued: number;
  paid: number;
  profit: number;
  /** Result as a percentage of the purchase cost; null when the cost is 0. */
  profitPercent: number | null;
}

/** The sums over the shown bond rows. */
export function retailBondTotals(rows: readonly HoldingRow[]): RetailBondTotals {
  const sum = (field: keyof HoldingRow) => rows.reduce((total, row) => total + (num(row[field]) ?? 0), 0);
  const cost = sum('costBase');
  const profit = sum('profitLossBase');
  return {
    series: rows.length,
    cost,
    value: sum('currentValueBase'),
    accrued: sum('retailBondAccruedInterestBase'),
    paid: sum('retailBondPaidInterestBase'),
    profit,
    profitPercent: cost !== 0 ? (profit / cost) * 100 : null,
  };
}

/** The Polish form of "series" for a count: "seria", "serie" or "serii". */
export function polishSeriesWord(count: number): 'seria' | 'serie' | 'serii' {
  if (count === 1) return 'seria';
  const last = count % 10;
  const lastTwo = count % 100;
  return last >= 2 && last <= 4 && !(lastTwo >= 12 && lastTwo <= 14) ? 'serie' : 'serii';
}

/** The result of one row as a percentage of its cost; null when the cost is 0 or unknown. */
export function rowProfitPercent(row: HoldingRow): number | null {
  const cost = num(row.costBase);
  const profit = num(row.profitLossBase);
  return cost && profit !== null ? (profit / cost) * 100 : null;
}
