// One instrument as the user holds it: the rows in a scope of accounts, their
// aggregate, and the open purchase lots grouped by day or listed one by one.

import { isEtfInstrument, type EtfCandidate } from '../allocation/etfCatalogue';
import { num, type HoldingRow } from './rows';

export interface PositionScope {
  accountId?: string | null;
  portfolioId?: string | null;
  personId?: string | null;
}

/** True when the row lies in the scope; `ownerOf` gives the owner key of an account. */
export function inScope(row: HoldingRow, scope: PositionScope, ownerOf: (accountId: string) => string | null): boolean {
  if (scope.accountId && row.accountId !== scope.accountId) return false;
  if (scope.portfolioId && row.portfolioId !== scope.portfolioId) return false;
  if (scope.personId && ownerOf(row.accountId) !== scope.personId) return false;
  return true;
}

export const hasScope = (scope: PositionScope) => Boolean(scope.accountId || scope.portfolioId || scope.personId);

/** The sorted distinct account ids of the matching rows; null without a scope (every account counts). */
export function scopeAccountIds(rows: readonly HoldingRow[], scope: PositionScope, ownerOf: (accountId: string) => string | null): string[] | null {
  if (!hasScope(scope)) return null;
  return [...new Set(rows.filter((row) => inScope(row, scope, ownerOf)).map((row) => row.accountId))].sort();
}

/** The details request of the instrument for the accounts in scope. */
export function detailsPath(instrumentId: string, accountIds: readonly string[] | null): string {
  const base = `/papers/${encodeURIComponent(instrumentId)}/details`;
  return accountIds === null ? base : `${base}?accountIds=${encodeURIComponent([...accountIds].sort().join(','))}`;
}

export interface PositionAggregate {
  quantity: number;
  purchaseValue: number;
  cost: number;
  value: number;
  profit: number;
  profitPercent: number | null;
  changeToday: number;
  changeTodayPercent: number | null;
  averagePrice: number | null;
  averageFx: number | null;
}

/** The aggregate of the instrument's rows in scope; null without rows. */
export function positionAggregate(rows: readonly HoldingRow[]): PositionAggregate | null {
  if (rows.length === 0) return null;
  let quantity = 0;
  let purchaseValue = 0;
  let cost = 0;
  let value = 0;
  let changeToday = 0;
  for (const row of rows) {
    const q = num(row.quantity) ?? 0;
    quantity += q;
    purchaseValue += q * (num(row.averagePurchasePrice) ?? 0);
    cost += num(row.costBase) ?? 0;
    value += num(row.currentValueBase) ?? 0;
    changeToday += num(row.dailyChangeBase) ?? 0;
  }
  const profit = value - cost;
  const previous = Math.abs(value - changeToday);
  return {
    quantity,
    purchaseValue,
    cost,
    value,
    profit,
    profitPercent: cost !== 0 ? (profit / Math.abs(cost)) * 100 : null,
    changeToday,
    changeTodayPercent: previous !== 0 ? (changeToday / previous) * 100 : null,
    averagePrice: quantity !== 0 ? purchaseValue / quantity : null,
    averageFx: purchaseValue !== 0 ? cost / purchaseValue : null,
  };
}

/** Share of the position in the scope's whole holdings (cash included); null unless that sum is positive. */
export function portfolioShare(positionValue: number, scopeRows: readonly HoldingRow[]): number | null {
  const total = scopeRows.reduce((sum, row) => sum + (num(row.currentValueBase) ?? 0), 0);
  return total > 0 ? (positionValue / total) * 100 : null;
}

export interface Lot {
  id: string;
  date: string;
  account: string;
  portfolio: string;
  accountId?: string;
  quantity: string | number;
  purchasePrice: string | number;
  purchaseFx?: string | number | null;
  accountCurrency?: string | null;
  purchasePriceAccount?: string | number | null;
  investmentBase?: string | number | null;
  currentValueBase?: string | number | null;
  priceEffectBase?: string | number | null;
  fxEffectBase?: string | number | null;
  feeEffectBase?: string | number | null;
  totalProfitBase?: string | number | null;
}

export interface LotGroup {
  id: string;
  date: string;
  accounts: string[];
  quantity: number;
  purchaseValue: number;
  purchasePrice: number | null;
  purchaseFx: number | null;
  accountPurchasePrices: Record<string, number>;
  investmentBase: number;
  currentValueBase: number;
  priceEffectBase: number;
  fxEffectBase: number;
  feeEffectBase: number;
  totalProfitBase: number;
  members: Lot[];
}

/** Lots filtered by portfolio and account name, grouped by day or one group per lot, newest first. */
export function groupLots(lots: readonly Lot[], byDay: boolean, filter: { portfolio?: string | null; account?: string | null } = {}): LotGroup[] {
  const groups = new Map<string, Lot[]>();
  for (const lot of lots) {
    if (filter.portfolio && lot.portfolio !== filter.portfolio) continue;
    if (filter.account && lot.account !== filter.account) continue;
    const key = byDay ? `day:${lot.date}` : `lot:${lot.id}`;
    groups.set(key, [...(groups.get(key) ?? []), lot]);
  }
  const out: LotGroup[] = [];
  for (const [id, members] of groups) {
    const sum = (field: keyof Lot) => members.reduce((s, lot) => s + (num(lot[field]) ?? 0), 0);
    const quantity = sum('quantity');
    const purchaseValue = members.reduce((s, lot) => s + (num(lot.purchasePrice) ?? 0) * (num(lot.quantity) ?? 0), 0);
    const fxWeighted = members.reduce((s, lot) => s + (num(lot.purchasePrice) ?? 0) * (num(lot.quantity) ?? 0) * (num(lot.purchaseFx) ?? 0), 0);
    const perCurrency = new Map<string, { value: number; quantity: number }>();
    for (const lot of members) {
      const price = num(lot.purchasePriceAccount);
      const q = num(lot.quantity);
      if (!lot.accountCurrency || price === null || q === null || q <= 0) continue;
      const entry = perCurrency.get(lot.accountCurrency) ?? { value: 0, quantity: 0 };
      entry.value += price * q;
      entry.quantity += q;
      perCurrency.set(lot.accountCurrency, entry);
    }
    out.push({
      id,
      date: members[0].date,
      accounts: [...new Set(members.map((lot) => lot.account))],
      quantity,
      purchaseValue,
      purchasePrice: quantity > 0 ? purchaseValue / quantity : null,
      purchaseFx: purchaseValue > 0 ? fxWeighted / purchaseValue : null,
      accountPurchasePrices: Object.fromEntries([...perCurrency].map(([currency, e]) => [currency, e.value / e.quantity])),
      investmentBase: sum('investmentBase'),
      currentValueBase: sum('currentValueBase'),
      priceEffectBase: sum('priceEffectBase'),
      fxEffectBase: sum('fxEffectBase'),
      feeEffectBase: sum('feeEffectBase'),
      totalProfitBase: sum('totalProfitBase'),
      members,
    });
  }
  return out.sort((a, b) => b.date.localeCompare(a.date));
}

/** Amounts below half a unit of the second decimal are shown as 0. */
export const shownAmount = (value: number) => (Math.abs(value) < 0.005 ? 0 : value);

/**
 * The outside details page of an ETF (the site's base address, "/etf-details/"
 * and the ISIN); null without a base address, an ISIN, or when the instrument
 * is no ETF by the catalogue rules.
 */
export function etfDetailsUrl(base: string | null | undefined, isin: string | null | undefined, instrument: EtfCandidate): string | null {
  const trimmed = (base ?? '').trim().replace(/\/+$/, '');
  if (!/^https?:\/\/[^/\s]+/i.test(trimmed) || !isin || !isEtfInstrument(instrument)) return null;
  return `${trimmed}/etf-details/${encodeURIComponent(isin)}`;
}
