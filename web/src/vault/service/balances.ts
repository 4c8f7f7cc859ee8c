// Balance accounts in the local service: their positions (bank balances,
// loans, other assets and liabilities), the dated balance snapshots of those
// positions, and the base-currency totals of the latest snapshots.

import { isIsoDate } from '../../money/dates.ts';
import type { Rec, VaultDocument } from '../document.ts';
import { fxRateLookup, fxRateOn, serverMarketReference, workspaceDay } from '../marketReference.ts';
import { financedBy, isRecord, list, liquidityOf, records, sameName, text, trimmed } from './fields.ts';
import { isoNow, newId, numberOrZero, roundToCents } from './shared.ts';
import type { LocalService } from './types.ts';

const LOAN_TYPES = ['LOAN', 'MORTGAGE'];
const PAYMENT_FREQUENCIES = ['MONTHLY', 'QUARTERLY', 'YEARLY'];
const LOAN_NOT_CONFIGURED = 'Configure the loan currency and payment amount.';
const INVALID_SNAPSHOT = 'Invalid balance snapshot.';

// ---------------------------------------------------------------- views

const byDateDescending = (a: Rec, b: Rec) => {
  const x = text(a.effectiveDate);
  const y = text(b.effectiveDate);
  return x < y ? 1 : x > y ? -1 : 0;
};

/** The latest snapshot of every (position, currency) pair, newest first (the first met among equal dates). */
export function latestSnapshots(snapshots: Rec[]): Rec[] {
  const seen = new Set<string>();
  const latest: Rec[] = [];
  for (const snapshot of [...snapshots].sort(byDateDescending)) {
    const key = JSON.stringify([snapshot.positionId, snapshot.currency]);
    if (seen.has(key)) continue;
    seen.add(key);
    latest.push(snapshot);
  }
  return latest;
}

/** The position views of one account, given its snapshots and every position of the workspace by id. */
export function balancePositionViews(positions: Rec[], snapshots: Rec[], allPositions: Map<unknown, Rec>): Rec[] {
  const latest = latestSnapshots(snapshots);
  return positions.map((position) => {
    const linked = allPositions.get(position.linkedPositionId);
    return {
      id: position.id,
      name: position.name,
      ownerName: position.ownerName ?? null,
      liquidity: position.liquidity ?? 'HIGH',
      includeInFire: position.includeInFire ?? true,
      type: position.type,
      effect: position.effect,
      linkedPositionId: position.linkedPositionId ?? null,
      linkedPosition: linked ? { id: linked.id, name: linked.name } : null,
      creditLimit: position.creditLimit ?? null,
      loanProfile: position.loanProfile ?? null,
      balances: latest
        .filter((s) => s.positionId === position.id)
        .map((s) => ({ currency: s.currency, amount: s.amount, effectiveDate: s.effectiveDate })),
    };
  });
}

export interface BalanceTotals {
  assetsBase: number;
  liabilitiesBase: number;
  netBase: number;
  complete: boolean;
  missingCurrencies: string[];
  provisionalCurrencies: string[];
}

/**
 * Base-currency totals of the latest snapshot of every (position, currency)
 * pair, of one account or of all, converted with the stored rates of the day
 * (the workspace day of `nowMs` when no day is given).
 */
export function balanceTotals(document: Rec, accountId: string | null = null, day?: string, nowMs: number = Date.now()): BalanceTotals {
  const date = day ?? workspaceDay(document, nowMs);
  const base = text(document.workspace?.baseCurrency);
  const effects = new Map(records(document.balancePositions).map((p) => [p.id, p.effect]));
  const snapshots = records(document.balanceSnapshots).filter((s) => accountId === null || s.accountId === accountId);
  const missing = new Set<string>();
  const provisional = new Set<string>();
  let assetsBase = 0;
  let liabilitiesBase = 0;
  for (const snapshot of latestSnapshots(snapshots)) {
    const currency = text(snapshot.currency);
    const rate = fxRateLookup(document, base, currency, date, nowMs);
    if (!rate) {
      missing.add(currency);
      continue;
    }
    if (rate.quality !== 'VERIFIED') provisional.add(currency);
    const value = numberOrZero(snapshot.amount) * rate.rate;
    if (effects.get(snapshot.positionId) === 'LIABILITY') liabilitiesBase += value;
    else assetsBase += value;
  }
  return {
    assetsBase,
    liabilitiesBase,
    netBase: assetsBase - liabilitiesBase,
    complete: missing.size === 0,
    missingCurrencies: [...missing].sort(),
    provisionalCurrencies: [...provisional].sort(),
  };
}

// ---------------------------------------------------------------- positions

function balanceAccount(document: Rec, accountId: string): Rec {
  const account = records(document.accounts).find((a) => a.id === accountId);
  if (!account || account.kind !== 'BALANCE') throw new Error('Balance account not found.');
  return account;
}

function bodyEffect(body: Rec): 'ASSET' | 'LIABILITY' {
  return body.effect === 'LIABILITY' ? 'LIABILITY' : 'ASSET';
}

function linkedPosition(document: Rec, accountId: string, body: Rec): string | null {
  const id = text(body.linkedPositionId);
  if (id === '') return null;
  const linked = records(document.balancePositions).find((p) => p.id === id && p.accountId === accountId);
  if (!linked || linked.effect !== 'ASSET') throw new Error('Invalid linked balance position.');
  return id;
}

function creditLimit(body: Rec, refuseNegative: boolean): string | null {
  const value = body.creditLimit;
  if (value === undefined || value === null || value === '') return null;
  const limit = typeof value === 'number' ? value : typeof value === 'string' ? Number(value.trim()) : NaN;
  if (!Number.isFinite(limit) || (refuseNegative && limit < 0)) throw new Error('Invalid credit limit.');
  return roundToCents(limit);
}

function loanProfile(account: Rec, body: Rec, checkFrequency: boolean): Rec {
  const profile = body.loanProfile;
  const valid =
    isRecord(profile) &&
    text(profile.currency) !== '' &&
    numberOrZero(profile.paymentAmount) > 0 &&
    (!checkFrequency || PAYMENT_FREQUENCIES.includes(profile.paymentFrequency));
  if (!valid) throw new Error(LOAN_NOT_CONFIGURED);
  const currency = text(profile.currency);
  const supported: unknown[] = Array.isArray(account.supportedCurrencies) ? account.supportedCurrencies : [];
  if (!supported.includes(currency)) throw new Error(`${currency} must first be enabled for this account.`);
  return profile;
}

export function createBalancePosition(document: Rec, accountId: string, body: Rec, now: string): Rec {
  const account = balanceAccount(document, accountId);
  const effect = bodyEffect(body);
  const linked = linkedPosition(document, accountId, body);
  const limit = creditLimit(body, true);
  const type = text(body.type) === '' ? 'BANK_ACCOUNT' : text(body.type);
  const loan = LOAN_TYPES.includes(type);
  const profile = loan ? loanProfile(account, body, true) : null;
  const name = trimmed(body.name);
  const positions = list(document, 'balancePositions');
  if (positions.some((p) => isRecord(p) && p.accountId === accountId && sameName(p.name, name))) {
    throw new Error('A balance position with this name already exists.');
  }
  const ownerName = trimmed(body.ownerName);
  const position = {
    id: newId(),
    accountId,
    name,
    ownerName: ownerName === '' ? null : ownerName,
    liquidity: liquidityOf(body.liquidity, 'HIGH'),
    includeInFire: body.includeInFire !== false,
    type,
    effect: loan ? 'LIABILITY' : effect,
    linkedPositionId: effect === 'LIABILITY' ? linked : null,
    creditLimit: limit,
    loanProfile: profile,
    createdAt: now,
    updatedAt: now,
  };
  positions.push(position);
  return position;
}

export function updateBalancePosition(document: Rec, accountId: string, positionId: string, body: Rec, now: string): Rec {
  const position = records(document.balancePositions).find((p) => p.id === positionId && p.accountId === accountId);
  if (!position) throw new Error('Balance position not found.');
  const effect = bodyEffect(body);
  const linked = linkedPosition(document, accountId, body);
  const limit = creditLimit(body, false);
  const ownerName = trimmed(body.ownerName);
  position.name = trimmed(body.name);
  position.ownerName = ownerName === '' ? null : ownerName;
  position.liquidity = liquidityOf(body.liquidity, position.liquidity ?? 'HIGH');
  position.includeInFire = body.includeInFire === undefined ? (position.includeInFire ?? true) : body.includeInFire !== false;
  const type = text(body.type) === '' ? position.type : text(body.type);
  const loan = LOAN_TYPES.includes(type);
  const ids = new Set([positionId]);
  if (!loan && financedBy(document.properties, ids)) throw new Error('Detach this loan from its properties before changing its type.');
  // A loan stays a liability whatever effect the body names.
  const newEffect = loan ? 'LIABILITY' : effect;
  if (newEffect !== 'LIABILITY' && financedBy(document.wealthAssets, ids)) {
    throw new Error('Detach this liability from its assets before changing its effect.');
  }
  const account = records(document.accounts).find((a) => a.id === accountId) ?? {};
  const profile = loan ? loanProfile(account, body, false) : null;
  position.type = type;
  position.effect = newEffect;
  position.linkedPositionId = effect === 'LIABILITY' ? linked : null;
  position.creditLimit = limit;
  position.loanProfile = profile;
  position.updatedAt = now;
  return position;
}

/**
 * Deletes a balance position. One with balance history goes only when the request asks for it
 * (`withHistory`, which the user confirmed): then its snapshots go in the same write.
 */
export function deleteBalancePosition(document: Rec, accountId: string, positionId: string, withHistory = false): Rec {
  const ids = new Set([positionId]);
  if (financedBy(document.properties, ids)) throw new Error('Detach this loan from its properties before deleting it.');
  if (financedBy(document.wealthAssets, ids)) throw new Error('Detach this liability from its assets before deleting it.');
  const positions = list(document, 'balancePositions');
  const removed = positions.some((p) => isRecord(p) && p.id === positionId && p.accountId === accountId);
  if (records(document.balanceSnapshots).some((s) => s.positionId === positionId)) {
    if (!withHistory) throw new Error('Remove this position’s balance history before deleting it.');
    if (removed) document.balanceSnapshots = list(document, 'balanceSnapshots').filter((s) => !(isRecord(s) && s.positionId === positionId));
  }
  if (removed) {
    document.balancePositions = positions.filter((p) => !(isRecord(p) && p.id === positionId && p.accountId === accountId));
    for (const position of records(document.balancePositions)) {
      if (position.linkedPositionId === positionId) position.linkedPositionId = null;
    }
  }
  return { id: positionId };
}

// ---------------------------------------------------------------- snapshots

export function balanceSnapshotsResponse(document: Rec, accountId: string): Rec[] {
  const positions = new Map(records(document.balancePositions).map((p) => [p.id, p]));
  return records(document.balanceSnapshots)
    .filter((s) => s.accountId === accountId)
    .sort(byDateDescending)
    .map((snapshot) => {
      const position = positions.get(snapshot.positionId);
      return position
        ? { ...snapshot, position: { id: position.id, name: position.name, type: position.type, effect: position.effect } }
        : { ...snapshot };
    });
}

/**
 * Stores a dated balance of a position, written directly on the request's
 * copy: the FX demand of a foreign currency is registered and the rate
 * fetched before anything changes; a concurrent change makes the write fail
 * with the store's conflict error.
 */
export async function postBalanceSnapshot(service: LocalService, document: VaultDocument, accountId: string, body: Rec): Promise<Rec> {
  const account = balanceAccount(document, accountId);
  const positions = records(document.balancePositions).filter((p) => p.accountId === accountId);
  const positionId = text(body.positionId) !== '' ? text(body.positionId) : positions.length === 1 ? positions[0].id : '';
  if (!positions.some((p) => p.id === positionId)) throw new Error('Select a balance position.');
  const date = text(body.effectiveDate);
  const currency = text(body.currency).toUpperCase();
  const amount = numberOrZero(body.amount);
  const supported: unknown[] = Array.isArray(account.supportedCurrencies) ? account.supportedCurrencies : [];
  if (!isIsoDate(date) || amount < 0 || !supported.includes(currency)) throw new Error(INVALID_SNAPSHOT);

  const base = text(document.workspace.baseCurrency);
  const nowMs = service.store.vaultNow(document).getTime();
  if (currency !== base.toUpperCase()) {
    await serverMarketReference(service.host, '/market-reference/demand/fx', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ baseCurrency: base, quoteCurrency: currency, from: date }),
    });
  }
  const given = text(body.fxRateToBase).trim();
  const rate = given !== '' ? Number(given) : await fxRateOn(service.host, document, base, currency, date, nowMs);
  if (rate === null || !Number.isFinite(rate) || rate <= 0) throw new Error(`Missing FX rate for ${currency} on ${date}.`);

  const now = isoNow(nowMs);
  const snapshots = list(document, 'balanceSnapshots');
  const existing = snapshots.find(
    (s) => isRecord(s) && s.positionId === positionId && s.currency === currency && s.effectiveDate === date,
  );
  const snapshot: Rec = {
    id: existing?.id ?? newId(),
    accountId,
    positionId,
    effectiveDate: date,
    currency,
    amount: roundToCents(amount),
    fxRateToBase: roundToCents(rate),
    amountBase: roundToCents(amount * rate),
    source: 'MANUAL',
    createdAt: existing?.createdAt ?? now,
    updatedAt: now,
  };
  if (existing) snapshots[snapshots.indexOf(existing)] = snapshot;
  else snapshots.push(snapshot);
  await service.store.writeVault(document, false, { domains: ['ledger'], source: 'balance-snapshot' });
  return snapshot;
}

export function deleteBalanceSnapshot(document: Rec, accountId: string, snapshotId: string): Rec {
  document.balanceSnapshots = list(document, 'balanceSnapshots').filter(
    (s) => !(isRecord(s) && s.id === snapshotId && s.accountId === accountId),
  );
  return { id: snapshotId };
}
