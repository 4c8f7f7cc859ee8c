// What the dashboard's tiles show, as plain figures: result rows of accounts
// and securities, the net-worth parts, portfolios, structure rows, the
// properties' figures and the allocation list of a shared view.

export const num = (value: unknown): number | null => {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? n : null;
};

export interface SummaryAccount {
  accountId: string;
  account?: string | null;
  portfolio?: string | null;
  kind?: string | null;
  accountValueBase?: unknown;
  netDepositsBase?: unknown;
  dailyChangeBase?: unknown;
  dailyChangePercent?: unknown;
}

export interface ResultRow {
  key: string;
  label: string;
  description: string;
  href: string;
  historyPath: string;
  valueBase: number;
  resultBase: number | null;
  resultPercent: number | null;
  todayBase: number | null;
  todayPercent: number | null;
  /** The instrument of a security row (its period history comes from its details). */
  instrumentId?: string | null;
}

const byValueThenName = (a: ResultRow, b: ResultRow) => b.valueBase - a.valueBase || a.label.localeCompare(b.label);

/** Result over the absolute deposits, null without deposits. */
export const percentOver = (result: number, deposits: number): number | null => (deposits === 0 ? null : (result / Math.abs(deposits)) * 100);

export function accountResultRows(active: readonly SummaryAccount[] | undefined, inactive: readonly SummaryAccount[] | undefined): ResultRow[] {
  return [...(active ?? []), ...(inactive ?? [])]
    .filter((row) => row && row.kind !== 'BALANCE')
    .map((row) => {
      const value = num(row.accountValueBase) ?? 0;
      const deposits = num(row.netDepositsBase) ?? 0;
      const id = encodeURIComponent(row.accountId);
      return {
        key: row.accountId,
        label: row.account ?? row.accountId,
        description: row.portfolio ?? '',
        href: `/accounts/${id}`,
        historyPath: `/account-history?accountId=${id}`,
        valueBase: value,
        resultBase: value - deposits,
        resultPercent: percentOver(value - deposits, deposits),
        todayBase: num(row.dailyChangeBase),
        todayPercent: num(row.dailyChangePercent),
      };
    })
    .sort(byValueThenName);
}

export interface PaperRow {
  kind?: string;
  instrumentId?: string | null;
  ticker?: string | null;
  exchangeCode?: string | null;
  name?: string | null;
  instrumentCategory?: string | null;
  currentValueBase?: unknown;
  costBase?: unknown;
  profitLossBase?: unknown;
  dailyChangeBase?: unknown;
}

const sumOrNull = (values: Array<number | null>): number | null => (values.every((v) => v === null) ? null : values.reduce<number>((s, v) => s + (v ?? 0), 0));
const NEWS_SUFFIX = /\s+price\s*&\s*news\s*$/i;

export function securityResultRows(papers: readonly PaperRow[], returnTo: string): ResultRow[] {
  const groups = new Map<string, PaperRow[]>();
  for (const row of papers) {
    if (row.kind !== 'PAPER' || row.instrumentCategory === 'RETAIL_TREASURY_BOND' || row.exchangeCode === 'PL_RETAIL') continue;
    const key = row.ticker ? `${row.exchangeCode ?? ''}:${row.ticker}` : row.instrumentId ? `id:${row.instrumentId}` : `name:${row.name ?? ''}`;
    groups.set(key, [...(groups.get(key) ?? []), row]);
  }
  const rows: ResultRow[] = [];
  for (const [key, members] of groups) {
    const first = members[0];
    const value = sumOrNull(members.map((m) => num(m.currentValueBase)));
    const cost = sumOrNull(members.map((m) => num(m.costBase)));
    const result = sumOrNull(members.map((m) => num(m.profitLossBase)));
    const change = sumOrNull(members.map((m) => num(m.dailyChangeBase)));
    const before = value !== null && change !== null ? value - change : null;
    const instrument = first.instrumentId ?? null;
    rows.push({
      key,
      label: first.ticker ?? first.name ?? '',
      description: (first.name ?? '').replace(NEWS_SUFFIX, ''),
      href: instrument ? `/papers/instrument/${encodeURIComponent(instrument)}?returnTo=${encodeURIComponent(returnTo)}` : '/papers',
      historyPath: instrument ? `/papers/${encodeURIComponent(instrument)}/details` : '',
      valueBase: value ?? 0,
      resultBase: result,
      resultPercent: result !== null && cost !== null && cost !== 0 ? (result / cost) * 100 : null,
      todayBase: change,
      todayPercent: change !== null && before !== null && before > 0 ? (change / before) * 100 : null,
      instrumentId: instrument,
    });
  }
  return rows.sort(byValueThenName);
}

// ---------------------------------------------------------------- net worth

export interface PropertyLike {
  currentValue?: unknown;
  ownedValueBase?: unknown;
  ownershipPercent?: unknown;
  useMode?: string | null;
  currentMonthlyCashFlow?: unknown;
  next12NetIncome?: unknown;
}

export const isRented = (property: PropertyLike) => (property.useMode ?? 'INVESTMENT') === 'INVESTMENT' || property.useMode === 'MIXED';

/** The owned value of properties with a positive current value. */
export function ownedPropertiesValue(properties: readonly PropertyLike[]): number {
  let total = 0;
  for (const property of properties) {
    const value = num(property.currentValue);
    if (value === null || value <= 0) continue;
    total += num(property.ownedValueBase) ?? (value * (num(property.ownershipPercent) ?? 100)) / 100;
  }
  return total;
}

export interface NetWorthParts {
  parts: Array<{ key: 'investmentPortfolio' | 'cash' | 'properties' | 'otherAssets'; value: number; share: number }>;
  totalAssets: number;
  liabilities: number;
  netWorth: number;
}

export function netWorthParts(input: { accountValue: unknown; balanceAssets: unknown; balanceLiabilities: unknown; properties: readonly PropertyLike[]; wealthAssetsTotal: unknown }): NetWorthParts {
  const atLeastZero = (value: unknown) => Math.max(0, num(value) ?? 0);
  const values = {
    investmentPortfolio: atLeastZero(input.accountValue),
    cash: atLeastZero(input.balanceAssets),
    properties: Math.max(0, ownedPropertiesValue(input.properties)),
    otherAssets: atLeastZero(input.wealthAssetsTotal),
  };
  const totalAssets = values.investmentPortfolio + values.cash + values.properties + values.otherAssets;
  const liabilities = atLeastZero(input.balanceLiabilities);
  const parts = (Object.keys(values) as Array<keyof typeof values>)
    .filter((key) => values[key] !== 0)
    .map((key) => ({ key, value: values[key], share: totalAssets === 0 ? 0 : (values[key] / totalAssets) * 100 }));
  return { parts, totalAssets, liabilities, netWorth: totalAssets - liabilities };
}

// ---------------------------------------------------------------- portfolios and structure

export interface PortfolioRow {
  name: string;
  accounts: number;
  value: number;
  deposits: number;
  result: number;
  resultPercent: number | null;
  share: number;
}

export function portfolioRows(accounts: readonly SummaryAccount[] | undefined, totalValue: unknown): PortfolioRow[] {
  const groups = new Map<string, { accounts: number; value: number; deposits: number }>();
  for (const row of accounts ?? []) {
    const name = row.portfolio ?? '';
    const group = groups.get(name) ?? { accounts: 0, value: 0, deposits: 0 };
    group.accounts += 1;
    group.value += num(row.accountValueBase) ?? 0;
    group.deposits += num(row.netDepositsBase) ?? 0;
    groups.set(name, group);
  }
  const total = num(totalValue) ?? [...groups.values()].reduce((s, g) => s + g.value, 0);
  return [...groups.entries()]
    .map(([name, g]) => ({
      name, accounts: g.accounts, value: g.value, deposits: g.deposits, result: g.value - g.deposits,
      resultPercent: percentOver(g.value - g.deposits, g.deposits), share: total === 0 ? 0 : (g.value / total) * 100,
    }))
    .sort((a, b) => b.value - a.value || a.name.localeCompare(b.name));
}

export interface StructureRow {
  name: string;
  value: number;
  share: number;
}

/** Rows with a non-zero value, largest first, with their share of the account value. */
export function structureRows(items: ReadonlyArray<{ name: string; value: unknown }>, accountValue: unknown): StructureRow[] {
  const grouped = new Map<string, number>();
  for (const item of items) grouped.set(item.name, (grouped.get(item.name) ?? 0) + (num(item.value) ?? 0));
  const total = num(accountValue) ?? 0;
  return [...grouped.entries()]
    .filter(([, value]) => value !== 0)
    .map(([name, value]) => ({ name, value, share: total === 0 ? 0 : (value / total) * 100 }))
    .sort((a, b) => b.value - a.value || a.name.localeCompare(b.name));
}

// ---------------------------------------------------------------- properties

export function propertyFigures(properties: readonly PropertyLike[]): { cashFlow: number; income: number; yieldPercent: number | null; value: number } {
  const rented = properties.filter(isRented);
  const cashFlow = rented.reduce((s, p) => s + (num(p.currentMonthlyCashFlow) ?? 0), 0);
  const income = rented.reduce((s, p) => s + (num(p.next12NetIncome) ?? 0), 0);
  const value = properties.reduce((s, p) => s + (num(p.currentValue) ?? 0), 0);
  const rentedIncome = rented.filter((p) => (num(p.currentValue) ?? 0) > 0).reduce((s, p) => s + (num(p.next12NetIncome) ?? 0), 0);
  return { cashFlow, income, value, yieldPercent: value === 0 ? null : (rentedIncome / value) * 100 };
}

// ---------------------------------------------------------------- allocation in a shared view

export interface AllocationRow {
  name: string;
  value: number;
  current: number;
  target: number;
  status: 'outside' | 'under' | 'over' | 'onTarget';
}

export function allocationRows(rows: ReadonlyArray<{ assetClass?: string; name?: string; valueBase?: unknown; portfolioPercent?: unknown; targetPercent?: unknown }> | undefined): AllocationRow[] {
  const clamp = (n: number) => Math.min(100, Math.max(0, n));
  return (rows ?? [])
    .map((row) => {
      const value = num(row.valueBase) ?? 0;
      const current = num(row.portfolioPercent) ?? 0;
      const target = num(row.targetPercent) ?? 0;
      const difference = Math.round((current - target) * 100) / 100;
      const status: AllocationRow['status'] = target === 0 ? 'outside' : difference < 0 ? 'under' : difference > 0 ? 'over' : 'onTarget';
      return { name: row.assetClass ?? row.name ?? '', value, current: clamp(current), target: clamp(target), status };
    })
    .filter((row) => row.value !== 0 || row.target !== 0)
    .sort((a, b) => b.value - a.value);
}

// ---------------------------------------------------------------- whole years and months

/** Whole years and months from this month to a target month (never negative). */
export function yearsAndMonths(targetDate: string, today: string): { years: number; months: number } {
  const months = Math.max(0, (Number(targetDate.slice(0, 4)) * 12 + Number(targetDate.slice(5, 7))) - (Number(today.slice(0, 4)) * 12 + Number(today.slice(5, 7))));
  return { years: Math.floor(months / 12), months: months % 12 };
}
