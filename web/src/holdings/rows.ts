// Holding rows as GET /papers answers them, and the rules that combine the rows
// of several accounts into one row per instrument or cash currency.

export interface HoldingRow {
  kind: 'PAPER' | 'CASH' | string;
  instrumentId?: string | null;
  /** The instruments a row standing for several counts as (one when absent). */
  instrumentCount?: number;
  accountId: string;
  account: string;
  portfolioId?: string | null;
  portfolio?: string | null;
  ticker?: string | null;
  exchangeCode?: string | null;
  instrumentCategory?: string | null;
  name?: string | null;
  assetClass?: string | null;
  currency: string;
  cashAmount?: string | null;
  quantity?: string | null;
  averagePurchasePrice?: string | null;
  costBase?: string | null;
  averagePurchaseFx?: string | null;
  currentPrice?: string | null;
  currentFxRate?: string | null;
  valuationQuality?: string | null;
  fallbackReason?: string | null;
  priceDate?: string | null;
  dailyChangePercent?: string | null;
  dailyChangeBase?: string | null;
  currentValueBase?: string | null;
  profitLossPercent?: string | null;
  profitLossBasePercent?: string | null;
  profitLossBase?: string | null;
  firstPurchaseDate?: string | null;
  firstMaturityDate?: string | null;
  [extra: string]: unknown;
}

export const ALL_ACCOUNTS_ID = 'all-accounts';

/** A finite number of a decimal text, else null. */
export function num(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null;
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : null;
}

const text = (value: number | null): string | null => (value === null || !Number.isFinite(value) ? null : String(value));

/** The key rows merge under: CASH:currency, or PAPER:exchange:ticker. */
export function mergeKey(row: HoldingRow): string {
  if (row.kind === 'CASH') return `CASH:${row.currency}`;
  return `PAPER:${row.exchangeCode ?? ''}:${row.ticker ?? ''}`;
}

/** Sum of the present values; null when every member is null. */
function nullableSum(values: Array<number | null>): number | null {
  let sum: number | null = null;
  for (const value of values) if (value !== null) sum = (sum ?? 0) + value;
  return sum;
}

const earliest = (values: Array<string | null | undefined>): string | null =>
  values.filter((v): v is string => typeof v === 'string' && v !== '').sort()[0] ?? null;

function mergeGroup(members: HoldingRow[], labels: { account: string; portfolio: string }): HoldingRow {
  const first = members[0];
  const base = { ...first, accountId: ALL_ACCOUNTS_ID, account: labels.account, portfolioId: null, portfolio: labels.portfolio };
  const valueBase = nullableSum(members.map((m) => num(m.currentValueBase)));
  const dailyBase = nullableSum(members.map((m) => num(m.dailyChangeBase)));
  const profitBase = nullableSum(members.map((m) => num(m.profitLossBase)));
  const cost = members.reduce((s, m) => s + (num(m.costBase) ?? 0), 0);
  if (first.kind === 'CASH') {
    const cash = nullableSum(members.map((m) => num(m.cashAmount)));
    return {
      ...base,
      cashAmount: text(cash),
      quantity: text(nullableSum(members.map((m) => num(m.quantity)))),
      costBase: text(nullableSum(members.map((m) => num(m.costBase)))),
      currentValueBase: text(valueBase),
      dailyChangeBase: text(dailyBase),
      profitLossBase: text(profitBase),
    };
  }
  const quantity = members.reduce((s, m) => s + (num(m.quantity) ?? 0), 0);
  const purchaseValue = members.reduce((s, m) => s + (num(m.quantity) ?? 0) * (num(m.averagePurchasePrice) ?? 0), 0);
  const averagePrice = quantity !== 0 ? purchaseValue / quantity : 0;
  const estimated = members.some((m) => m.valuationQuality === 'ESTIMATED');
  let currentPrice = num(first.currentPrice);
  if (estimated) {
    let weighted = 0;
    let weight = 0;
    for (const m of members) {
      const price = num(m.currentPrice);
      const q = num(m.quantity);
      if (price === null || q === null) continue;
      weighted += price * q;
      weight += q;
    }
    currentPrice = weight !== 0 ? weighted / weight : null;
  }
  // An average purchase price of 0 (gifted or zero-cost units) has no percentage result.
  const profitPercent = currentPrice !== null && averagePrice !== 0 ? (currentPrice / averagePrice - 1) * 100 : null;
  const basePercent = valueBase !== null && cost !== 0 ? (valueBase / cost - 1) * 100 : null;
  return {
    ...base,
    quantity: String(quantity),
    averagePurchasePrice: String(averagePrice),
    costBase: String(cost),
    averagePurchaseFx: purchaseValue !== 0 ? String(cost / purchaseValue) : null,
    currentPrice: text(currentPrice),
    valuationQuality: estimated ? 'ESTIMATED' : first.valuationQuality,
    currentValueBase: text(valueBase),
    dailyChangeBase: text(dailyBase),
    profitLossBase: text(profitBase),
    profitLossPercent: text(profitPercent),
    profitLossBasePercent: text(basePercent),
    firstPurchaseDate: earliest(members.map((m) => m.firstPurchaseDate)),
    firstMaturityDate: earliest(members.map((m) => m.firstMaturityDate)),
    ...(first.instrumentCategory === 'RETAIL_TREASURY_BOND'
      ? {
          retailBondAccruedInterestBase: text(nullableSum(members.map((m) => num(m.retailBondAccruedInterestBase)))),
          retailBondPaidInterestBase: text(nullableSum(members.map((m) => num(m.retailBondPaidInterestBase)))),
          retailBondValuationComplete: members.every((m) => m.retailBondValuationComplete !== false),
        }
      : {}),
  };
}

/**
 * Rows of several accounts merged into one row per key, ordered by kind
 * (securities first) and then by name. A key with one member is still
 * relabelled to the merged account.
 */
export function mergeHoldingRows(
  rows: readonly HoldingRow[],
  labels: { account: string; portfolio: string },
  locale?: string,
): HoldingRow[] {
  const groups = new Map<string, HoldingRow[]>();
  for (const row of rows) {
    const key = mergeKey(row);
    const list = groups.get(key);
    if (list) list.push(row);
    else groups.set(key, [row]);
  }
  const kindOrder = (row: HoldingRow) => (row.kind === 'PAPER' ? 0 : 1);
  return [...groups.values()]
    .map((members) => mergeGroup(members, labels))
    .sort((a, b) => kindOrder(a) - kindOrder(b) || (a.name ?? '').localeCompare(b.name ?? '', locale) || a.currency.localeCompare(b.currency));
}

/** An instrument name without a trailing "Price & News" suffix. */
export function cleanInstrumentName(name: string | null | undefined): string {
  return (name ?? '').replace(/\s*price\s*&\s*news\s*$/i, '').trim();
}

const RETRY_ATTEMPTS = 6;

/**
 * The delay before reloading holdings that lack a current price: doubling from
 * 2 s up to 30 s for six attempts, then only while some price is still pending.
 */
export function missingPriceDelay(attempt: number, pending: boolean): number | null {
  if (attempt >= RETRY_ATTEMPTS) return pending ? 30_000 : null;
  return Math.min(30_000, 2_000 * 2 ** Math.min(attempt, 4));
}

/** True for a position of a user-defined instrument (valued privately by the user). */
export const isUserDefined = (row: HoldingRow): boolean => row.kind === 'PAPER' && Boolean(row.instrumentId) && (row.exchangeCode ?? '').trim().toUpperCase() === 'CUSTOM';

/** Whole days from a valuation date to today, both as UTC calendar dates; null for an invalid date. */
export function valuationAgeDays(date: string | null | undefined, today: string): number | null {
  if (!date || !/^\d{4}-\d{2}-\d{2}/.test(date)) return null;
  const from = Date.parse(`${date.slice(0, 10)}T00:00:00Z`);
  const to = Date.parse(`${today}T00:00:00Z`);
  return Number.isFinite(from) && Number.isFinite(to) ? Math.round((to - from) / 86_400_000) : null;
}

/** The age badge of a private valuation: 60 past 60 days, 30 past 30 days, else none. */
export function valuationAgeBadge(date: string | null | undefined, today: string): 30 | 60 | null {
  const days = valuationAgeDays(date, today);
  if (days === null) return null;
  return days > 60 ? 60 : days > 30 ? 30 : null;
}

/** A unit price as typed: blanks removed and the first comma read as the decimal point; null unless above 0. */
export function parseUnitPrice(text: string): number | null {
  const normalised = text.trim().replace(/\s/g, '').replace(',', '.');
  if (normalised === '') return null;
  const value = Number(normalised);
  return Number.isFinite(value) && value > 0 ? value : null;
}
