// Current weights of the asset groups in each account scope.

import { finiteOr0 } from './percents.ts';
import { instrumentExposures, percentPoints, type AllocationStructureInput, type Exposure } from './structure.ts';

type Amount = number | string | null | undefined;

/** A position or cash balance of one account, valued in the base currency. */
export interface AllocationHolding {
  accountId: string;
  instrumentId?: string | null;
  kind: string;
  currency?: string | null;
  cashAmount?: Amount;
  currentValueBase: Amount;
  unitPriceBase?: Amount;
  fxRateToBase?: Amount;
}

export interface ScopeGroupAnalysis {
  groupId: string;
  name: string;
  currentValueBase: number;
  currentPercent: number;
  targetPercent: number;
  targetValueBase: number;
  deviationValueBase: number;
}

export interface ScopeAnalysis {
  scopeId: string;
  name: string;
  accountIds: string[];
  /** All holdings of the scope, cash included. */
  portfolioValueBase: number;
  cashValueBase: number;
  /** The value assigned to groups: the base of the weights. */
  totalValueBase: number;
  /** The value outside every group (cash included). */
  excludedValueBase: number;
  unassignedValueBase: number;
  groups: ScopeGroupAnalysis[];
}

/** A finite number of an amount field; anything else is 0. */
export function amountNumber(value: Amount): number {
  return finiteOr0(value);
}

/** The holdings a scope covers: all of them for a scope without accounts. */
export function scopeHoldings<H extends AllocationHolding>(accountIds: readonly string[], holdings: readonly H[]): H[] {
  return accountIds.length === 0 ? [...holdings] : holdings.filter((holding) => accountIds.includes(holding.accountId));
}

/** Per scope: the portfolio, cash, assigned and unassigned values and each group's weight against its target. */
export function analyzeScopes(
  structure: Pick<AllocationStructureInput, 'groups' | 'splits' | 'scopes'>,
  holdings: readonly AllocationHolding[],
): ScopeAnalysis[] {
  const exposureCache = new Map<string, Exposure[]>();
  const exposuresOf = (instrumentId: string | null | undefined): Exposure[] => {
    if (!instrumentId) return [];
    let exposures = exposureCache.get(instrumentId);
    if (!exposures) {
      exposures = instrumentExposures(structure, instrumentId);
      exposureCache.set(instrumentId, exposures);
    }
    return exposures;
  };

  return structure.scopes.map((scope) => {
    const values = new Map<string, number>(structure.groups.map((group) => [group.id, 0]));
    let portfolio = 0;
    let cash = 0;
    let excluded = 0;
    for (const holding of scopeHoldings(scope.accountIds, holdings)) {
      const value = amountNumber(holding.currentValueBase);
      portfolio += value;
      if (holding.kind === 'CASH') cash += value;
      const exposures = holding.kind === 'CASH' ? [] : exposuresOf(holding.instrumentId);
      let covered = 0;
      for (const exposure of exposures) {
        if (values.has(exposure.groupId)) values.set(exposure.groupId, (values.get(exposure.groupId) ?? 0) + (value * exposure.percent) / 100);
        covered += percentPoints(exposure.percent) ?? Math.round(exposure.percent * 100);
      }
      excluded += (value * Math.max(0, 10_000 - covered)) / 10_000;
    }
    const total = [...values.values()].reduce((sum, value) => sum + value, 0);
    const targets = new Map(scope.targets.map((target) => [target.groupId, amountNumber(target.targetPercent)]));
    return {
      scopeId: scope.id,
      name: scope.name,
      accountIds: [...scope.accountIds],
      portfolioValueBase: portfolio,
      cashValueBase: cash,
      totalValueBase: total,
      excludedValueBase: excluded,
      unassignedValueBase: excluded,
      groups: structure.groups.map((group) => {
        const current = values.get(group.id) ?? 0;
        const targetPercent = targets.get(group.id) ?? 0;
        const targetValue = (total * targetPercent) / 100;
        return {
          groupId: group.id,
          name: group.name,
          currentValueBase: current,
          currentPercent: total === 0 ? 0 : (current / total) * 100,
          targetPercent,
          targetValueBase: targetValue,
          deviationValueBase: current - targetValue,
        };
      }),
    };
  });
}
