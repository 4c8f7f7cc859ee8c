// The household balance sheet as the net-worth page reads it: the answer's
// items, their filters and totals, stale valuations and the groups of the
// balance sheet.

export const NET_WORTH_GROUPS = ['INVESTMENTS', 'CASH_AND_SAVINGS', 'REAL_ESTATE', 'OTHER_ASSETS', 'LIABILITIES'] as const;
export type NetWorthGroup = (typeof NET_WORTH_GROUPS)[number];
export const ASSET_GROUPS = NET_WORTH_GROUPS.slice(0, 4) as readonly NetWorthGroup[];

export interface NetWorthItem {
  id: string;
  kind?: string;
  name: string;
  group: NetWorthGroup;
  effect: 'ASSET' | 'LIABILITY';
  liquidity: 'HIGH' | 'MEDIUM' | 'LOW' | string;
  includeInFire: boolean;
  ownerName: string | null;
  valueBase: string | number;
  currency: string;
  valuationSource: string;
  valuationDate: string | null;
  managementPath?: string | null;
}

export interface NetWorthTotals {
  assetsBase: number;
  liabilitiesBase: number;
  netWorthBase: number;
  liquidNetWorthBase: number;
  fireCapitalBase: number;
}

export interface NetWorthAnswer {
  asOfDate: string;
  baseCurrency: string;
  items: NetWorthItem[];
  totals: Partial<Record<keyof NetWorthTotals, string | number>>;
}

export interface NetWorthFilter {
  owner: string | null;
  group: NetWorthGroup | null;
}

const num = (value: unknown): number => {
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
};

export const itemValue = (item: NetWorthItem): number => num(item.valueBase);

/** The distinct owners of the items, in their first order. */
export function ownersOf(items: readonly NetWorthItem[]): string[] {
  const owners: string[] = [];
  for (const item of items) if (item.ownerName && !owners.includes(item.ownerName)) owners.push(item.ownerName);
  return owners;
}

export function filterItems(items: readonly NetWorthItem[], filter: NetWorthFilter): NetWorthItem[] {
  return items.filter((item) => (filter.owner === null || item.ownerName === filter.owner) && (filter.group === null || item.group === filter.group));
}

/** Totals summed from items: each value counts once, liabilities subtracted. */
export function totalsOf(items: readonly NetWorthItem[]): NetWorthTotals {
  let assets = 0;
  let liabilities = 0;
  let liquid = 0;
  let fire = 0;
  for (const item of items) {
    const value = itemValue(item);
    const sign = item.effect === 'LIABILITY' ? -1 : 1;
    if (sign > 0) assets += value;
    else liabilities += value;
    if (item.liquidity === 'HIGH') liquid += sign * value;
    if (item.includeInFire) fire += sign * value;
  }
  return { assetsBase: assets, liabilitiesBase: liabilities, netWorthBase: assets - liabilities, liquidNetWorthBase: liquid, fireCapitalBase: fire };
}

/** The server's totals without a filter, else the totals of the filtered items. */
export function shownTotals(answer: NetWorthAnswer, filter: NetWorthFilter): NetWorthTotals {
  if (filter.owner === null && filter.group === null) {
    const t = answer.totals;
    return {
      assetsBase: num(t.assetsBase),
      liabilitiesBase: num(t.liabilitiesBase),
      netWorthBase: num(t.netWorthBase),
      liquidNetWorthBase: num(t.liquidNetWorthBase),
      fireCapitalBase: num(t.fireCapitalBase),
    };
  }
  return totalsOf(filterItems(answer.items, filter));
}

/** Each asset group's sum and its share of all assets, in percent. */
export function assetGroupShares(items: readonly NetWorthItem[]): Array<{ group: NetWorthGroup; value: number; share: number }> {
  const sums = ASSET_GROUPS.map((group) => ({ group, value: items.filter((i) => i.group === group && i.effect !== 'LIABILITY').reduce((s, i) => s + itemValue(i), 0) }));
  const total = sums.reduce((s, g) => s + g.value, 0);
  return sums.map((g) => ({ ...g, share: total > 0 ? (g.value / total) * 100 : 0 }));
}

const DAY_MS = 86_400_000;

/** Items valued more than 30 days before the as-of date. */
export function staleItems(items: readonly NetWorthItem[], asOfDate: string): NetWorthItem[] {
  const asOf = Date.parse(`${asOfDate.slice(0, 10)}T00:00:00Z`);
  return items.filter((item) => {
    if (!item.valuationDate) return false;
    const day = Date.parse(`${item.valuationDate.slice(0, 10)}T00:00:00Z`);
    return Number.isFinite(day) && Number.isFinite(asOf) && asOf - day > 30 * DAY_MS;
  });
}

export interface BalanceSheetGroup {
  group: NetWorthGroup;
  items: NetWorthItem[];
  sum: number;
  /** Share of total assets in percent; null for liabilities. */
  share: number | null;
}

/** Groups in their fixed order with their visible items, largest first, and the count of hidden zero values. */
export function balanceSheet(items: readonly NetWorthItem[]): { groups: BalanceSheetGroup[]; hidden: number } {
  const visible = items.filter((item) => Math.abs(itemValue(item)) > 1e-6);
  const assets = visible.filter((i) => i.effect !== 'LIABILITY').reduce((s, i) => s + itemValue(i), 0);
  const groups = NET_WORTH_GROUPS.map((group) => {
    const members = visible.filter((i) => i.group === group).sort((a, b) => itemValue(b) - itemValue(a));
    const sum = members.reduce((s, i) => s + itemValue(i), 0);
    return { group, items: members, sum, share: group === 'LIABILITIES' ? null : assets > 0 ? (sum / assets) * 100 : 0 };
  }).filter((g) => g.items.length > 0);
  return { groups, hidden: items.length - visible.length };
}

/** Up to two initials of an owner's name. */
export function initials(name: string | null): string {
  if (!name) return '';
  return name
    .trim()
    .split(/\s+/)
    .slice(0, 2)
    .map((word) => Array.from(word)[0]?.toUpperCase() ?? '')
    .join('');
}
