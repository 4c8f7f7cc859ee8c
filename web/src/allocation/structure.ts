// The allocation structure: asset groups, instrument splits and account scopes
// with their targets, validated against the workspace's accounts and instruments.

import { AllocationError } from './errors.ts';
import { toNumber } from './percents.ts';

export interface GroupPurchase {
  instrumentId: string;
  percent: string;
}

export interface AllocationGroup {
  id: string;
  name: string;
  instrumentIds: string[];
  purchases?: GroupPurchase[];
}

export interface SplitAllocation {
  groupId: string;
  percent: number;
}

export interface InstrumentSplit {
  instrumentId: string;
  allocations: SplitAllocation[];
}

export interface ScopeTarget {
  groupId: string;
  targetPercent: string;
}

export interface AllocationScope {
  id: string;
  name: string;
  accountIds: string[];
  targets: ScopeTarget[];
}

export interface AllocationStructure {
  groups: AllocationGroup[];
  splits: InstrumentSplit[];
  scopes: AllocationScope[];
  fractionalAccountIds: string[];
  existingHoldingsOnlyAccountIds: string[];
  includeNewInstrumentsAccountIds: string[];
}

/** A structure as stored or sent: percentages may be numbers or texts and the optional lists may be missing. */
export interface AllocationStructureInput {
  groups: { id: string; name: string; instrumentIds: readonly string[]; purchases?: readonly { instrumentId: string; percent: string | number }[] }[];
  splits?: readonly { instrumentId: string; allocations: readonly { groupId: string; percent: string | number }[] }[];
  scopes: readonly { id: string; name: string; accountIds: readonly string[]; targets: readonly { groupId: string; targetPercent: string | number }[] }[];
  fractionalAccountIds?: readonly string[];
  existingHoldingsOnlyAccountIds?: readonly string[];
  includeNewInstrumentsAccountIds?: readonly string[];
}

export const GLOBAL_SCOPE_ID = 'global';

/** The messages of the structure rules, by dictionary name. */
export const STRUCTURE_MESSAGES = {
  structureInvalid: 'Invalid allocation structure.',
  globalScopeRequired: 'The whole-portfolio scope is required.',
  fractionalAccountsOutside: 'Fractional purchase accounts must belong to this workspace.',
  existingHoldingsAccountsOutside: 'Existing-holdings purchase accounts must belong to this workspace.',
  newInstrumentAccountsOutside: 'New-instrument purchase accounts must belong to this workspace.',
  groupNamesRequired: 'Group names and unique identifiers are required.',
  instrumentInOneGroup: 'Each workspace instrument can belong to only one group.',
  groupPurchasesInvalid: 'Invalid group purchase settings.',
  purchasePercentsInvalid: 'Purchase settings require distinct workspace instruments and positive percentages with at most two decimals.',
  purchaseTotalInvalid: 'Purchase percentages within a group must total exactly 100%.',
  splitsInvalid: 'Invalid instrument splits.',
  splitInstrumentsInvalid: 'Split instruments must be distinct workspace instruments without a full group assignment.',
  splitPercentsInvalid: 'Split percentages require distinct groups and positive percentages with at most two decimals.',
  splitTotalExceeded: 'Instrument split cannot exceed 100%.',
  purchaseExposureRequired: 'Purchase instruments must have exposure to their group.',
  scopeNamesRequired: 'Scope names and unique identifiers are required.',
  scopeAccountsRequired: 'Custom scopes require accounts; the global scope includes all accounts.',
  scopeAccountOutside: 'Scope account is outside this workspace.',
  targetsInvalid: 'Targets require distinct groups and percentages with at most two decimals.',
  scopeTotalInvalid: 'Each configured scope must total exactly 100%.',
} as const;

export type StructureMessageName = keyof typeof STRUCTURE_MESSAGES;

const MAX_GROUPS = 100;
const MAX_SCOPES = 100;
const MAX_MEMBERS = 500;
const MAX_ACCOUNTS = 100;
const MAX_TARGETS = 100;
const MAX_SPLIT_ALLOCATIONS = 100;
const FULL = 10_000;

function invalid(name: StructureMessageName): never {
  throw new AllocationError('ALLOCATION_STRUCTURE_INVALID', STRUCTURE_MESSAGES[name], `allocation.${name}`);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/** A percentage in basis points when it is a finite number (or numeric text) with at most two decimals; else null. */
export function percentPoints(value: unknown): number | null {
  const n = toNumber(value);
  if (!Number.isFinite(n)) return null;
  const scaled = n * 100;
  const points = Math.round(scaled);
  return Math.abs(scaled - points) <= 1e-7 ? points : null;
}

function percentText(points: number): string {
  return (points / 100).toFixed(2);
}

/** A name or id: text, trimmed, 1 to 120 characters. */
function label(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const text = value.trim();
  return text.length >= 1 && text.length <= 120 ? text : null;
}

/** The trimmed id and name of a group or scope; both required and the id unused so far. */
function identity(raw: unknown, taken: readonly { id: string }[], name: StructureMessageName): { id: string; name: string } {
  if (!isRecord(raw)) invalid(name);
  const id = label(raw.id);
  const title = label(raw.name);
  if (id === null || title === null || taken.some((entry) => entry.id === id)) invalid(name);
  return { id, name: title };
}

function idList(value: unknown, limit: number, name: StructureMessageName, allowed?: ReadonlySet<string>): string[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value) || value.length > limit) invalid(name);
  const ids: string[] = [];
  for (const id of value) {
    if (typeof id !== 'string' || (allowed && !allowed.has(id))) invalid(name);
    if (!ids.includes(id)) ids.push(id);
  }
  return ids;
}

/**
 * Records one group's instruments in `owner` (instrument → group): each
 * instrument belongs to the first group that lists it, so groups are claimed in
 * their order. Answers the first of the group's instruments an earlier group
 * already holds (an instrument may belong to one group only), else null.
 */
export function claimGroupMembers(owner: Map<string, string>, groupId: string, instrumentIds: Iterable<string>): string | null {
  let taken: string | null = null;
  const own = new Set<string>();
  for (const instrumentId of instrumentIds) {
    if (own.has(instrumentId)) continue;
    own.add(instrumentId);
    if (owner.has(instrumentId)) taken ??= instrumentId;
    else owner.set(instrumentId, groupId);
  }
  return taken;
}

/** The group of each listed instrument: the first group that lists it. */
export function groupOfInstruments(groups: Iterable<{ id: string; instrumentIds: Iterable<string> }>): Map<string, string> {
  const owner = new Map<string, string>();
  for (const group of groups) claimGroupMembers(owner, group.id, group.instrumentIds);
  return owner;
}

function validateGroups(input: unknown[], instruments: ReadonlySet<string>): AllocationGroup[] {
  const groups: AllocationGroup[] = [];
  const owner = new Map<string, string>();
  for (const raw of input as Record<string, unknown>[]) {
    const { id, name } = identity(raw, groups, 'groupNamesRequired');
    const instrumentIds = idList(raw.instrumentIds, MAX_MEMBERS, 'structureInvalid');
    if (claimGroupMembers(owner, id, instrumentIds) !== null) invalid('instrumentInOneGroup');
    const group: AllocationGroup = { id, name, instrumentIds };
    if (raw.purchases !== undefined && raw.purchases !== null) group.purchases = validatePurchases(raw.purchases, instruments);
    groups.push(group);
  }
  return groups;
}

function validatePurchases(value: unknown, instruments: ReadonlySet<string>): GroupPurchase[] {
  if (!Array.isArray(value) || value.length > MAX_MEMBERS) invalid('groupPurchasesInvalid');
  const purchases: GroupPurchase[] = [];
  let total = 0;
  for (const raw of value) {
    if (!isRecord(raw) || typeof raw.instrumentId !== 'string') invalid('groupPurchasesInvalid');
    const points = percentPoints(raw.percent);
    const duplicate = purchases.some((purchase) => purchase.instrumentId === raw.instrumentId);
    if (!instruments.has(raw.instrumentId) || duplicate || points === null || points <= 0 || points > FULL) invalid('purchasePercentsInvalid');
    purchases.push({ instrumentId: raw.instrumentId, percent: percentText(points) });
    total += points;
  }
  if (purchases.length > 0 && total !== FULL) invalid('purchaseTotalInvalid');
  return purchases;
}

function validateSplits(value: unknown, groups: readonly AllocationGroup[], instruments: ReadonlySet<string>): InstrumentSplit[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value) || value.length > MAX_MEMBERS) invalid('splitsInvalid');
  const members = new Set(groups.flatMap((group) => group.instrumentIds));
  const groupIds = new Set(groups.map((group) => group.id));
  const splits: InstrumentSplit[] = [];
  for (const raw of value) {
    if (!isRecord(raw) || typeof raw.instrumentId !== 'string') invalid('splitsInvalid');
    if (!Array.isArray(raw.allocations) || raw.allocations.length < 1 || raw.allocations.length > MAX_SPLIT_ALLOCATIONS) invalid('splitsInvalid');
    const instrumentId = raw.instrumentId;
    if (!instruments.has(instrumentId) || members.has(instrumentId) || splits.some((split) => split.instrumentId === instrumentId)) {
      invalid('splitInstrumentsInvalid');
    }
    const allocations: SplitAllocation[] = [];
    let total = 0;
    for (const allocation of raw.allocations as unknown[]) {
      if (!isRecord(allocation) || typeof allocation.groupId !== 'string') invalid('splitPercentsInvalid');
      const points = percentPoints(allocation.percent);
      const groupId = allocation.groupId.trim();
      if (!groupIds.has(groupId) || allocations.some((a) => a.groupId === groupId) || points === null || points <= 0) invalid('splitPercentsInvalid');
      allocations.push({ groupId, percent: points / 100 });
      total += points;
    }
    if (total > FULL) invalid('splitTotalExceeded');
    splits.push({ instrumentId, allocations });
  }
  return splits;
}

function validateScopes(input: unknown[], groups: readonly AllocationGroup[], accounts: ReadonlySet<string>): AllocationScope[] {
  const groupIds = new Set(groups.map((group) => group.id));
  const scopes: AllocationScope[] = [];
  for (const raw of input as Record<string, unknown>[]) {
    const { id, name } = identity(raw, scopes, 'scopeNamesRequired');
    const accountIds = idList(raw.accountIds, MAX_ACCOUNTS, 'structureInvalid');
    if ((id === GLOBAL_SCOPE_ID) !== (accountIds.length === 0)) invalid('scopeAccountsRequired');
    if (accountIds.some((accountId) => !accounts.has(accountId))) invalid('scopeAccountOutside');
    const rawTargets = raw.targets ?? [];
    if (!Array.isArray(rawTargets) || rawTargets.length > MAX_TARGETS) invalid('targetsInvalid');
    const targets: ScopeTarget[] = [];
    let total = 0;
    for (const target of rawTargets as unknown[]) {
      if (!isRecord(target) || typeof target.groupId !== 'string') invalid('targetsInvalid');
      const groupId = target.groupId.trim();
      const points = percentPoints(target.targetPercent);
      if (!groupIds.has(groupId) || targets.some((t) => t.groupId === groupId) || points === null || points < 0 || points > FULL) {
        invalid('targetsInvalid');
      }
      targets.push({ groupId, targetPercent: percentText(points) });
      total += points;
    }
    if (targets.length > 0 && total !== FULL) invalid('scopeTotalInvalid');
    scopes.push({ id, name, accountIds, targets });
  }
  return scopes;
}

/**
 * The structure in its normalised form (trimmed names, duplicates removed,
 * percentages of purchases and targets as texts with two decimals), or an
 * AllocationError with code ALLOCATION_STRUCTURE_INVALID and the broken rule.
 */
export function validateAllocationStructure(structure: unknown, accountIds: Iterable<string>, instrumentIds: Iterable<string>): AllocationStructure {
  const accounts = new Set(accountIds);
  const instruments = new Set(instrumentIds);
  if (!isRecord(structure)) invalid('structureInvalid');
  const { groups: rawGroups, scopes: rawScopes } = structure;
  if (!Array.isArray(rawGroups) || !Array.isArray(rawScopes) || rawGroups.length > MAX_GROUPS || rawScopes.length > MAX_SCOPES) {
    invalid('structureInvalid');
  }
  if (!rawScopes.some((scope) => isRecord(scope) && typeof scope.id === 'string' && scope.id.trim() === GLOBAL_SCOPE_ID)) {
    invalid('globalScopeRequired');
  }
  const fractionalAccountIds = idList(structure.fractionalAccountIds, MAX_ACCOUNTS, 'fractionalAccountsOutside', accounts);
  const existingHoldingsOnlyAccountIds = idList(structure.existingHoldingsOnlyAccountIds, MAX_ACCOUNTS, 'existingHoldingsAccountsOutside', accounts);
  const includeNewInstrumentsAccountIds = idList(structure.includeNewInstrumentsAccountIds, MAX_ACCOUNTS, 'newInstrumentAccountsOutside', accounts);

  const groups = validateGroups(rawGroups, instruments);
  const splits = validateSplits(structure.splits, groups, instruments);
  for (const group of groups) {
    for (const purchase of group.purchases ?? []) {
      const member = group.instrumentIds.includes(purchase.instrumentId);
      const split = splits.some((s) => s.instrumentId === purchase.instrumentId && s.allocations.some((a) => a.groupId === group.id));
      if (!member && !split) invalid('purchaseExposureRequired');
    }
  }
  const scopes = validateScopes(rawScopes, groups, accounts);
  return { groups, splits, scopes, fractionalAccountIds, existingHoldingsOnlyAccountIds, includeNewInstrumentsAccountIds };
}

export interface Exposure {
  groupId: string;
  percent: number;
}

/** Where an instrument's value goes: all of it to its group, its split shares, or nowhere. */
export function instrumentExposures(structure: Pick<AllocationStructureInput, 'groups' | 'splits'>, instrumentId: string): Exposure[] {
  const group = structure.groups.find((g) => g.instrumentIds.includes(instrumentId));
  if (group) return [{ groupId: group.id, percent: 100 }];
  const split = (structure.splits ?? []).find((s) => s.instrumentId === instrumentId);
  return split ? split.allocations.map((allocation) => ({ groupId: allocation.groupId, percent: Number(allocation.percent) })) : [];
}
