// Figures and groupings of the accounts overview: account results from the
// dashboard summary, grouped by portfolio or by owner.

import type { SummaryAccountRow } from '../../dashboard/summaryLoader';
import type { Account } from './model';

export interface AccountMeta {
  portfolioId: string | null;
  ownerKey: string;
  ownerName: string | null;
}

export type Grouping = 'portfolio' | 'person' | 'all';

export const NO_OWNER_KEY = 'none';

export function finite(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null;
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : null;
}

/** The owner key of an account: its person id, else "name:" and the trimmed owner name, else "none". */
export function ownerKeyOf(account: Pick<Account, 'ownerPersonId' | 'ownerName'>): string {
  if (account.ownerPersonId) return account.ownerPersonId;
  const name = account.ownerName?.trim();
  return name ? `name:${name}` : NO_OWNER_KEY;
}

/** Meta of every investment account; the owner name is null for accounts without owner. */
export function accountMetaMap(accounts: readonly Account[]): Map<string, AccountMeta> {
  const map = new Map<string, AccountMeta>();
  for (const account of accounts) {
    if (account.kind !== 'INVESTMENT') continue;
    map.set(account.id, {
      portfolioId: account.portfolioId ?? null,
      ownerKey: ownerKeyOf(account),
      ownerName: account.ownerPerson?.name?.trim() || account.ownerName?.trim() || null,
    });
  }
  return map;
}

/** (value − deposits) ÷ |deposits| × 100; null when the deposits are 0. */
export function resultPercent(value: number, deposits: number): number | null {
  return deposits === 0 ? null : ((value - deposits) / Math.abs(deposits)) * 100;
}

export interface Today {
  change: number;
  percent: number | null;
}

/** Today's change of a set of rows; null ("—") unless every row has a finite daily change. */
export function todayOf(rows: readonly SummaryAccountRow[]): Today | null {
  if (rows.length === 0) return null;
  let change = 0;
  let value = 0;
  for (const row of rows) {
    const daily = finite(row.dailyChangeBase);
    if (daily === null) return null;
    change += daily;
    value += finite(row.accountValueBase) ?? 0;
  }
  const base = value - change;
  return { change, percent: base === 0 ? null : (change / base) * 100 };
}

export interface Figures {
  value: number;
  deposits: number;
  cash: number;
  result: number;
  resultPercent: number | null;
  today: Today | null;
}

const sum = (rows: readonly SummaryAccountRow[], field: keyof SummaryAccountRow) => rows.reduce((s, r) => s + (finite(r[field]) ?? 0), 0);

/** Figures of rows, with the summary total's values preferred when given. */
export function figuresOf(rows: readonly SummaryAccountRow[], total?: Partial<SummaryAccountRow> | null): Figures {
  const value = finite(total?.accountValueBase) ?? sum(rows, 'accountValueBase');
  const deposits = finite(total?.netDepositsBase) ?? sum(rows, 'netDepositsBase');
  const cash = finite(total?.cashBase) ?? sum(rows, 'cashBase');
  return { value, deposits, cash, result: value - deposits, resultPercent: resultPercent(value, deposits), today: todayOf(rows) };
}

export interface AccountGroup {
  key: string;
  name: string;
  /** The id the group's page is reached by (portfolio id or owner key); null for the "all" grouping. */
  linkId: string | null;
  rows: SummaryAccountRow[];
  figures: Figures;
}

const valueOf = (row: SummaryAccountRow) => finite(row.accountValueBase) ?? 0;

/** Rows matching the search (account and portfolio names, lower-cased in the interface language). */
export function searchRows(rows: readonly SummaryAccountRow[], search: string, locale: string): SummaryAccountRow[] {
  const needle = search.trim().toLocaleLowerCase(locale);
  if (!needle) return [...rows];
  return rows.filter((row) => `${row.account} ${row.portfolio ?? ''}`.toLocaleLowerCase(locale).includes(needle));
}

/** Rows sorted by value descending, grouped and the groups sorted by summed value descending. */
export function groupAccounts(
  rows: readonly SummaryAccountRow[],
  grouping: Grouping,
  meta: ReadonlyMap<string, AccountMeta> | null,
  noOwnerLabel: string,
): AccountGroup[] {
  const sorted = [...rows].sort((a, b) => valueOf(b) - valueOf(a));
  if (grouping === 'all') return [{ key: 'all', name: '', linkId: null, rows: sorted, figures: figuresOf(sorted) }];
  const groups = new Map<string, { name: string; linkId: string | null; rows: SummaryAccountRow[] }>();
  for (const row of sorted) {
    const info = meta?.get(row.accountId);
    let key: string;
    let name: string;
    let linkId: string | null;
    if (grouping === 'portfolio') {
      linkId = info?.portfolioId ?? null;
      key = linkId ?? `name:${row.portfolio ?? ''}`;
      name = row.portfolio ?? '';
    } else {
      key = info?.ownerKey ?? NO_OWNER_KEY;
      linkId = key;
      name = info?.ownerName ?? noOwnerLabel;
    }
    const group = groups.get(key);
    if (group) group.rows.push(row);
    else groups.set(key, { name, linkId, rows: [row] });
  }
  return [...groups.entries()]
    .map(([key, group]) => ({ key, ...group, figures: figuresOf(group.rows) }))
    .sort((a, b) => b.figures.value - a.figures.value);
}
