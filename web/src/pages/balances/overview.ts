// The numbers of the balance pages: one overview row per position with its
// base-currency value, the totals and freshness, grouping, and the change
// between consecutive snapshots of a position's history.

import { DAY_MS } from '../../money/dates';
import type { Account, BalancePosition } from '../accounts/model';

export interface NetWorthItem {
  id: string;
  kind?: string;
  valueBase?: string | number | null;
  valuationDate?: string | null;
  valuationSource?: string | null;
}

export interface OverviewRow {
  account: Account;
  position: BalancePosition;
  owner: string;
  value: number | null;
  date: string | null;
  estimated: boolean;
}

const num = (value: unknown): number => {
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
};

const oldest = (dates: readonly string[]): string | null => (dates.length === 0 ? null : [...dates].sort()[0]);

export function overviewRows(accounts: readonly Account[], items: readonly NetWorthItem[], baseCurrency: string): OverviewRow[] {
  const balanceItems = items.filter((item) => item.kind === 'BALANCE');
  const rows: OverviewRow[] = [];
  for (const account of accounts) {
    if (account.kind !== 'BALANCE') continue;
    for (const position of account.balancePositions ?? []) {
      const own = balanceItems.filter((item) => typeof item.id === 'string' && item.id.startsWith(`${position.id}:`));
      let value: number | null = null;
      let date: string | null = null;
      let estimated = false;
      if (own.length > 0) {
        value = own.reduce((sum, item) => sum + Math.abs(num(item.valueBase)), 0);
        date = oldest(own.map((item) => item.valuationDate ?? '').filter((d) => d !== ''));
        estimated = own.some((item) => item.valuationSource === 'MODEL');
      } else if (position.balances.length > 0 && position.balances.every((b) => b.currency === baseCurrency || num(b.amount) === 0)) {
        value = position.balances.reduce((sum, b) => sum + num(b.amount), 0);
        date = oldest(position.balances.map((b) => b.effectiveDate));
      }
      if (value !== null && position.effect === 'LIABILITY') value = -Math.abs(value);
      rows.push({
        account,
        position,
        owner: position.ownerName?.trim() || account.ownerName?.trim() || '',
        value,
        date: date ? date.slice(0, 10) : null,
        estimated,
      });
    }
  }
  return rows;
}

export interface OverviewTotals {
  assets: number;
  liabilities: number;
  net: number;
  missing: number;
  assetPositions: number;
  liabilityPositions: number;
  oldestDate: string | null;
  stale: number;
  toComplete: number;
}

/** Days from the date to today's local date taken as a UTC midnight, floored, never negative. */
export function ageInDays(date: string, now: Date = new Date()): number {
  const today = Date.UTC(now.getFullYear(), now.getMonth(), now.getDate());
  const then = Date.parse(`${date}T00:00:00Z`);
  if (!Number.isFinite(then)) return 0;
  return Math.max(0, Math.floor((today - then) / DAY_MS));
}

export function overviewTotals(rows: readonly OverviewRow[], now: Date = new Date()): OverviewTotals {
  let assets = 0;
  let liabilities = 0;
  let missing = 0;
  let stale = 0;
  let toComplete = 0;
  const dates: string[] = [];
  for (const row of rows) {
    const liability = row.position.effect === 'LIABILITY';
    if (row.value === null) missing += 1;
    else if (liability) liabilities += row.value;
    else assets += row.value;
    if (row.value === null || row.date === null) toComplete += 1;
    if (row.date) {
      dates.push(row.date);
      if (ageInDays(row.date, now) > 30) stale += 1;
    }
  }
  return {
    assets,
    liabilities,
    net: assets + liabilities,
    missing,
    assetPositions: rows.filter((r) => r.position.effect !== 'LIABILITY').length,
    liabilityPositions: rows.filter((r) => r.position.effect === 'LIABILITY').length,
    oldestDate: oldest(dates),
    stale,
    toComplete,
  };
}

export interface OverviewGroup {
  key: string;
  label: string | null;
  rows: OverviewRow[];
  sum: number;
}

/** Groups by side (assets, then liabilities) or by owner (alphabetical in the language, the empty owner as it is). */
export function groupRows(rows: readonly OverviewRow[], by: 'side' | 'owner', locale: string): OverviewGroup[] {
  const make = (key: string, label: string | null, list: OverviewRow[]): OverviewGroup => ({
    key,
    label,
    rows: list,
    sum: list.reduce((sum, r) => sum + (r.value ?? 0), 0),
  });
  if (by === 'side') {
    return [
      make('ASSET', null, rows.filter((r) => r.position.effect !== 'LIABILITY')),
      make('LIABILITY', null, rows.filter((r) => r.position.effect === 'LIABILITY')),
    ].filter((g) => g.rows.length > 0);
  }
  const owners = [...new Set(rows.map((r) => r.owner))].sort((a, b) => a.localeCompare(b, locale));
  return owners.map((owner) => make(`owner:${owner}`, owner, rows.filter((r) => r.owner === owner)));
}

/** A row's share of its group, one decimal, or null when the group's absolute sum is zero. */
export function shareOf(row: OverviewRow, group: OverviewGroup): number | null {
  const total = group.rows.reduce((sum, r) => sum + Math.abs(r.value ?? 0), 0);
  if (total === 0) return null;
  return Math.round((Math.abs(row.value ?? 0) / total) * 1000) / 10;
}

export interface Snapshot {
  id: string;
  positionId: string;
  effectiveDate: string;
  currency: string;
  amount: string;
  amountBase: string;
  fxRateToBase?: string | null;
}

export interface HistoryRow {
  snapshot: Snapshot;
  /** Difference of `amountBase` to the next older entry; null for the oldest. */
  change: number | null;
  direction: 'more' | 'less' | 'same' | null;
  favourable: boolean;
}

/** The position's snapshots newest first with the change against the next older one. */
export function historyRows(snapshots: readonly Snapshot[], positionId: string, effect: 'ASSET' | 'LIABILITY'): HistoryRow[] {
  const own = snapshots.filter((s) => s.positionId === positionId).sort((a, b) => (a.effectiveDate < b.effectiveDate ? 1 : a.effectiveDate > b.effectiveDate ? -1 : 0));
  return own.map((snapshot, index) => {
    const older = own[index + 1];
    if (!older) return { snapshot, change: null, direction: null, favourable: false };
    const change = Math.round((num(snapshot.amountBase) - num(older.amountBase)) * 100) / 100;
    const direction = change > 0 ? 'more' : change < 0 ? 'less' : 'same';
    const favourable = effect === 'LIABILITY' ? change < 0 : change > 0;
    return { snapshot, change, direction, favourable };
  });
}
