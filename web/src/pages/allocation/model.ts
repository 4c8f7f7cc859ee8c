// The allocation plan as the page receives it, and the figures the page
// derives from a draft with the shared allocation maths.

import { analyzeScopes, GLOBAL_SCOPE_ID, type AllocationHolding, type ScopeAnalysis } from '../../allocation';
import { instrumentShares, type DraftStructure } from '../../allocation/editor';

export interface PlanAccount {
  id: string;
  name: string;
  portfolio?: string;
  fractionalSharesEnabled?: boolean;
  currencyConversionEnabled?: boolean;
  supportedCurrencies?: string[];
}

export interface PlanInstrument {
  id: string;
  ticker: string;
  name: string;
  currency: string;
}

export interface AllocationPlan {
  structure: DraftStructure;
  holdings: AllocationHolding[];
  options: { accounts: PlanAccount[]; instruments: PlanInstrument[] };
  baseCurrency: string;
  version?: number;
}

export interface ShoppingExposure {
  groupId: string;
  percent: number;
  resultingPercent: number | null;
  unassignedPercent?: number;
}

export interface ShoppingAnswer {
  currency: string;
  fractionalShares: boolean;
  allocations: Array<{ groupId: string; instrumentId: string; amount: number; quantity: number | null; estimatedCost: number | null; exposures: ShoppingExposure[] }>;
  unallocatedAmount: number;
  cashAfterPurchases: number;
  requiredDeposit: number;
  blockedGroupIds: string[];
}

/** The shape a structure is saved in: the optional lists the editor keeps, nothing the page adds. */
export function draftOf(structure: DraftStructure): DraftStructure {
  return {
    ...structure,
    groups: structure.groups.map((group) => ({ ...group, instrumentIds: [...group.instrumentIds] })),
    splits: structure.splits ?? [],
    scopes: structure.scopes.map((scope) => ({ ...scope, accountIds: [...scope.accountIds], targets: scope.targets.map((target) => ({ ...target, targetPercent: String(target.targetPercent) })) })),
  };
}

export function scopeAnalysisOf(draft: DraftStructure, holdings: readonly AllocationHolding[], scopeId: string): ScopeAnalysis | null {
  const scope = draft.scopes.find((entry) => entry.id === scopeId);
  if (!scope) return null;
  return analyzeScopes({ ...draft, scopes: [scope] }, holdings)[0] ?? null;
}

/** Each instrument's value in a scope: its holdings in the scope's accounts (all for a scope without accounts). */
export function instrumentValues(holdings: readonly AllocationHolding[], accountIds: readonly string[]): Map<string, number> {
  const values = new Map<string, number>();
  for (const holding of holdings) {
    if (holding.kind === 'CASH' || !holding.instrumentId) continue;
    if (accountIds.length > 0 && !accountIds.includes(holding.accountId)) continue;
    const value = Number(holding.currentValueBase);
    values.set(holding.instrumentId, (values.get(holding.instrumentId) ?? 0) + (Number.isFinite(value) ? value : 0));
  }
  return values;
}

/** Instruments outside the plan in a scope: with value, and those with zero value. */
export function outsideInstruments(draft: DraftStructure, instruments: readonly PlanInstrument[], values: ReadonlyMap<string, number>): { valued: Array<{ id: string; share: number; value: number }>; zero: string[] } {
  const valued: Array<{ id: string; share: number; value: number }> = [];
  const zero: string[] = [];
  for (const instrument of instruments) {
    const { outside } = instrumentShares(draft, instrument.id);
    if (outside <= 1e-8) continue;
    const value = values.get(instrument.id) ?? 0;
    if (Math.abs(value) > 1e-8) valued.push({ id: instrument.id, share: outside, value: value * outside });
    else zero.push(instrument.id);
  }
  return { valued, zero };
}

/** The card's scope: the whole-portfolio plan, else the first plan without accounts. */
export function cardScope(draft: DraftStructure): string | null {
  const global = draft.scopes.find((scope) => scope.id === GLOBAL_SCOPE_ID);
  return (global ?? draft.scopes.find((scope) => scope.accountIds.length === 0))?.id ?? null;
}

export type CardState = 'outside' | 'under' | 'over' | 'onTarget';

/** A card row's state: outside the plan without a target, else by the deviation in points. */
export function cardState(currentPercent: number, targetPercent: number): CardState {
  if (targetPercent === 0) return 'outside';
  const deviation = currentPercent - targetPercent;
  if (deviation < -0.005) return 'under';
  if (deviation > 0.005) return 'over';
  return 'onTarget';
}

export const GROUP_COLOURS = ['#3d6fd6', '#2f9e77', '#d98a1f', '#9b59b6', '#d64545', '#1fa2b8'] as const;
