// The workspace's structure in the local service: portfolios, accounts of
// both kinds with the accounts view that other read models start from, asset
// classes, the value format and the workspace settings summary.

import { isBuiltInAssetClass } from '../../allocation/builtInClasses.ts';
import { ApiError } from '../../api/apiError.ts';
import { normalizeValueFormat } from '../../money/valueFormat.ts';
import { normalizeManagementFee } from '../../retirement/fees.ts';
import type { Rec } from '../document.ts';
import { balancePositionViews, latestSnapshots } from './balances.ts';
import { byName, financedBy, has, isRecord, list, liquidityOf, records, sameName, text, trimmed } from './fields.ts';
import { memoised, newId, numberOrZero, roundToCents } from './shared.ts';

const INVESTMENT_TYPES = ['UNKNOWN', 'STANDARD', 'CRYPTO', 'OKI', 'OIPE', 'IKE', 'IKZE', 'PPK', 'OTHER'];
// A crypto account is only ever created as one; an edit cannot turn another account into it.
const EDITABLE_INVESTMENT_TYPES = INVESTMENT_TYPES.filter((type) => type !== 'CRYPTO');
export const INVALID_MANAGEMENT_FEE = 'INVALID_MANAGEMENT_FEE';
export const ACCOUNT_TRANSFERS_LINKED = 'ACCOUNT_TRANSFERS_LINKED';
export const ACCOUNT_TRANSFERS_LINKED_SENTENCE = 'Delete the transfers between this account and other accounts before deleting it.';

const isBalance = (account: Rec) => account.kind === 'BALANCE';

// ---------------------------------------------------------------- accounts view

function fractionalShares(account: Rec, document: Rec): boolean {
  if (typeof account.fractionalSharesEnabled === 'boolean') return account.fractionalSharesEnabled;
  const listed = document.allocationPlan?.structure?.fractionalAccountIds;
  return Array.isArray(listed) && listed.includes(account.id);
}

function investmentBalances(transactions: Rec[]): Rec[] {
  const sums = new Map<string, number>();
  for (const transaction of transactions) {
    if (typeof transaction.currency !== 'string' || transaction.currency === '') continue;
    sums.set(transaction.currency, (sums.get(transaction.currency) ?? 0) + numberOrZero(transaction.cashAmount));
  }
  return [...sums].map(([currency, sum]) => ({ currency, amount: roundToCents(sum) }));
}

function balanceAccountBalances(snapshots: Rec[], positions: Rec[]): Rec[] {
  const effectOf = new Map(positions.map((p) => [p.id, p.effect]));
  const sums = new Map<string, { sum: number; effectiveDate: string }>();
  for (const snapshot of latestSnapshots(snapshots)) {
    const currency = text(snapshot.currency);
    const amount = numberOrZero(snapshot.amount) * (effectOf.get(snapshot.positionId) === 'LIABILITY' ? -1 : 1);
    const entry = sums.get(currency);
    const date = text(snapshot.effectiveDate);
    if (!entry) sums.set(currency, { sum: amount, effectiveDate: date });
    else {
      entry.sum += amount;
      if (date > entry.effectiveDate) entry.effectiveDate = date;
    }
  }
  return [...sums].map(([currency, { sum, effectiveDate }]) => ({ currency, amount: roundToCents(sum), effectiveDate }));
}

function accountView(document: Rec, account: Rec, lookups: ViewLookups): Rec {
  const balance = isBalance(account);
  const owner = lookups.people.get(account.ownerPersonId);
  const linked = lookups.accounts.get(account.linkedAccountId);
  const positions = lookups.positions.get(account.id) ?? [];
  const snapshots = lookups.snapshots.get(account.id) ?? [];
  const balances = balance
    ? balanceAccountBalances(snapshots, positions)
    : investmentBalances(lookups.transactions.get(account.id) ?? []);
  return {
    id: account.id,
    name: account.name,
    ownerName: account.ownerName ?? null,
    ownerPersonId: account.ownerPersonId ?? null,
    ownerPerson: owner ? { id: owner.id, name: owner.name, birthMonth: owner.birthMonth ?? null } : null,
    managementFeeAnnualPercent: account.managementFeeAnnualPercent ?? null,
    managementFeeIncludedInReturn: account.managementFeeIncludedInReturn ?? false,
    liquidity: account.liquidity ?? 'HIGH',
    includeInFire: account.includeInFire ?? true,
    kind: account.kind ?? 'INVESTMENT',
    investmentAccountType: balance ? null : (account.investmentAccountType ?? 'UNKNOWN'),
    balanceType: account.balanceType ?? null,
    balanceEffect: account.balanceEffect ?? null,
    linkedAccountId: account.linkedAccountId ?? null,
    linkedAccount: linked ? { id: linked.id, name: linked.name } : null,
    balancePositions: balancePositionViews(positions, snapshots, lookups.allPositions),
    portfolioId: account.portfolioId,
    portfolio: lookups.portfolios.get(account.portfolioId)?.name ?? '',
    supportedCurrencies: Array.isArray(account.supportedCurrencies) ? account.supportedCurrencies : [],
    fractionalSharesEnabled: balance ? false : fractionalShares(account, document),
    currencyConversionEnabled: balance ? false : account.currencyConversionEnabled === true,
    usedCurrencies: balances.map((b) => b.currency),
    balances,
  };
}

interface ViewLookups {
  people: Map<unknown, Rec>;
  accounts: Map<unknown, Rec>;
  portfolios: Map<unknown, Rec>;
  allPositions: Map<unknown, Rec>;
  positions: Map<unknown, Rec[]>;
  snapshots: Map<unknown, Rec[]>;
  transactions: Map<unknown, Rec[]>;
}

function groupBy(items: Rec[], key: string): Map<unknown, Rec[]> {
  const groups = new Map<unknown, Rec[]>();
  for (const item of items) {
    const group = groups.get(item[key]);
    if (group) group.push(item);
    else groups.set(item[key], [item]);
  }
  return groups;
}

/** The accounts view: one element per account, by name. */
export function accountsResponse(document: Rec): Rec[] {
  return memoised(
    document,
    'accounts',
    [
      document.accounts,
      document.portfolios,
      document.transactions,
      document.balancePositions,
      document.balanceSnapshots,
      document.people,
      document.allocationPlan?.structure,
    ],
    () => {
      const accounts = records(document.accounts);
      const positions = records(document.balancePositions);
      const lookups: ViewLookups = {
        people: new Map(records(document.people).map((p) => [p.id, p])),
        accounts: new Map(accounts.map((a) => [a.id, a])),
        portfolios: new Map(records(document.portfolios).map((p) => [p.id, p])),
        allPositions: new Map(positions.map((p) => [p.id, p])),
        positions: groupBy(positions, 'accountId'),
        snapshots: groupBy(records(document.balanceSnapshots), 'accountId'),
        transactions: groupBy(records(document.transactions), 'accountId'),
      };
      return accounts.map((account) => accountView(document, account, lookups)).sort(byName);
    },
  );
}

// ---------------------------------------------------------------- account changes

function managementFee(value: unknown): string | null {
  let fee: number | null;
  try {
    fee = normalizeManagementFee(value);
  } catch {
    throw new Error(INVALID_MANAGEMENT_FEE);
  }
  return fee === null ? null : String(fee);
}

/** The check made before the change is attempted: an included-in-return flag that is given must be a boolean. */
export function checkManagementFeeFlag(body: Rec): void {
  if (has(body, 'managementFeeIncludedInReturn') && body.managementFeeIncludedInReturn !== undefined && typeof body.managementFeeIncludedInReturn !== 'boolean') {
    throw new Error(INVALID_MANAGEMENT_FEE);
  }
}

function requirePortfolio(document: Rec, id: string): string {
  if (!records(document.portfolios).some((p) => p.id === id)) throw new Error('Portfolio not found.');
  return id;
}

function linkedAccount(document: Rec, value: unknown): string | null {
  const id = text(value);
  if (id === '') return null;
  if (!records(document.accounts).some((a) => a.id === id)) throw new Error('Linked account not found.');
  return id;
}

function effectOf(value: unknown): string | null {
  return value === 'LIABILITY' || value === 'ASSET' ? value : null;
}

export function createAccount(document: Rec, body: Rec, now: string): Rec {
  checkManagementFeeFlag(body);
  const person = records(document.people).find((p) => p.id === text(body.ownerPersonId));
  const ownerName = trimmed(body.ownerName);
  const balance = body.kind === 'BALANCE';
  const effect = balance ? effectOf(body.balanceEffect) : null;
  const account: Rec = {
    id: newId(),
    name: trimmed(body.name),
    ownerName: person ? person.name : ownerName === '' ? null : ownerName,
    ownerPersonId: person ? person.id : null,
    liquidity: liquidityOf(body.liquidity, 'HIGH'),
    managementFeeAnnualPercent: managementFee(body.managementFeeAnnualPercent),
    managementFeeIncludedInReturn: body.managementFeeIncludedInReturn === true,
    includeInFire: body.includeInFire !== false,
    portfolioId: requirePortfolio(document, text(body.portfolioId)),
    fractionalSharesEnabled: !balance && body.fractionalSharesEnabled === true,
    currencyConversionEnabled: !balance && body.currencyConversionEnabled === true,
    supportedCurrencies: Array.isArray(body.supportedCurrencies)
      ? body.supportedCurrencies.map((c: unknown) => String(c))
      : [document.workspace.baseCurrency],
    kind: balance ? 'BALANCE' : 'INVESTMENT',
    investmentAccountType: balance
      ? null
      : INVESTMENT_TYPES.includes(body.investmentAccountType) ? body.investmentAccountType : 'STANDARD',
    balanceType: balance && text(body.balanceType) !== '' ? text(body.balanceType) : null,
    balanceEffect: effect,
    linkedAccountId: effect === 'LIABILITY' ? linkedAccount(document, body.linkedAccountId) : null,
    createdAt: now,
  };
  list(document, 'accounts').push(account);
  return account;
}

export function updateAccount(document: Rec, id: string, body: Rec): Rec {
  const account = records(document.accounts).find((a) => a.id === id);
  if (!account) throw new Error('Account not found.');
  const balance = isBalance(account);
  account.name = trimmed(body.name);
  if (has(body, 'ownerPersonId')) {
    const person = records(document.people).find((p) => p.id === text(body.ownerPersonId));
    account.ownerName = person ? person.name : null;
    account.ownerPersonId = person ? person.id : null;
  } else if (has(body, 'ownerName')) {
    const name = trimmed(body.ownerName);
    account.ownerName = name === '' ? null : name;
  }
  account.liquidity = liquidityOf(body.liquidity, account.liquidity ?? 'HIGH');
  account.includeInFire = body.includeInFire === undefined ? (account.includeInFire ?? true) : body.includeInFire === true;
  if (body.portfolioId !== undefined && body.portfolioId !== null) account.portfolioId = requirePortfolio(document, text(body.portfolioId));
  if (balance) {
    account.currencyConversionEnabled = false;
    account.fractionalSharesEnabled = false;
  } else {
    account.currencyConversionEnabled =
      typeof body.currencyConversionEnabled === 'boolean' ? body.currencyConversionEnabled : account.currencyConversionEnabled === true;
    account.fractionalSharesEnabled =
      typeof body.fractionalSharesEnabled === 'boolean' ? body.fractionalSharesEnabled : fractionalShares(account, document);
  }
  if (Array.isArray(body.supportedCurrencies)) account.supportedCurrencies = body.supportedCurrencies.map((c: unknown) => String(c));
  if (has(body, 'managementFeeAnnualPercent')) account.managementFeeAnnualPercent = managementFee(body.managementFeeAnnualPercent);
  if (has(body, 'managementFeeIncludedInReturn')) {
    if (typeof body.managementFeeIncludedInReturn !== 'boolean') throw new Error(INVALID_MANAGEMENT_FEE);
    account.managementFeeIncludedInReturn = body.managementFeeIncludedInReturn;
  }
  if (!balance) {
    account.investmentAccountType = EDITABLE_INVESTMENT_TYPES.includes(body.investmentAccountType)
      ? body.investmentAccountType
      : (account.investmentAccountType ?? 'UNKNOWN');
  } else {
    if (has(body, 'balanceType')) account.balanceType = text(body.balanceType) === '' ? null : text(body.balanceType);
    if (has(body, 'balanceEffect')) account.balanceEffect = effectOf(body.balanceEffect);
    if (has(body, 'linkedAccountId')) account.linkedAccountId = linkedAccount(document, body.linkedAccountId);
  }
  return account;
}

/** Whether a position transfer connects the account with another account. */
function linkedByTransfer(document: Rec, accountId: string): boolean {
  return records(document.transactions).some((transaction) => {
    const transfer = transaction.positionTransfer;
    if (!isRecord(transfer)) return false;
    const ends = [transfer.sourceAccountId, transfer.targetAccountId];
    return ends.includes(accountId) && ends.some((end) => end !== accountId);
  });
}

export function deleteAccount(document: Rec, id: string): Rec {
  const account = records(document.accounts).find((a) => a.id === id);
  const positionIds = new Set(records(document.balancePositions).filter((p) => p.accountId === id).map((p) => p.id));
  if (financedBy(document.properties, positionIds)) throw new Error('Detach this loan from its properties before deleting it.');
  if (financedBy(document.wealthAssets, positionIds)) throw new Error('Detach this liability from its assets before deleting it.');
  if (linkedByTransfer(document, id)) throw new ApiError(ACCOUNT_TRANSFERS_LINKED_SENTENCE, ACCOUNT_TRANSFERS_LINKED);

  const transactions = records(document.transactions);
  const valuations: unknown[] = Array.isArray(document.valuations) ? document.valuations : [];
  const keptTransactions = transactions.filter((t) => t.accountId !== id);
  const keptValuations = valuations.filter((v) => !(isRecord(v) && v.accountId === id));
  document.accounts = records(document.accounts).filter((a) => a.id !== id);
  document.transactions = keptTransactions;
  document.valuations = keptValuations;
  document.balanceSnapshots = records(document.balanceSnapshots).filter((s) => s.accountId !== id);
  document.balancePositions = records(document.balancePositions).filter((p) => p.accountId !== id);
  for (const other of document.accounts as Rec[]) if (other.linkedAccountId === id) other.linkedAccountId = null;
  for (const position of document.balancePositions as Rec[]) {
    if (positionIds.has(position.linkedPositionId)) position.linkedPositionId = null;
  }
  return {
    id,
    name: account ? text(account.name) : '',
    deletedTransactions: transactions.length - keptTransactions.length,
    deletedValuations: valuations.length - keptValuations.length,
  };
}

// ---------------------------------------------------------------- portfolios

export function portfoliosResponse(document: Rec): Rec[] {
  const accounts = records(document.accounts);
  return records(document.portfolios)
    .map((portfolio) => ({ ...portfolio, _count: { accounts: accounts.filter((a) => a.portfolioId === portfolio.id).length } }))
    .sort(byName);
}

export function createPortfolio(document: Rec, body: Rec, now: string): Rec {
  const portfolio = { id: newId(), name: trimmed(body.name), createdAt: now };
  list(document, 'portfolios').push(portfolio);
  return portfolio;
}

export function updatePortfolio(document: Rec, id: string, body: Rec): Rec {
  const portfolio = records(document.portfolios).find((p) => p.id === id);
  if (!portfolio) throw new Error('Portfolio not found.');
  portfolio.name = trimmed(body.name);
  return portfolio;
}

// ---------------------------------------------------------------- asset classes

export function createAssetClass(document: Rec, body: Rec): Rec {
  const name = trimmed(body.name);
  if (name === '') throw new Error('Asset class name is required.');
  const classes = list(document, 'assetClasses');
  const existing = classes.find((c) => isRecord(c) && sameName(c.name, name));
  if (existing) return existing;
  const ownerName = trimmed(body.ownerName);
  const ownership = text(body.ownershipPercent);
  const assetClass = {
    id: newId(),
    name,
    ownerName: ownerName === '' ? null : ownerName,
    ownershipPercent: ownership === '' ? '100' : ownership,
    targetPercent: '0',
  };
  classes.push(assetClass);
  return assetClass;
}

export function setCashAssetClass(document: Rec, body: Rec): Rec[] {
  document.cashAssetClass = text(body.name);
  return list(document, 'assetClasses');
}

export function setAssetClassTargets(document: Rec, body: Rec): Rec[] {
  const classes = list(document, 'assetClasses');
  for (const target of records(body.targets)) {
    const assetClass = classes.find((c) => isRecord(c) && c.id === text(target.assetClassId));
    if (assetClass) assetClass.targetPercent = text(target.targetPercent);
  }
  return classes;
}

export const BUILT_IN_ASSET_CLASS = 'ASSET_CLASS_BUILT_IN';
export const BUILT_IN_ASSET_CLASS_TEXT = 'Built-in asset classes cannot be removed.';

export function deleteAssetClass(document: Rec, id: string): Rec {
  const target = list(document, 'assetClasses').find((c) => isRecord(c) && c.id === id);
  if (target && isBuiltInAssetClass(target)) throw new ApiError(BUILT_IN_ASSET_CLASS_TEXT, BUILT_IN_ASSET_CLASS);
  document.assetClasses = list(document, 'assetClasses').filter((c) => !(isRecord(c) && c.id === id));
  return { id };
}

// ---------------------------------------------------------------- workspace settings

export function valueFormatResponse(document: Rec) {
  return normalizeValueFormat(document.workspace?.valueFormatSettings);
}

export function updateValueFormat(document: Rec, body: Rec) {
  const settings = normalizeValueFormat(body);
  document.workspace.valueFormatSettings = settings;
  return settings;
}

export function workspaceSettingsResponse(document: Rec): Rec {
  const workspace: Rec = document.workspace ?? {};
  return {
    name: workspace.name,
    baseCurrency: workspace.baseCurrency,
    timezone: workspace.timezone,
    cashAssetClass: document.cashAssetClass,
    valueFormat: normalizeValueFormat(workspace.valueFormatSettings),
    okiSettings: workspace.okiSettings ?? {},
    retirementContributionSettings: workspace.retirementContributionSettings ?? [],
  };
}

export { balanceTotals, type BalanceTotals } from './balances.ts';
