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

/** The bond type of a retail bond row: its `retailBondType`, else the letters of a ticker like "EDO0135". */
function bondTypeOf(row: HoldingRow): string | null {
  if (typeof row.retailBondType === 'string' && row.retailBondType !== '') return row.retailBondType;
  const match = /^([A-Z]{3})\d{4}$/.exec(row.ticker ?? '');
  return match ? match[1] : null;
}

/**
 * The asset class to suggest for a new retail bond purchase of the type: the
 * one of the bond of that type held most fittingly (a class other than
 * "Other" first, then the preferred account, the latest first purchase, the
 * ticker descending, the class ascending), or null.
 */
export function bondAssetClassSuggestion(rows: readonly HoldingRow[], bondType: string, preferredAccountId: string | null): string | null {
  const candidates = rows.filter(
    (row) =>
      row.kind === 'PAPER' &&
      (row.assetClass ?? '').trim() !== '' &&
      (row.exchangeCode === 'PL_RETAIL' || row.instrumentCategory === 'RETAIL_TREASURY_BOND') &&
      bondTypeOf(row) === bondType,
  );
  const text = (value: string | null | undefined) => value ?? '';
  const compare = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  candidates.sort(
    (a, b) =>
      Number(text(a.assetClass).trim() === 'Other') - Number(text(b.assetClass).trim() === 'Other') ||
      Number(b.accountId === preferredAccountId && preferredAccountId !== null) - Number(a.accountId === preferredAccountId && preferredAccountId !== null) ||
      compare(text(b.firstPurchaseDate), text(a.firstPurchaseDate)) ||
      compare(text(b.ticker), text(a.ticker)) ||
      compare(text(a.assetClass), text(b.assetClass)),
  );
  return candidates[0]?.assetClass?.trim() ?? null;
}

/** The category of the row that stands for the retail bonds in the table views. */
export const RETAIL_BOND_GROUP = 'RETAIL_TREASURY_BOND_GROUP';

export const isRetailBondGroupRow = (row: HoldingRow): boolean => row.kind === 'PAPER' && row.instrumentCategory === RETAIL_BOND_GROUP;

/**
 * The retail bond rows as one row per account (`perAccount`) or one row for
 * all: value, cost, result and today's change summed over the series, named
 * `label` with the series count as `seriesText` gives it. Nothing without bonds.
 */
export function retailBondGroupRows(
  rows: readonly HoldingRow[],
  options: { perAccount: boolean; label: string; seriesText: (count: number) => string; allAccounts: { id: string; account: string; portfolio: string } },
): HoldingRow[] {
  const groups = new Map<string, HoldingRow[]>();
  for (const row of rows) {
    if (!isRetailBondRow(row)) continue;
    const key = options.perAccount ? row.accountId : options.allAccounts.id;
    groups.set(key, [...(groups.get(key) ?? []), row]);
  }
  return [...groups.entries()].map(([accountId, members]) => {
    const totals = retailBondTotals(members);
    const today = members.reduce((total, row) => total + (num(row.dailyChangeBase) ?? 0), 0);
    const series = new Set(members.map((row) => row.instrumentId ?? row.ticker)).size;
    const first = members[0];
    return {
      kind: 'PAPER',
      instrumentId: null,
      instrumentCategory: RETAIL_BOND_GROUP,
      instrumentCount: series,
      accountId,
      account: options.perAccount ? first.account : options.allAccounts.account,
      portfolioId: options.perAccount ? (first.portfolioId ?? null) : null,
      portfolio: options.perAccount ? (first.portfolio ?? null) : options.allAccounts.portfolio,
      ticker: options.label,
      name: options.seriesText(series),
      assetClass: null,
      currency: first.currency,
      costBase: String(totals.cost),
      currentValueBase: String(totals.value),
      profitLossBase: String(totals.profit),
      profitLossBasePercent: totals.profitPercent === null ? null : String(totals.profitPercent),
      dailyChangeBase: String(today),
      dailyChangePercent: totals.value - today > 0 ? String((today / (totals.value - today)) * 100) : null,
      averagePurchasePrice: null,
      currentPrice: null,
    };
  });
}
