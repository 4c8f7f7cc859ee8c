// The recalculation status of the stored valuation history: from which date
// the daily valuations are out of date (invalidated by a change, or missing),
// and whether a rebuild is waiting or running.

import { DAY_MS, isIsoDate } from '../../money/dates.ts';
import type { Rec } from '../document.ts';
import { storeOfDocument } from '../store.ts';
import { endOfDayDate, transactionDate } from './shared.ts';

export type RecalculationState = 'READY' | 'PENDING' | 'RUNNING';

export interface RecalculationStatus {
  state: RecalculationState;
  affectedFrom: string | null;
  scheduledFor: string | null;
  startedAt: string | null;
  targetDate: string;
}

const dayMs = (date: string) => Date.parse(`${date}T00:00:00.000Z`);
const dateOfMs = (ms: number) => new Date(ms).toISOString().slice(0, 10);

function historyOf(document: Rec): Rec {
  return typeof document.history === 'object' && document.history !== null ? document.history : {};
}

/**
 * The first day, over all accounts, from an account's first transaction up to
 * the target date that has no stored valuation of that account.
 */
export function valuationGap(document: Rec, targetDate: string): string | null {
  const firstTransaction = new Map<string, string>();
  for (const transaction of Array.isArray(document.transactions) ? (document.transactions as Rec[]) : []) {
    const date = transactionDate(transaction);
    if (!isIsoDate(date)) continue;
    const known = firstTransaction.get(transaction.accountId);
    if (known === undefined || date < known) firstTransaction.set(transaction.accountId, date);
  }
  const valuedDays = new Map<string, Set<number>>();
  // Every account is valued on the same days: each date is checked and read once.
  const dayOf = new Map<string, number | null>();
  for (const valuation of Array.isArray(document.valuations) ? (document.valuations as Rec[]) : []) {
    const date = valuation.date;
    if (typeof date !== 'string') continue;
    let day = dayOf.get(date);
    if (day === undefined) dayOf.set(date, (day = isIsoDate(date) ? dayMs(date) : null));
    if (day === null) continue;
    let days = valuedDays.get(valuation.accountId);
    if (!days) valuedDays.set(valuation.accountId, (days = new Set()));
    days.add(day);
  }
  const target = dayMs(targetDate);
  let earliest: number | null = null;
  for (const account of Array.isArray(document.accounts) ? (document.accounts as Rec[]) : []) {
    const first = firstTransaction.get(account.id);
    if (first === undefined) continue;
    const days = valuedDays.get(account.id);
    for (let day = dayMs(first); day <= target && (earliest === null || day < earliest); day += DAY_MS) {
      if (!days || !days.has(day)) {
        earliest = day;
        break;
      }
    }
  }
  return earliest === null ? null : dateOfMs(earliest);
}

/**
 * The recalculation status of the document's valuation history, evaluated at
 * `nowMs`. The store the document was read from keeps the last "READY" status
 * per workspace while the revision, the target date and the history state
 * stay the same.
 */
export function recalculationStatus(document: Rec, nowMs: number): RecalculationStatus {
  const targetDate = endOfDayDate(document, nowMs);
  const history = historyOf(document);
  const workspaceId = String(document.workspace?.id ?? '');
  const key = JSON.stringify([
    document.updatedAt ?? null,
    targetDate,
    history.state ?? null,
    history.invalidatedFrom ?? null,
    history.scheduledFor ?? null,
    history.startedAt ?? null,
  ]);
  const readyStatuses = storeOfDocument(document)?.readyRecalculations;
  const cached = readyStatuses?.get(workspaceId);
  if (cached && cached.key === key) return { ...(cached.status as RecalculationStatus) };

  const candidates: string[] = [];
  if (typeof history.invalidatedFrom === 'string' && isIsoDate(history.invalidatedFrom) && history.invalidatedFrom <= targetDate) {
    candidates.push(history.invalidatedFrom);
  }
  const gap = valuationGap(document, targetDate);
  if (gap !== null) candidates.push(gap);
  const affectedFrom = candidates.length > 0 ? candidates.sort()[0] : null;
  const state: RecalculationState = affectedFrom === null ? 'READY' : history.state === 'RUNNING' ? 'RUNNING' : 'PENDING';
  const status: RecalculationStatus = {
    state,
    affectedFrom,
    scheduledFor: typeof history.scheduledFor === 'string' ? history.scheduledFor : null,
    startedAt: typeof history.startedAt === 'string' ? history.startedAt : null,
    targetDate,
  };
  if (state === 'READY') readyStatuses?.set(workspaceId, { key, status: { ...status } });
  else readyStatuses?.delete(workspaceId);
  return status;
}
