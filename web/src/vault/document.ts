// The vault document: the one JSON object that holds a PRIVATE workspace.
// Here are its initial form, the revision rule, the frozen "now" of a
// read-only vault, the history invalidation rule, the upgrade applied to every
// document read from a store, and the validator of documents that arrive
// from outside (transfer files and converted backups).

import { isIsoDate } from '../money/dates.ts';
import { parseDecimal } from '../money/decimalMath.ts';
import { instantMs } from '../transfers/instants.ts';
import { instrumentKey } from '../market/identity.ts';
import { normalizeOkiSettings } from '../retirement/oki.ts';
import { normalizeContributionSetting } from '../retirement/contributions.ts';
import { normalizeManagementFee } from '../retirement/fees.ts';
import { normalizeValueFormat } from '../money/valueFormat.ts';
import { normalizeWithdrawalSources } from './withdrawalSources.ts';
import { newId } from '../platform/newId.ts';

/** A loosely typed record of the document (fields are checked where they are used). */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type Rec = Record<string, any>;

export interface VaultWorkspace extends Rec {
  id: string;
  name: string;
  baseCurrency: string;
  timezone: string;
  storageMode?: string;
}

export interface VaultDocument extends Rec {
  version: number;
  workspace: VaultWorkspace;
  updatedAt?: string;
}

export const INVALID_TRANSFER = 'INVALID_PRIVATE_VAULT_TRANSFER';
export const INVALID_SYNC_SNAPSHOT = 'INVALID_SYNC_SNAPSHOT';
const HISTORY_DELAY_MS = 300_000;

const isRecord = (value: unknown): value is Rec => typeof value === 'object' && value !== null && !Array.isArray(value);

/** ISO 8601 text with milliseconds and "Z". */
export const isoAt = (ms: number): string => new Date(ms).toISOString();

// ---------------------------------------------------------------- revision and time

/**
 * The revision a write gives the document: the later of now and the previous
 * revision plus one millisecond (a previous value that is not an instant
 * counts as instant 0), so revisions of one device strictly increase.
 */
export function nextVaultRevision(previous: unknown, nowMs: number = Date.now()): string {
  const before = instantMs(previous) ?? 0;
  return isoAt(Math.max(nowMs, before + 1));
}

/**
 * The instant at which the document is evaluated: for a read-only vault the
 * frozen instant (`syncSnapshotAsOf`, else `updatedAt`), otherwise now.
 */
export function vaultNow(document: Rec, readOnly: boolean, nowMs: number = Date.now()): Date {
  if (!readOnly) return new Date(nowMs);
  const chosen = document.syncSnapshotAsOf ?? document.updatedAt;
  const ms = instantMs(chosen);
  if (ms === null) throw new Error(INVALID_SYNC_SNAPSHOT);
  return new Date(ms);
}

/**
 * The instruments (keys) whose changes the pending history update is waiting
 * for; empty once the history is ready again.
 */
export function historyChangedInstruments(history: unknown): string[] {
  if (!isRecord(history) || history.state === 'READY' || !Array.isArray(history.instrumentIds)) return [];
  return history.instrumentIds.filter((id: unknown): id is string => typeof id === 'string' && id !== '');
}

/** The history member `next` keeping the changed instruments of `previous` (for a rewrite of a history that is not ready). */
export function keepChangedInstruments(previous: unknown, next: Rec): Rec {
  const ids = historyChangedInstruments(previous);
  return ids.length > 0 ? { ...next, instrumentIds: ids } : next;
}

/**
 * Marks the valuation history for a rebuild from the given date (the first
 * ten characters of a date or instant); nothing happens unless they are a date.
 * The changed instruments join those an earlier change of this update named.
 */
export function markHistoryInvalidated(document: Rec, dateOrInstant: unknown, nowMs: number = Date.now(), instrumentIds: Iterable<unknown> = []): void {
  if (typeof dateOrInstant !== 'string') return;
  const date = dateOrInstant.slice(0, 10);
  if (!/^\d{4}-\d{2}-\d{2}$/.test(date)) return;
  const current = isRecord(document.history) ? document.history.invalidatedFrom : null;
  const from = typeof current === 'string' && current !== '' && current < date ? current : date;
  const changed = new Set(historyChangedInstruments(document.history));
  for (const id of instrumentIds) if (typeof id === 'string' && id !== '') changed.add(id);
  document.history = { state: 'PENDING', invalidatedFrom: from, scheduledFor: isoAt(nowMs + HISTORY_DELAY_MS), startedAt: null };
  if (changed.size > 0) document.history.instrumentIds = [...changed].sort();
}

// ---------------------------------------------------------------- initial document

/** The document of a new PRIVATE workspace, from the workspace record the server returned. */
export function createInitialVaultDocument(workspace: VaultWorkspace, nowMs: number = Date.now()): VaultDocument {
  const now = new Date(nowMs);
  const t = isoAt(nowMs);
  const end = new Date(nowMs);
  end.setUTCDate(1);
  end.setUTCFullYear(now.getUTCFullYear() + 60);
  const endMonth = end.toISOString().slice(0, 7);
  return {
    version: 1,
    financingModelVersion: 1,
    workspace,
    cashAssetClass: 'Cash',
    portfolios: [],
    people: [],
    accounts: [],
    balancePositions: [],
    balanceSnapshots: [],
    transactions: [],
    properties: [],
    wealthAssets: [],
    benchmarks: [],
    valuations: [],
    assetClasses: [
      { id: newId(), name: 'Cash', targetPercent: '0' },
      { id: newId(), name: 'Other', targetPercent: '100' },
    ],
    propertyTypes: [
      { id: newId(), name: 'APARTMENT' },
      { id: newId(), name: 'HOUSE' },
    ],
    firePlan: {
      expectedAnnualReturn: '6',
      annualInflation: '2.5',
      safeWithdrawalRate: '4',
      desiredMonthlySpending: '8000',
      desiredMonthlySpendingBaseDate: t.slice(0, 10),
      valueDisplayMode: 'TODAY_PURCHASING_POWER',
      householdSize: 1,
      householdPersonIds: [],
      includePropertyIncome: true,
      contributionPhases: [],
      scenarioSettings: null,
      projectionEndMonth: endMonth,
      persisted: false,
      updatedAt: null,
    },
    history: { state: 'READY', invalidatedFrom: null, scheduledFor: null, startedAt: null },
    updatedAt: t,
  };
}

// ---------------------------------------------------------------- upgrade on read

const RETAIL_SERIES = ['OTS', 'ROR', 'DOR', 'TOS', 'COI', 'EDO', 'ROS', 'ROD'];
const SERIES_IN_COMMENT = new RegExp(`(?:^|\\s|·)(${RETAIL_SERIES.join('|')})(\\d{4})(?=\\s|$)`, 'u');

const absent = (value: unknown) => value === undefined || value === null;
const orDefault = (record: Rec, key: string, value: unknown) => {
  if (absent(record[key])) record[key] = value;
};
const records = (value: unknown): Rec[] => (Array.isArray(value) ? value.filter(isRecord) : []);
const blank = (value: unknown) => typeof value !== 'string' || value.trim() === '';
const samePersonName = (a: string, b: string) => a.trim().toLocaleLowerCase('pl') === b.trim().toLocaleLowerCase('pl');

/**
 * Brings a stored document to the current format, in place, and returns it.
 * Running it again changes nothing.
 */
export function upgradeVaultDocument<T extends Rec>(document: T, nowMs: number = Date.now()): T {
  const doc: Rec = document;
  const now = isoAt(nowMs);
  for (const key of ['balancePositions', 'balanceSnapshots', 'valuations', 'marketPrices', 'exchangeRates']) orDefault(doc, key, []);

  if (doc.cryptoValuationVersion !== 1) {
    const crypto = records(doc.transactions).filter(
      (t) => typeof t.exchangeCode === 'string' && t.exchangeCode.toUpperCase() === 'CRYPTO',
    );
    const keys = new Set(crypto.map((t) => instrumentKey(t)).filter((k): k is string => k !== null));
    if (Array.isArray(doc.marketPrices)) {
      doc.marketPrices = doc.marketPrices.filter((p: unknown) => !(isRecord(p) && keys.has(p.instrumentId)));
    }
    if (isRecord(doc.currentQuotes)) for (const key of keys) delete doc.currentQuotes[key];
    doc.cryptoValuationVersion = 1;
    const dates = crypto.map((t) => (typeof t.occurredAt === 'string' ? t.occurredAt.slice(0, 10) : '')).filter(isIsoDate).sort();
    if (dates.length > 0) markHistoryInvalidated(doc, dates[0], nowMs);
  }

  for (const key of ['wealthAssets', 'people', 'properties']) orDefault(doc, key, []);

  for (const t of records(doc.transactions)) {
    if (t.exchangeCode !== 'PL_RETAIL' || !RETAIL_SERIES.includes(t.ticker) || typeof t.comment !== 'string') continue;
    const found = SERIES_IN_COMMENT.exec(t.comment.toUpperCase());
    if (found) t.ticker = `${found[1]}${found[2]}`;
  }

  const people: Rec[] = Array.isArray(doc.people) ? doc.people : (doc.people = []);
  for (const account of records(doc.accounts)) {
    if (!absent(account.ownerPersonId) || blank(account.ownerName)) continue;
    const name = (account.ownerName as string).trim();
    let person = people.find((p) => isRecord(p) && typeof p.name === 'string' && samePersonName(p.name, name));
    if (!person) {
      person = { id: newId(), name, birthMonth: null, hasEarlyRetirementRights: false, createdAt: now, updatedAt: now };
      people.push(person);
    }
    account.ownerPersonId = person.id;
  }

  for (const account of records(doc.accounts)) {
    orDefault(account, 'ownerName', null);
    orDefault(account, 'liquidity', 'HIGH');
    orDefault(account, 'includeInFire', true);
  }
  for (const property of records(doc.properties)) {
    orDefault(property, 'ownerName', null);
    orDefault(property, 'ownershipPercent', '100');
    if (absent(property.valuationDate)) {
      const hasValue = !absent(property.currentValue) && property.currentValue !== '';
      property.valuationDate = hasValue && typeof property.updatedAt === 'string' ? property.updatedAt.slice(0, 10) : null;
    }
  }
  for (const asset of records(doc.wealthAssets)) {
    orDefault(asset, 'valuations', []);
    orDefault(asset, 'financing', []);
  }

  if (doc.financingModelVersion !== 1) {
    const loans = new Set(
      records(doc.balancePositions)
        .filter((p) => p.type === 'LOAN' || p.type === 'MORTGAGE')
        .map((p) => p.id),
    );
    if (Array.isArray(doc.balancePositions)) doc.balancePositions = doc.balancePositions.filter((p: unknown) => !(isRecord(p) && loans.has(p.id)));
    if (Array.isArray(doc.balanceSnapshots)) doc.balanceSnapshots = doc.balanceSnapshots.filter((s: unknown) => !(isRecord(s) && loans.has(s.positionId)));
    doc.properties = [];
    doc.financingModelVersion = 1;
  }

  const positions: Rec[] = Array.isArray(doc.balancePositions) ? doc.balancePositions : (doc.balancePositions = []);
  for (const account of records(doc.accounts)) {
    if ((account.kind ?? 'INVESTMENT') !== 'BALANCE') continue;
    let position = positions.find((p) => isRecord(p) && p.accountId === account.id);
    if (!position) {
      const type = account.balanceType ?? 'BANK_ACCOUNT';
      position = {
        id: account.id,
        accountId: account.id,
        name: 'Main balance',
        type: type === 'LOAN' || type === 'MORTGAGE' ? 'OTHER' : type,
        effect: account.balanceEffect ?? 'ASSET',
        linkedPositionId: null,
        creditLimit: null,
        createdAt: account.createdAt,
        updatedAt: account.createdAt,
      };
      positions.push(position);
    }
    for (const snapshot of records(doc.balanceSnapshots)) {
      if (snapshot.accountId === account.id && absent(snapshot.positionId)) snapshot.positionId = position.id;
    }
  }
  for (const position of records(doc.balancePositions)) {
    orDefault(position, 'ownerName', null);
    orDefault(position, 'liquidity', 'HIGH');
    orDefault(position, 'includeInFire', true);
  }

  if (isRecord(doc.firePlan)) doc.firePlan.withdrawalSourceSettings = normalizeWithdrawalSources(doc);
  return document;
}

// ---------------------------------------------------------------- validator

class Invalid extends Error {
  constructor() {
    super(INVALID_TRANSFER);
  }
}

function check(condition: unknown): asserts condition {
  if (!condition) throw new Invalid();
}

function acceptedTimeZone(zone: unknown): boolean {
  if (typeof zone !== 'string' || zone === '') return false;
  try {
    new Intl.DateTimeFormat('en-US', { timeZone: zone });
    return true;
  } catch {
    return false;
  }
}

function decimal(value: unknown): bigint {
  try {
    return parseDecimal(value);
  } catch {
    throw new Invalid();
  }
}

const ELEMENT_COLLECTIONS: Array<[string, boolean]> = [
  ['portfolios', true],
  ['accounts', true],
  ['assetClasses', true],
  ['propertyTypes', true],
  ['transactions', true],
  ['properties', true],
  ['benchmarks', true],
  ['people', false],
  ['balancePositions', false],
  ['balanceSnapshots', false],
  ['wealthAssets', false],
];

function ids(doc: Rec, key: string): Set<string> {
  return new Set(records(doc[key]).map((e) => e.id as string));
}

function validatePositionTransfer(transfer: unknown, accountIds: Set<string>, transactionIds: Set<string>): void {
  if (transfer === undefined || transfer === null) return;
  check(isRecord(transfer));
  check(transfer.schemaVersion === 1);
  check(['IN', 'OUT', 'FEE'].includes(transfer.direction));
  for (const key of ['groupId', 'sourceAccountId', 'targetAccountId', 'originalPurchaseId', 'requestKey']) {
    check(typeof transfer[key] === 'string');
  }
  check(instantMs(transfer.acquiredAt) !== null);
  check(typeof transfer.nbpDate === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(transfer.nbpDate));
  check(decimal(transfer.nbpRate) > 0n);
  for (const key of ['costCurrency', 'costBase', 'costPln']) check(decimal(transfer[key]) >= 0n);
  decimal(transfer.flowBase);
  if (transfer.assetKind === 'CASH') {
    check(typeof transfer.cashCurrency === 'string' && /^[A-Z]{3}$/.test(transfer.cashCurrency));
    check(decimal(transfer.cashAmount) > 0n);
  }
  check(accountIds.has(transfer.sourceAccountId) && accountIds.has(transfer.targetAccountId));
  check(transactionIds.has(transfer.originalPurchaseId));
}

/**
 * Returns the document unchanged when it meets every rule of the format;
 * otherwise fails with "INVALID_PRIVATE_VAULT_TRANSFER". Never changes it.
 */
export function validateVaultDocument<T>(document: T): T {
  const doc = document as unknown;
  check(isRecord(doc));
  check(doc.version === 1);
  const workspace = doc.workspace;
  check(isRecord(workspace));
  check(typeof workspace.name === 'string' && workspace.name.trim() !== '');
  check(typeof workspace.baseCurrency === 'string' && /^[A-Z]{3}$/.test(workspace.baseCurrency));
  check(acceptedTimeZone(workspace.timezone));
  check(isRecord(doc.firePlan));
  check(typeof doc.cashAssetClass === 'string');

  if (!absent(workspace.valueFormatSettings)) {
    check(isRecord(workspace.valueFormatSettings));
    try {
      normalizeValueFormat(workspace.valueFormatSettings);
    } catch {
      throw new Invalid();
    }
  }
  const oki = workspace.okiSettings === undefined ? {} : workspace.okiSettings;
  check(isRecord(oki));
  for (const key of ['accounts', 'instruments']) check(oki[key] === undefined || (Array.isArray(oki[key]) && oki[key].length <= 10_000));
  try {
    normalizeOkiSettings(oki);
  } catch {
    throw new Invalid();
  }
  const contributions = workspace.retirementContributionSettings;
  if (contributions !== undefined) {
    check(Array.isArray(contributions));
    for (const entry of contributions) {
      check(isRecord(entry));
      check(entry.limit === null || entry.limit === undefined || typeof entry.limit === 'number');
      check(typeof entry.taxRate === 'number' && Number.isFinite(entry.taxRate) && entry.taxRate >= 0 && entry.taxRate <= 100);
      check(entry.variant !== 'BUSINESS' || entry.year === null || (typeof entry.year === 'number' && entry.year >= 2021));
      try {
        normalizeContributionSetting(entry);
      } catch {
        throw new Invalid();
      }
    }
  }

  for (const [key, required] of ELEMENT_COLLECTIONS) {
    const list = doc[key];
    if (!required && list === undefined) continue;
    check(Array.isArray(list));
    const seen = new Set<string>();
    for (const element of list) {
      check(isRecord(element) && typeof element.id === 'string' && element.id !== '' && !seen.has(element.id));
      seen.add(element.id);
    }
  }

  const accounts = records(doc.accounts);
  for (const account of accounts) {
    try {
      normalizeManagementFee(account.managementFeeAnnualPercent);
    } catch {
      throw new Invalid();
    }
    check(account.managementFeeIncludedInReturn === undefined || typeof account.managementFeeIncludedInReturn === 'boolean');
  }

  const portfolioIds = ids(doc, 'portfolios');
  const personIds = ids(doc, 'people');
  const accountIds = ids(doc, 'accounts');
  const positionIds = ids(doc, 'balancePositions');
  const typeIds = ids(doc, 'propertyTypes');
  const transactionIds = ids(doc, 'transactions');
  const nullableIn = (value: unknown, set: Set<string>) => absent(value) || (typeof value === 'string' && set.has(value));
  for (const account of accounts) {
    check(portfolioIds.has(account.portfolioId));
    check(nullableIn(account.ownerPersonId, personIds));
    check(nullableIn(account.linkedAccountId, accountIds));
  }
  for (const position of records(doc.balancePositions)) {
    check(accountIds.has(position.accountId));
    check(nullableIn(position.linkedPositionId, positionIds));
  }
  for (const snapshot of records(doc.balanceSnapshots)) {
    check(accountIds.has(snapshot.accountId) && positionIds.has(snapshot.positionId));
  }
  for (const property of records(doc.properties)) check(nullableIn(property.propertyTypeId, typeIds));

  const transactions = records(doc.transactions);
  const accountOf = new Map(transactions.map((t) => [t.id as string, t.accountId]));
  for (const transaction of transactions) {
    check(accountIds.has(transaction.accountId));
    validatePositionTransfer(transaction.positionTransfer, accountIds, transactionIds);
    const allocations = transaction.saleAllocations;
    if (allocations === undefined) continue;
    check(Array.isArray(allocations));
    const purchases = new Set<string>();
    for (const allocation of allocations) {
      check(isRecord(allocation) && typeof allocation.purchaseTransactionId === 'string');
      check(accountOf.get(allocation.purchaseTransactionId) === transaction.accountId);
      check(!purchases.has(allocation.purchaseTransactionId));
      purchases.add(allocation.purchaseTransactionId);
      const quantity = Number(allocation.quantity);
      check(allocation.quantity !== null && allocation.quantity !== '' && Number.isFinite(quantity) && quantity > 0);
    }
  }

  for (const holder of [...records(doc.properties), ...records(doc.wealthAssets)]) {
    const financing = holder.financing;
    if (financing === undefined || financing === null) continue;
    check(Array.isArray(financing));
    for (const entry of financing) check(isRecord(entry) && positionIds.has(entry.positionId));
  }
  return document;
}
