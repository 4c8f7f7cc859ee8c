// Editing an allocation structure: the operations of the plan editor on a
// draft (groups, targets, splits, purchases, account plans), the budget text,
// the shopping settings and the reasons a shopping list cannot be asked for.

import { normalizeTargetPercents, toNumber } from './percents.ts';
import { instrumentExposures, percentPoints, validateAllocationStructure, GLOBAL_SCOPE_ID } from './structure.ts';

export interface DraftGroup {
  id: string;
  name: string;
  instrumentIds: string[];
  purchases?: { instrumentId: string; percent: string }[];
}

export interface DraftSplit {
  instrumentId: string;
  allocations: { groupId: string; percent: number | string }[];
}

export interface DraftScope {
  id: string;
  name: string;
  accountIds: string[];
  targets: { groupId: string; targetPercent: string }[];
}

/** The editor's draft: the saved structure's shape, other stored lists carried along untouched. */
export interface DraftStructure {
  groups: DraftGroup[];
  splits?: DraftSplit[];
  scopes: DraftScope[];
  includeNewInstrumentsAccountIds?: string[];
  [other: string]: unknown;
}

export const MAX_NAME_LENGTH = 120;

const fixed = (values: readonly number[]): string[] => values.map((value) => value.toFixed(2));

/** Equal shares of 100.00 for a number of entries. */
export function equalPercents(count: number): string[] {
  return fixed(normalizeTargetPercents(Array.from({ length: count }, () => 1)));
}

function withEqualPurchases(group: DraftGroup, instrumentIds: readonly string[]): DraftGroup {
  const shares = equalPercents(instrumentIds.length);
  return { ...group, purchases: instrumentIds.map((instrumentId, index) => ({ instrumentId, percent: shares[index] })) };
}

/** A purchase list without some instruments; what is left renormalised to 100.00. */
function withoutPurchases(group: DraftGroup, removed: (instrumentId: string) => boolean): DraftGroup {
  if (!group.purchases) return group;
  const kept = group.purchases.filter((purchase) => !removed(purchase.instrumentId));
  if (kept.length === group.purchases.length) return group;
  const shares = fixed(normalizeTargetPercents(kept.map((purchase) => purchase.percent)));
  return { ...group, purchases: kept.map((purchase, index) => ({ ...purchase, percent: shares[index] })) };
}

/** An instrument's share (0..1) in each group and outside the plan. */
export function instrumentShares(draft: DraftStructure, instrumentId: string): { groups: Map<string, number>; outside: number } {
  const groups = new Map<string, number>();
  let assigned = 0;
  for (const exposure of instrumentExposures(draft, instrumentId)) {
    const share = (exposure.percent || 0) / 100;
    groups.set(exposure.groupId, share);
    assigned += share;
  }
  return { groups, outside: Math.max(0, 1 - assigned) };
}

/** A new group: no instruments; every plan gets a target "0.00" for it, or "100.00" when it had none. */
export function addGroup(draft: DraftStructure, name: string, id: string): DraftStructure {
  const title = name.trim().slice(0, MAX_NAME_LENGTH);
  return {
    ...draft,
    groups: [...draft.groups, { id, name: title, instrumentIds: [] }],
    scopes: draft.scopes.map((scope) => ({
      ...scope,
      targets: [...scope.targets, { groupId: id, targetPercent: scope.targets.length === 0 ? '100.00' : '0.00' }],
    })),
  };
}

/** Removes a group, its split shares (splits left empty go) and its targets; each plan's other targets renormalised. */
export function deleteGroup(draft: DraftStructure, groupId: string): DraftStructure {
  const splits = (draft.splits ?? [])
    .map((split) => ({ ...split, allocations: split.allocations.filter((allocation) => allocation.groupId !== groupId) }))
    .filter((split) => split.allocations.length > 0);
  return {
    ...draft,
    groups: draft.groups.filter((group) => group.id !== groupId),
    splits,
    scopes: draft.scopes.map((scope) => {
      const kept = scope.targets.filter((target) => target.groupId !== groupId);
      if (kept.length === scope.targets.length || kept.length === 0) return { ...scope, targets: kept };
      const shares = fixed(normalizeTargetPercents(kept.map((target) => target.targetPercent)));
      return { ...scope, targets: kept.map((target, index) => ({ ...target, targetPercent: shares[index] })) };
    }),
  };
}

export function renameGroup(draft: DraftStructure, groupId: string, name: string): DraftStructure {
  return { ...draft, groups: draft.groups.map((group) => (group.id === groupId ? { ...group, name: name.slice(0, MAX_NAME_LENGTH) } : group)) };
}

/** Moves a group to another position in the list. */
export function reorderGroups(draft: DraftStructure, from: number, to: number): DraftStructure {
  const groups = [...draft.groups];
  const [moved] = groups.splice(from, 1);
  if (!moved) return draft;
  groups.splice(Math.max(0, Math.min(to, groups.length)), 0, moved);
  return { ...draft, groups };
}

function updateScope(draft: DraftStructure, scopeId: string, change: (scope: DraftScope) => DraftScope): DraftStructure {
  return { ...draft, scopes: draft.scopes.map((scope) => (scope.id === scopeId ? change(scope) : scope)) };
}

/** One group's target text replaced; every other group keeps its own ("0" when it had none). */
export function setTarget(draft: DraftStructure, scopeId: string, groupId: string, text: string): DraftStructure {
  return updateScope(draft, scopeId, (scope) => ({
    ...scope,
    targets: draft.groups.map((group) => ({
      groupId: group.id,
      targetPercent: group.id === groupId ? text : (scope.targets.find((target) => target.groupId === group.id)?.targetPercent ?? '0'),
    })),
  }));
}

/** The mobile stepper: ±0.5 clamped to 0..100, two decimals. */
export function stepTarget(text: string, direction: 1 | -1): string {
  const value = toNumber(text.replace(',', '.'));
  const next = Math.min(100, Math.max(0, (Number.isFinite(value) ? value : 0) + direction * 0.5));
  return (Math.round(next * 100) / 100).toFixed(2);
}

/** Targets from weights (equal ones, or current percents), normalised to 100.00 in group order. */
export function targetsFromWeights(draft: DraftStructure, scopeId: string, weights: readonly number[]): DraftStructure {
  const shares = fixed(normalizeTargetPercents(weights));
  return updateScope(draft, scopeId, (scope) => ({ ...scope, targets: draft.groups.map((group, index) => ({ groupId: group.id, targetPercent: shares[index] })) }));
}

export function equalizeTargets(draft: DraftStructure, scopeId: string): DraftStructure {
  return targetsFromWeights(draft, scopeId, draft.groups.map(() => 1));
}

export type Drop = { groupId: string; beforeInstrumentId?: string; afterInstrumentId?: string } | { outside: true };

/**
 * Moves an instrument, or the portion of a split instrument dragged from a
 * group (or from outside the plan), to a group or outside the plan.
 */
export function moveInstrument(draft: DraftStructure, instrumentId: string, fromGroupId: string | null, drop: Drop): DraftStructure {
  const targetId = 'outside' in drop ? null : drop.groupId;
  const member = draft.groups.find((group) => group.instrumentIds.includes(instrumentId));
  if (member) {
    let groups = draft.groups.map((group) => {
      if (group.id !== member.id) return group;
      const left = { ...group, instrumentIds: group.instrumentIds.filter((id) => id !== instrumentId) };
      return targetId === member.id ? left : withoutPurchases(left, (id) => id === instrumentId);
    });
    if (targetId !== null) {
      groups = groups.map((group) => {
        if (group.id !== targetId) return group;
        const ids = [...group.instrumentIds];
        const anchor = 'outside' in drop ? undefined : drop.beforeInstrumentId ?? drop.afterInstrumentId;
        const at = anchor === undefined ? -1 : ids.indexOf(anchor);
        if (at < 0) ids.push(instrumentId);
        else ids.splice('beforeInstrumentId' in drop && drop.beforeInstrumentId !== undefined ? at : at + 1, 0, instrumentId);
        const moved = { ...group, instrumentIds: ids };
        if (targetId === member.id) return moved;
        const buying = (group.purchases ?? []).map((purchase) => purchase.instrumentId).filter((id) => id !== instrumentId);
        return withEqualPurchases(moved, [...buying, instrumentId]);
      });
    }
    const splits = (draft.splits ?? []).filter((split) => split.instrumentId !== instrumentId);
    return { ...draft, groups, splits };
  }

  // A split instrument, or one wholly outside the plan: move the dragged portion.
  const { groups: shares, outside } = instrumentShares(draft, instrumentId);
  const portion = fromGroupId === null ? outside : (shares.get(fromGroupId) ?? 0);
  if (portion <= 0 || fromGroupId === targetId) return draft;
  const next = new Map(shares);
  if (fromGroupId !== null) next.delete(fromGroupId);
  const hadExposure = targetId !== null && (shares.get(targetId) ?? 0) > 0;
  if (targetId !== null) next.set(targetId, (next.get(targetId) ?? 0) + portion);
  const groups = draft.groups.map((group) => {
    if (group.id === fromGroupId) return withoutPurchases(group, (id) => id === instrumentId);
    if (group.id === targetId && !hadExposure) {
      const buying = (group.purchases ?? []).map((purchase) => purchase.instrumentId).filter((id) => id !== instrumentId);
      return withEqualPurchases(group, [...buying, instrumentId]);
    }
    return group;
  });
  const allocations = draft.groups
    .filter((group) => (next.get(group.id) ?? 0) > 0)
    .map((group) => ({ groupId: group.id, percent: Math.round((next.get(group.id) ?? 0) * 10_000) / 100 }));
  const others = (draft.splits ?? []).filter((split) => split.instrumentId !== instrumentId);
  // A whole instrument dropped on one group becomes its member.
  if (allocations.length === 1 && allocations[0].percent >= 100) {
    return { ...draft, groups: groups.map((group) => (group.id === allocations[0].groupId ? { ...group, instrumentIds: [...group.instrumentIds, instrumentId] } : group)), splits: others };
  }
  return { ...draft, groups, splits: allocations.length > 0 ? [...others, { instrumentId, allocations }] : others };
}

export type SplitCheck = { ok: true; points: number[]; assignedPoints: number } | { ok: false };

/** The split dialog's values: each empty or 0..100 with at most two decimals (comma as point), totalling at most 100%. */
export function checkSplitShares(values: readonly string[]): SplitCheck {
  const points: number[] = [];
  for (const raw of values) {
    const text = raw.trim().replace(',', '.');
    if (text === '') {
      points.push(0);
      continue;
    }
    if (!/^\d+(\.\d+)?$/.test(text)) return { ok: false };
    const point = percentPoints(text);
    if (point === null || point < 0 || point > 10_000) return { ok: false };
    points.push(point);
  }
  const assignedPoints = points.reduce((sum, point) => sum + point, 0);
  return assignedPoints > 10_000 ? { ok: false } : { ok: true, points, assignedPoints };
}

/** Makes an instrument a split one over the positive shares (basis points by group). */
export function applySplit(draft: DraftStructure, instrumentId: string, shares: ReadonlyMap<string, number>): DraftStructure {
  const positive = (groupId: string) => (shares.get(groupId) ?? 0) > 0;
  const groups = draft.groups.map((group) => {
    const left = { ...group, instrumentIds: group.instrumentIds.filter((id) => id !== instrumentId) };
    return positive(group.id) ? withoutPurchases(left, () => false) : withoutPurchases(left, (id) => id === instrumentId);
  });
  const allocations = draft.groups.filter((group) => positive(group.id)).map((group) => ({ groupId: group.id, percent: (shares.get(group.id) ?? 0) / 100 }));
  const others = (draft.splits ?? []).filter((split) => split.instrumentId !== instrumentId);
  return { ...draft, groups, splits: allocations.length > 0 ? [...others, { instrumentId, allocations }] : others };
}

/** The instruments with exposure to a group: its members, then instruments split into it. */
export function groupInstruments(draft: DraftStructure, groupId: string): string[] {
  const group = draft.groups.find((entry) => entry.id === groupId);
  const split = (draft.splits ?? []).filter((entry) => entry.allocations.some((a) => a.groupId === groupId && (toNumber(a.percent) || 0) > 0)).map((entry) => entry.instrumentId);
  return [...(group?.instrumentIds ?? []), ...split];
}

/** The "Historical" switch: takes an instrument out of the buying list or puts it back; the split resets to equal shares. */
export function setHistorical(draft: DraftStructure, groupId: string, instrumentId: string, historical: boolean): DraftStructure {
  return {
    ...draft,
    groups: draft.groups.map((group) => {
      if (group.id !== groupId) return group;
      const buying = new Set((group.purchases ?? []).map((purchase) => purchase.instrumentId));
      if (historical) buying.delete(instrumentId);
      else buying.add(instrumentId);
      const ordered = groupInstruments(draft, groupId).filter((id) => buying.has(id));
      return withEqualPurchases(group, ordered);
    }),
  };
}

export function setPurchasePercent(draft: DraftStructure, groupId: string, instrumentId: string, text: string): DraftStructure {
  return {
    ...draft,
    groups: draft.groups.map((group) =>
      group.id !== groupId ? group : { ...group, purchases: (group.purchases ?? []).map((p) => (p.instrumentId === instrumentId ? { ...p, percent: text } : p)) },
    ),
  };
}

export function equalizePurchases(draft: DraftStructure, groupId: string): DraftStructure {
  return {
    ...draft,
    groups: draft.groups.map((group) => (group.id === groupId ? withEqualPurchases(group, (group.purchases ?? []).map((p) => p.instrumentId)) : group)),
  };
}

/** Adds or replaces an account plan; a new one copies the targets of the plan it was created from. */
export function saveScope(draft: DraftStructure, scope: { id: string; name: string; accountIds: string[] }, copyFromScopeId: string): DraftStructure {
  const existing = draft.scopes.find((entry) => entry.id === scope.id);
  if (existing) return updateScope(draft, scope.id, (entry) => ({ ...entry, name: scope.name.trim(), accountIds: [...scope.accountIds] }));
  const source = draft.scopes.find((entry) => entry.id === copyFromScopeId);
  const targets = (source?.targets ?? []).map((target) => ({ ...target }));
  return { ...draft, scopes: [...draft.scopes, { id: scope.id, name: scope.name.trim(), accountIds: [...scope.accountIds], targets }] };
}

export function deleteScope(draft: DraftStructure, scopeId: string): DraftStructure {
  if (scopeId === GLOBAL_SCOPE_ID) return draft;
  return { ...draft, scopes: draft.scopes.filter((scope) => scope.id !== scopeId) };
}

/** "Buy only instruments already held in this account": on means the account may not buy new instruments. */
export function setHeldOnly(draft: DraftStructure, accountId: string, heldOnly: boolean): DraftStructure {
  const ids = (draft.includeNewInstrumentsAccountIds ?? []).filter((id) => id !== accountId);
  return { ...draft, includeNewInstrumentsAccountIds: heldOnly ? ids : [...ids, accountId] };
}

/** True when the draft may be saved: the structure rules hold against the plan's accounts and instruments. */
export function isDraftValid(draft: DraftStructure, accountIds: Iterable<string>, instrumentIds: Iterable<string>): boolean {
  try {
    validateAllocationStructure(draft, accountIds, instrumentIds);
    return true;
  } catch {
    return false;
  }
}

/** A typed budget as sent: whitespace removed and the first comma read as a decimal point. */
export function normalizeBudgetText(text: string): string {
  return text.replace(/\s+/gu, '').replace(',', '.');
}

/** The bar scale of the plan view: at least 60, else the largest percent rounded up to a multiple of 10. */
export function barScale(percents: readonly number[]): number {
  const largest = Math.max(0, ...percents.filter(Number.isFinite));
  return Math.max(60, Math.ceil(largest / 10) * 10);
}

export type GroupAction = 'onTarget' | 'buy' | 'overweight';

/** What a group row suggests: on target within one point, else buy or overweight. */
export function groupAction(currentPercent: number, targetPercent: number): GroupAction {
  const difference = currentPercent - targetPercent;
  if (Math.abs(difference) <= 1) return 'onTarget';
  return difference < 0 ? 'buy' : 'overweight';
}

/** Amounts below half a cent in magnitude show as 0. */
export function shownAmount(value: number): number {
  return Math.abs(value) < 0.005 ? 0 : value;
}

// ---------------------------------------------------------------- shopping settings

export interface ShoppingSettings {
  accountId: string;
  currencies: Record<string, string>;
}

export const SHOPPING_SETTINGS_PREFIX = 'tallowmere:allocation-shopping:';

/** The stored shopping settings of a workspace; anything unreadable gives empty settings. */
export function parseShoppingSettings(text: string | null): ShoppingSettings {
  const empty: ShoppingSettings = { accountId: '', currencies: {} };
  if (!text) return empty;
  try {
    const value = JSON.parse(text) as unknown;
    if (!value || typeof value !== 'object' || Array.isArray(value)) return empty;
    const record = value as Record<string, unknown>;
    const currencies: Record<string, string> = {};
    if (record.currencies && typeof record.currencies === 'object' && !Array.isArray(record.currencies)) {
      for (const [account, currency] of Object.entries(record.currencies as Record<string, unknown>)) {
        if (typeof currency === 'string' && /^[A-Z]{3}$/.test(currency)) currencies[account] = currency;
      }
    }
    return { accountId: typeof record.accountId === 'string' ? record.accountId : '', currencies };
  } catch {
    return empty;
  }
}

// ---------------------------------------------------------------- shopping readiness

export interface BuyingInstrument {
  instrumentId: string;
  percent: number;
  currency: string;
}

/**
 * The buying instruments of each group for one account: the group's purchases
 * with exposure to it; with heldOnly, only those the account holds with a
 * positive value, their percents rescaled to 100. Groups without any are left out.
 */
export function buyingForAccount(
  draft: DraftStructure,
  currencyOf: (instrumentId: string) => string,
  heldInAccount: (instrumentId: string) => boolean,
  heldOnly: boolean,
): Map<string, BuyingInstrument[]> {
  const result = new Map<string, BuyingInstrument[]>();
  for (const group of draft.groups) {
    const exposed = new Set(groupInstruments(draft, group.id));
    let list = (group.purchases ?? []).filter((p) => exposed.has(p.instrumentId)).map((p) => ({ instrumentId: p.instrumentId, percent: toNumber(p.percent) || 0, currency: currencyOf(p.instrumentId) }));
    if (heldOnly) {
      list = list.filter((entry) => heldInAccount(entry.instrumentId));
      const total = list.reduce((sum, entry) => sum + entry.percent, 0);
      list = list.map((entry) => ({ ...entry, percent: total > 0 ? (entry.percent / total) * 100 : 0 }));
    }
    if (list.length > 0) result.set(group.id, list);
  }
  return result;
}

export type ShoppingBlocker =
  | 'saving'
  | 'calculating'
  | 'invalid'
  | 'unsavedFailed'
  | 'unsaved'
  | 'noTargets'
  | 'noAccount'
  | 'noCurrency'
  | 'noBuying'
  | 'noBuyingInAccount'
  | 'noBuyingInCurrency'
  | 'noBuyingWithTarget'
  | 'noBudget';

export interface ShoppingReadiness {
  saving: boolean;
  calculating: boolean;
  valid: boolean;
  unsaved: boolean;
  saveFailed: boolean;
  hasTargets: boolean;
  accountId: string;
  currency: string;
  anyBuying: boolean;
  buying: ReadonlyMap<string, readonly BuyingInstrument[]>;
  conversion: boolean;
  targetOf: (groupId: string) => number;
  budget: string;
}

/** The first reason the shopping list cannot be asked for, in the order the user should fix them; null when it can. */
export function shoppingBlocker(state: ShoppingReadiness): ShoppingBlocker | null {
  if (state.saving) return 'saving';
  if (state.calculating) return 'calculating';
  if (!state.valid) return 'invalid';
  if (state.unsaved) return state.saveFailed ? 'unsavedFailed' : 'unsaved';
  if (!state.hasTargets) return 'noTargets';
  if (!state.accountId) return 'noAccount';
  if (!state.currency) return 'noCurrency';
  if (!state.anyBuying) return 'noBuying';
  if (state.buying.size === 0) return 'noBuyingInAccount';
  const eligible = [...state.buying].flatMap(([groupId, list]) =>
    list.filter((entry) => state.conversion || entry.currency === state.currency).map(() => groupId),
  );
  if (eligible.length === 0) return 'noBuyingInCurrency';
  if (!eligible.some((groupId) => state.targetOf(groupId) > 0)) return 'noBuyingWithTarget';
  const amount = Number(state.budget);
  if (state.budget === '' || !Number.isFinite(amount) || amount <= 0) return 'noBudget';
  return null;
}
