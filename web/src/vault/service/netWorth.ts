// Net worth of a Private Vault workspace: every asset and liability as one
// item (investment accounts, balances, estimated loans, properties, other
// wealth), totals, liquid totals, the FIRE capital and a readiness verdict;
// and the net-worth history from the dated records of every kind.

import type { Rec } from '../document.ts';
import { workspaceDay } from '../marketReference.ts';
import { readinessRevision } from '../resultCache.ts';
import { latestSnapshots } from './balances.ts';
import { isRecord, records, text } from './fields.ts';
import { papersResponse } from './papers.ts';
import type { QuotesMap } from './quotes.ts';
import { estimateLoanOutstanding, wealthAssetFigures } from './properties.ts';
import { recalculationStatus, type RecalculationStatus } from './recalculation.ts';
import { numberOrZero, roundToCents } from './shared.ts';
import { summaryResponse, valuationQualityOf, type SummaryClock } from './summary.ts';

export const NET_WORTH_GROUPS = ['INVESTMENTS', 'CASH_AND_SAVINGS', 'REAL_ESTATE', 'OTHER_ASSETS', 'LIABILITIES'] as const;
const PAPERS_PATH = '/papers';

interface Item {
  id: string;
  kind: 'INVESTMENT' | 'BALANCE' | 'PROPERTY' | 'WEALTH_ASSET';
  effect: 'ASSET' | 'LIABILITY';
  name: string;
  group: (typeof NET_WORTH_GROUPS)[number];
  ownerName: string | null;
  currency: string;
  valueBase: string;
  valuationDate: string | null;
  valuationSource: string;
  liquidity: string;
  includeInFire: boolean;
  managementPath: string;
}

const upper = (value: unknown) => text(value).trim().toUpperCase();
const isInvestment = (account: Rec) => account.kind === undefined || account.kind === null || account.kind === 'INVESTMENT';
const orNull = (value: unknown) => (value === undefined || value === null ? null : value);
const balancePath = (accountId: unknown, positionId: unknown) =>
  `/balances?accountId=${encodeURIComponent(text(accountId))}&positionId=${encodeURIComponent(text(positionId))}`;
const finite = (value: unknown): number | null => {
  if (value === null || value === undefined || value === '') return null;
  const number = Number(value);
  return Number.isFinite(number) ? number : null;
};

/** The estimated outstanding balance of a liability position's base-currency loan at midnight UTC of the day; null when none. */
function baseLoanEstimate(position: Rec, base: string, day: string): number | null {
  const profile = position.loanProfile;
  if (!isRecord(profile) || upper(profile.currency) !== base) return null;
  return estimateLoanOutstanding(profile, Date.parse(`${day}T00:00:00.000Z`));
}

/**
 * The net worth of the document on the day (the vault's today by default)
 * with the given quotes.
 */
export function netWorthResponse(document: Rec, quotes: QuotesMap, day?: string, clock: SummaryClock = {}): Rec {
  const now = clock.now ?? Date.now();
  const asOfDate = day ?? workspaceDay(document, now);
  const base = upper(document.workspace?.baseCurrency);
  const summary = summaryResponse(document, quotes, asOfDate, clock);
  const accounts = records(document.accounts);
  const accountsById = new Map(accounts.map((account) => [account.id, account]));
  const positions = records(document.balancePositions);
  const positionsById = new Map(positions.map((position) => [position.id, position]));
  const snapshots = records(document.balanceSnapshots);
  const items: Item[] = [];

  // Investment accounts, valued by the summary.
  const chart: Rec[] = Array.isArray(summary.chart) ? summary.chart : [];
  const chartDate = chart.length > 0 ? (chart[chart.length - 1].date ?? null) : null;
  for (const row of records(summary.accounts)) {
    const account = accountsById.get(row.accountId);
    if (!account || !isInvestment(account)) continue;
    const value = numberOrZero(row.accountValueBase);
    if (value === 0) continue;
    const liability = value < 0;
    items.push({
      id: account.id,
      kind: 'INVESTMENT',
      effect: liability ? 'LIABILITY' : 'ASSET',
      name: text(account.name),
      group: liability ? 'LIABILITIES' : 'INVESTMENTS',
      ownerName: orNull(account.ownerName) as string | null,
      currency: base,
      valueBase: roundToCents(Math.abs(value)),
      valuationDate: chartDate,
      valuationSource: 'MARKET',
      liquidity: account.liquidity ?? 'HIGH',
      includeInFire: account.includeInFire ?? true,
      managementPath: '/accounts',
    });
  }

  // Balances: the latest snapshot of each position and currency.
  const ownerOf = (position: Rec) => orNull(position.ownerName ?? accountsById.get(position.accountId)?.ownerName) as string | null;
  for (const snapshot of latestSnapshots(snapshots)) {
    const position = positionsById.get(snapshot.positionId);
    const amountBase = numberOrZero(snapshot.amountBase);
    if (!position || amountBase === 0) continue;
    const liability = position.effect === 'LIABILITY';
    items.push({
      id: `${position.id}:${text(snapshot.currency)}`,
      kind: 'BALANCE',
      effect: liability ? 'LIABILITY' : 'ASSET',
      name: text(position.name),
      group: liability ? 'LIABILITIES' : 'CASH_AND_SAVINGS',
      ownerName: ownerOf(position),
      currency: text(snapshot.currency),
      valueBase: roundToCents(Math.abs(amountBase)),
      valuationDate: orNull(snapshot.effectiveDate) as string | null,
      valuationSource: text(snapshot.source),
      liquidity: position.liquidity ?? 'HIGH',
      includeInFire: position.includeInFire ?? true,
      managementPath: balancePath(position.accountId, position.id),
    });
  }

  // Loans without any balance: their estimate from the loan profile.
  const snapshotted = new Set(snapshots.map((s) => s.positionId));
  const estimates = new Map<unknown, number | null>();
  for (const position of positions) {
    if (position.effect !== 'LIABILITY' || snapshotted.has(position.id)) continue;
    const estimate = baseLoanEstimate(position, base, asOfDate);
    estimates.set(position.id, estimate);
    if (estimate === null || estimate === 0) continue;
    items.push({
      id: `${position.id}:estimate`,
      kind: 'BALANCE',
      effect: 'LIABILITY',
      name: text(position.name),
      group: 'LIABILITIES',
      ownerName: ownerOf(position),
      currency: text(position.loanProfile.currency),
      valueBase: roundToCents(estimate),
      valuationDate: asOfDate,
      valuationSource: 'MODEL',
      liquidity: position.liquidity ?? 'HIGH',
      includeInFire: position.includeInFire ?? true,
      managementPath: balancePath(position.accountId, position.id),
    });
  }

  // Properties with a value; their loans are items of their own.
  const properties = records(document.properties);
  for (const property of properties) {
    const value = finite(property.currentValue);
    if (value === null) continue;
    items.push({
      id: property.id,
      kind: 'PROPERTY',
      effect: 'ASSET',
      name: text(property.name),
      group: 'REAL_ESTATE',
      ownerName: orNull(property.ownerName) as string | null,
      currency: base,
      valueBase: roundToCents((value * numberOrZero(property.ownershipPercent ?? '100')) / 100),
      valuationDate: orNull(property.valuationDate) as string | null,
      valuationSource: 'MANUAL',
      liquidity: 'LOW',
      includeInFire: property.includeEquityInFire === true,
      managementPath: '/properties',
    });
  }

  // Other wealth held as owned.
  const wealth = wealthAssetFigures(document, now);
  for (const { asset, ownedValue, latest } of wealth) {
    if ((asset.holdingType !== 'OWNED' && asset.holdingType !== 'FINANCED') || ownedValue === 0) continue;
    items.push({
      id: asset.id,
      kind: 'WEALTH_ASSET',
      effect: 'ASSET',
      name: text(asset.name),
      group: 'OTHER_ASSETS',
      ownerName: orNull(asset.ownerName) as string | null,
      currency: text(asset.currency),
      valueBase: roundToCents(ownedValue),
      valuationDate: orNull(latest?.effectiveDate) as string | null,
      valuationSource: typeof latest?.source === 'string' && latest.source !== '' ? latest.source : 'MANUAL',
      liquidity: asset.liquidity ?? 'LOW',
      includeInFire: asset.includeInFire === true,
      managementPath: '/wealth-assets',
    });
  }

  // Totals.
  let assets = 0;
  let liabilities = 0;
  let liquidAssets = 0;
  let liquidLiabilities = 0;
  let fireCapital = 0;
  for (const item of items) {
    const value = Number(item.valueBase);
    const sign = item.effect === 'LIABILITY' ? -1 : 1;
    if (sign > 0) assets += value;
    else liabilities += value;
    if (item.liquidity === 'HIGH') {
      if (sign > 0) liquidAssets += value;
      else liquidLiabilities += value;
    }
    if (item.includeInFire) fireCapital += sign * value;
  }
  const groups = NET_WORTH_GROUPS.map((group) => {
    const members = items.filter((item) => item.group === group);
    return { group, valueBase: roundToCents(members.reduce((sum, item) => sum + Number(item.valueBase), 0)), count: members.length };
  });

  // Issues.
  const issues: Rec[] = [];
  const fireAccounts = new Set(accounts.filter((a) => isInvestment(a) && a.includeInFire !== false).map((a) => a.id));
  const papers = papersResponse(document, PAPERS_PATH, quotes, asOfDate, clock);
  const unvalued = papers.rows.filter((row) => fireAccounts.has(row.accountId) && finite(row.currentValueBase) === null);
  const missing = records(summary.missingMarketData);
  const quality = summary.valuationQuality;
  const marketDetails = () => {
    const details: Rec[] = missing.map((entry) => ({
      id: entry.instrumentId ?? entry.currency ?? null,
      kind: entry.instrumentId ? 'INSTRUMENT' : 'FX',
      instrumentId: entry.instrumentId ?? null,
      name: entry.instrumentName ?? null,
      ticker: entry.instrumentTicker ?? null,
      exchangeCode: entry.exchangeCode ?? null,
      accountId: entry.accountId ?? null,
      accountName: entry.accountName ?? null,
      currency: entry.currency ?? null,
      observedAt: entry.observedAt ?? null,
      reason: entry.reason ?? null,
    }));
    const listed = new Set(missing.map((entry) => JSON.stringify([entry.instrumentId ?? null, entry.accountId ?? null])));
    for (const row of unvalued) {
      if (listed.has(JSON.stringify([row.instrumentId ?? null, row.accountId ?? null]))) continue;
      const cash = row.kind === 'CASH';
      details.push({
        id: cash ? (row.currency ?? null) : (row.instrumentId ?? null),
        kind: cash ? 'FX' : 'INSTRUMENT',
        instrumentId: row.instrumentId ?? null,
        name: row.name ?? null,
        ticker: row.ticker ?? null,
        exchangeCode: row.exchangeCode ?? null,
        accountId: row.accountId ?? null,
        accountName: row.account ?? null,
        currency: row.currency ?? null,
        observedAt: row.priceDate ?? null,
        reason: row.fallbackReason ?? row.valuationMethod ?? 'NO_PRICE',
      });
    }
    return details;
  };
  if (unvalued.length > 0 || quality === 'INCOMPLETE') {
    const pending = missing.length > 0 && missing.every((entry) => entry.reason === 'MARKET_DATA_PENDING');
    issues.push({
      source: 'portfolio',
      quality: 'UNAVAILABLE',
      message: pending ? 'FIRE_PORTFOLIO_QUOTES_PENDING' : 'FIRE_PORTFOLIO_QUOTES_INCOMPLETE',
      details: marketDetails(),
    });
  } else if (quality === 'ESTIMATED' || quality === 'PROVISIONAL') {
    issues.push({ source: 'portfolio', quality: 'PARTIAL', message: 'FIRE_PORTFOLIO_QUOTES_INCOMPLETE', details: marketDetails() });
  }

  const gaps: Rec[] = [];
  for (const position of positions) {
    if (position.includeInFire === false || snapshotted.has(position.id)) continue;
    if (position.effect === 'LIABILITY' && (estimates.get(position.id) ?? null) !== null) continue;
    const account = accountsById.get(position.accountId);
    gaps.push({
      kind: 'BALANCE_POSITION',
      id: position.id,
      name: orNull(position.name),
      accountId: orNull(position.accountId),
      accountName: orNull(account?.name),
      currency: isRecord(position.loanProfile) ? orNull(position.loanProfile.currency) : null,
      reason: 'MISSING_CURRENT_BALANCE_SNAPSHOT',
    });
  }
  for (const property of properties) {
    if (property.includeEquityInFire !== true || finite(property.currentValue) !== null) continue;
    gaps.push({ kind: 'PROPERTY', id: property.id, name: orNull(property.name), currency: base, reason: 'MISSING_CURRENT_PROPERTY_VALUATION' });
  }
  for (const { asset, latest } of wealth) {
    if (asset.includeInFire !== true || (asset.holdingType !== 'OWNED' && asset.holdingType !== 'FINANCED') || latest) continue;
    gaps.push({ kind: 'WEALTH_ASSET', id: asset.id, name: orNull(asset.name), currency: orNull(asset.currency), reason: 'MISSING_CURRENT_ASSET_VALUATION' });
  }
  if (gaps.length > 0) issues.push({ source: 'fire-capital', quality: 'PARTIAL', message: 'FIRE_CAPITAL_INCOMPLETE', details: gaps });

  const fireItems = items.filter((item) => item.includeInFire);
  if (fireItems.some((item) => item.valuationSource === 'MODEL')) {
    issues.push({ source: 'model-valuations', quality: 'ESTIMATED', message: 'FIRE_MODEL_VALUATION_ESTIMATED' });
  }

  const revision = readinessRevision('private-vault-net-worth:', {
    asOfDate,
    valuationQuality: quality ?? null,
    missingRows: unvalued.map((row) => [row.accountId ?? null, row.instrumentId ?? null]),
    items: fireItems.map((item) => ({ id: item.id, valueBase: item.valueBase, valuationDate: item.valuationDate, valuationSource: item.valuationSource })),
    issues,
  });

  return {
    asOfDate,
    baseCurrency: base,
    readiness: { status: issues.length > 0 ? 'PARTIAL' : 'READY', asOfDate, revision, issues },
    totals: {
      assetsBase: roundToCents(assets),
      liabilitiesBase: roundToCents(liabilities),
      netWorthBase: roundToCents(assets - liabilities),
      liquidAssetsBase: roundToCents(liquidAssets),
      liquidLiabilitiesBase: roundToCents(liquidLiabilities),
      liquidNetWorthBase: roundToCents(liquidAssets - liquidLiabilities),
      fireCapitalBase: roundToCents(fireCapital),
    },
    groups,
    items,
  };
}

// ---------------------------------------------------------------- history

type Bucket = 'investments' | 'cash' | 'liabilities' | 'realEstate' | 'otherAssets';

interface HistoryEvent {
  date: string;
  key: string;
  bucket: Bucket;
  value: number;
  /** For investment accounts: whether this valuation is estimated. */
  estimated?: boolean;
  accountId?: string;
}

const DATE_PREFIX = /^\d{4}-\d{2}-\d{2}/;
const dateOf = (value: unknown): string | null => (typeof value === 'string' && DATE_PREFIX.test(value) ? value.slice(0, 10) : null);

export interface NetWorthHistory {
  baseCurrency: string;
  rows: Rec[];
  history?: RecalculationStatus;
}

/**
 * The net-worth history: one row per date on which a valuation, balance,
 * property value or asset valuation of the scope changed, each key keeping
 * its last value. With `fireOnly` only what counts towards FIRE, and only
 * once the valuation history is rebuilt.
 */
export function netWorthHistoryResponse(document: Rec, owner: string | null, fireOnly: boolean, nowMs: number = Date.now()): NetWorthHistory {
  const baseCurrency = upper(document.workspace?.baseCurrency);
  let status: RecalculationStatus | undefined;
  if (fireOnly) {
    status = recalculationStatus(document, nowMs);
    if (status.state !== 'READY') return { baseCurrency, rows: [], history: status };
  }
  const ownerMatches = (name: unknown) => owner === null || name === owner;
  const events: HistoryEvent[] = [];

  const accounts = records(document.accounts);
  const accountsById = new Map(accounts.map((account) => [account.id, account]));
  const scopeAccounts = accounts.filter(
    (account) => isInvestment(account) && (!fireOnly || account.includeInFire !== false) && ownerMatches(account.ownerName),
  );
  const scopeAccountIds = new Set(scopeAccounts.map((account) => account.id));
  for (const valuation of records(document.valuations)) {
    const date = dateOf(valuation.date);
    if (date === null || !scopeAccountIds.has(valuation.accountId)) continue;
    events.push({
      date,
      key: `account:${valuation.accountId}`,
      bucket: 'investments',
      value: numberOrZero(valuation.accountValueBase),
      estimated: valuationQualityOf(valuation) === 'ESTIMATED',
      accountId: valuation.accountId,
    });
  }

  const positions = new Map(
    records(document.balancePositions)
      .filter(
        (position) =>
          (!fireOnly || position.includeInFire !== false) &&
          ownerMatches(position.ownerName ?? accountsById.get(position.accountId)?.ownerName ?? null),
      )
      .map((position) => [position.id, position]),
  );
  for (const snapshot of records(document.balanceSnapshots)) {
    const date = dateOf(snapshot.effectiveDate);
    const position = positions.get(snapshot.positionId);
    if (date === null || !position) continue;
    events.push({
      date,
      key: `balance:${JSON.stringify([snapshot.positionId, snapshot.currency])}`,
      bucket: position.effect === 'LIABILITY' ? 'liabilities' : 'cash',
      value: Math.abs(numberOrZero(snapshot.amountBase)),
    });
  }

  for (const property of records(document.properties)) {
    if ((fireOnly && property.includeEquityInFire !== true) || !ownerMatches(property.ownerName ?? null)) continue;
    const value = finite(property.currentValue);
    const date = dateOf(property.valuationDate);
    if (value === null || date === null) continue;
    events.push({ date, key: `property:${property.id}`, bucket: 'realEstate', value: (value * numberOrZero(property.ownershipPercent ?? '100')) / 100 });
  }

  for (const asset of records(document.wealthAssets)) {
    if (asset.holdingType !== 'OWNED' && asset.holdingType !== 'FINANCED') continue;
    if ((fireOnly && asset.includeInFire !== true) || !ownerMatches(asset.ownerName ?? null)) continue;
    const soldAt = dateOf(asset.soldAt);
    const share = numberOrZero(asset.ownershipPercent ?? '100') / 100;
    const valuations = records(asset.valuations)
      .filter((v) => dateOf(v.effectiveDate) !== null && (soldAt === null || (dateOf(v.effectiveDate) as string) < soldAt))
      .sort((a, b) => (text(a.createdAt) < text(b.createdAt) ? -1 : text(a.createdAt) > text(b.createdAt) ? 1 : 0));
    for (const valuation of valuations) {
      events.push({ date: dateOf(valuation.effectiveDate) as string, key: `asset:${asset.id}`, bucket: 'otherAssets', value: numberOrZero(valuation.valueBase) * share });
    }
    if (soldAt !== null) events.push({ date: soldAt, key: `asset:${asset.id}`, bucket: 'otherAssets', value: 0 });
  }

  // Stable by date: events of one date apply in the order gathered.
  const ordered = events.map((event, index) => ({ event, index })).sort((a, b) => (a.event.date < b.event.date ? -1 : a.event.date > b.event.date ? 1 : a.index - b.index));
  const current = new Map<string, HistoryEvent>();
  const rows: Rec[] = [];
  for (let i = 0; i < ordered.length; i += 1) {
    const { event } = ordered[i];
    current.set(event.key, event);
    if (i + 1 < ordered.length && ordered[i + 1].event.date === event.date) continue;
    const sums: Record<Bucket, number> = { investments: 0, cash: 0, liabilities: 0, realEstate: 0, otherAssets: 0 };
    let estimated = false;
    for (const entry of current.values()) {
      sums[entry.bucket] += entry.value;
      if (entry.estimated) estimated = true;
    }
    const row: Rec = { date: event.date };
    if (estimated) row.valuationQuality = 'ESTIMATED';
    if (fireOnly) {
      row.investmentAccounts = scopeAccounts.map((account) => ({
        accountId: account.id,
        valueBase: roundToCents(current.get(`account:${account.id}`)?.value ?? 0),
      }));
    }
    row.investmentsBase = roundToCents(sums.investments);
    row.cashAndSavingsBase = roundToCents(sums.cash);
    row.realEstateBase = roundToCents(sums.realEstate);
    row.otherAssetsBase = roundToCents(sums.otherAssets);
    row.liabilitiesBase = roundToCents(sums.liabilities);
    row.netWorthBase = roundToCents(sums.investments + sums.cash + sums.realEstate + sums.otherAssets - sums.liabilities);
    rows.push(row);
  }
  return fireOnly ? { baseCurrency, rows, history: status } : { baseCurrency, rows };
}
