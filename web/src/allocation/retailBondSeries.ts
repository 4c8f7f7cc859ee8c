// Retail treasury bonds are bought as series (EDO0534, EDO0535, …) but planned
// as one instrument per bond type: the series of a type merge into the plan
// instrument "retail-bond:" + type, in the structure, the holdings and the
// instrument list.

import { RETAIL_BOND_CATEGORY, RETAIL_BOND_EXCHANGE } from '../bonds/retailBonds.ts';
import { normalizeTargetPercents, roundTo } from './percents.ts';
import { amountNumber, type AllocationHolding } from './scopes.ts';
import { instrumentExposures, type AllocationStructureInput, type Exposure } from './structure.ts';

export const RETAIL_BOND_PLAN_PREFIX = 'retail-bond:';

export interface PlanInstrument {
  id: string;
  ticker: string;
  name?: string | null;
  exchangeCode?: string | null;
  category?: string | null;
  retailBondType?: string | null;
  accountIds?: readonly string[];
  currencies?: readonly string[];
  assetClasses?: readonly string[];
  [extra: string]: unknown;
}

type Structure = AllocationStructureInput;
type Group = Structure['groups'][number];
type Split = NonNullable<Structure['splits']>[number];

export interface MergedRetailBonds<H extends AllocationHolding, I extends PlanInstrument> {
  structure: Structure;
  holdings: H[];
  instruments: I[];
}

const TYPE_PATTERN = /^[A-Z]{2,5}$/;
const TICKER_TYPE = /([A-Z]+)\d{4}/;
const SEPARATORS = '[\\s\\-–—:;,./|()\\[\\]]*';

/** The bond type of a retail bond series instrument, or null when it is not one. */
function seriesType(instrument: PlanInstrument): string | null {
  const isBond = instrument.exchangeCode === RETAIL_BOND_EXCHANGE || instrument.category === RETAIL_BOND_CATEGORY;
  if (!isBond || instrument.id.startsWith(RETAIL_BOND_PLAN_PREFIX)) return null;
  const type = instrument.retailBondType || TICKER_TYPE.exec(instrument.ticker ?? '')?.[1] || '';
  return TYPE_PATTERN.test(type) ? type : null;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** The series name without its ticker and the separators around it; the type when nothing is left. */
function planName(name: unknown, ticker: string, type: string): string {
  if (typeof name !== 'string') return type;
  const stripped = ticker === '' ? name : name.replace(new RegExp(`${SEPARATORS}${escapeRegExp(ticker)}${SEPARATORS}`, 'g'), ' ');
  const cleaned = stripped.replace(/\s+/g, ' ').trim();
  return cleaned === '' ? type : cleaned;
}

function sortedUnion(lists: readonly (readonly string[] | undefined)[]): string[] | undefined {
  if (lists.every((list) => list === undefined)) return undefined;
  return [...new Set(lists.flatMap((list) => list ?? []))].sort();
}

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** The series' exposures averaged with weights of their holding values, to 2 decimals with the last taking the rest. */
function averagedExposures(structure: Structure, seriesIds: readonly string[], values: ReadonlyMap<string, number>): Exposure[] {
  const weights = seriesIds.map((id) => Math.max(0, values.get(id) ?? 0));
  const total = weights.reduce((sum, weight) => sum + weight, 0);
  const effective = total > 0 ? weights : weights.map(() => 1);
  const weightSum = effective.reduce((sum, weight) => sum + weight, 0);
  const byGroup = new Map<string, number>();
  seriesIds.forEach((id, index) => {
    for (const exposure of instrumentExposures(structure, id)) {
      byGroup.set(exposure.groupId, (byGroup.get(exposure.groupId) ?? 0) + (exposure.percent * effective[index]) / weightSum);
    }
  });
  const entries = [...byGroup.entries()].filter(([, percent]) => percent > 0);
  if (entries.length === 0) return [];
  const sum = roundTo(entries.reduce((acc, [, percent]) => acc + percent, 0), 2);
  const rounded = entries.map(([groupId, percent]) => ({ groupId, percent: roundTo(percent, 2) }));
  const others = rounded.slice(0, -1).reduce((acc, exposure) => acc + exposure.percent, 0);
  rounded[rounded.length - 1].percent = roundTo(sum - others, 2);
  return rounded;
}

function namesPlanInstrument(structure: Structure, planId: string): boolean {
  return structure.groups.some((group) => group.instrumentIds.includes(planId)) || (structure.splits ?? []).some((split) => split.instrumentId === planId);
}

/**
 * Merges the retail bond series of each type into one plan instrument: group
 * members and purchase shares move onto it, series splits give way to its own
 * exposures (those the structure already names, else the series' exposures
 * weighted by their values), holdings are re-keyed and the instrument list is
 * sorted by ticker.
 */
export function mergeRetailBondSeries<H extends AllocationHolding, I extends PlanInstrument>(
  structure: Structure,
  holdings: readonly H[],
  instruments: readonly I[],
): MergedRetailBonds<H, I> {
  const seriesByType = new Map<string, I[]>();
  const planIdOf = new Map<string, string>();
  for (const instrument of instruments) {
    const type = seriesType(instrument);
    if (type === null) continue;
    seriesByType.set(type, [...(seriesByType.get(type) ?? []), instrument]);
    planIdOf.set(instrument.id, `${RETAIL_BOND_PLAN_PREFIX}${type}`);
  }
  if (planIdOf.size === 0) return { structure, holdings: [...holdings], instruments: [...instruments] };

  const values = new Map<string, number>();
  for (const holding of holdings) {
    if (holding.instrumentId && planIdOf.has(holding.instrumentId)) {
      values.set(holding.instrumentId, (values.get(holding.instrumentId) ?? 0) + amountNumber(holding.currentValueBase));
    }
  }

  // Exposures of each plan instrument, decided on the structure before the merge.
  const planExposures = new Map<string, Exposure[] | null>();
  for (const [type, series] of seriesByType) {
    const planId = `${RETAIL_BOND_PLAN_PREFIX}${type}`;
    planExposures.set(planId, namesPlanInstrument(structure, planId) ? null : averagedExposures(structure, series.map((s) => s.id), values));
  }

  const groups: Group[] = structure.groups.map((group) => {
    const instrumentIds: string[] = [];
    const firstSeriesAt = new Map<string, number>();
    for (const id of group.instrumentIds) {
      const planId = planIdOf.get(id);
      if (planId === undefined) {
        if (!instrumentIds.includes(id)) instrumentIds.push(id);
      } else if (!firstSeriesAt.has(planId)) firstSeriesAt.set(planId, instrumentIds.length);
    }
    // A plan instrument joins as a member where a single full exposure puts it, at its first series' place.
    const joins: { planId: string; at: number }[] = [];
    for (const [planId, exposures] of planExposures) {
      if (exposures && exposures.length === 1 && exposures[0].percent === 100 && exposures[0].groupId === group.id && !instrumentIds.includes(planId)) {
        joins.push({ planId, at: firstSeriesAt.get(planId) ?? instrumentIds.length });
      }
    }
    joins.sort((a, b) => b.at - a.at).forEach(({ planId, at }) => instrumentIds.splice(at, 0, planId));

    let purchases = group.purchases?.map((purchase) => ({ ...purchase }));
    if (purchases) {
      const merged: { instrumentId: string; percent: number }[] = [];
      for (const purchase of purchases) {
        const instrumentId = planIdOf.get(purchase.instrumentId) ?? purchase.instrumentId;
        const known = merged.find((entry) => entry.instrumentId === instrumentId);
        if (known) known.percent += amountNumber(purchase.percent);
        else merged.push({ instrumentId, percent: amountNumber(purchase.percent) });
      }
      purchases = merged.map((entry) => ({ instrumentId: entry.instrumentId, percent: roundTo(entry.percent, 2).toFixed(2) }));
    }
    return { ...group, instrumentIds, ...(purchases ? { purchases } : {}) };
  });

  const splits: Split[] = (structure.splits ?? []).filter((split) => !planIdOf.has(split.instrumentId));
  for (const [planId, exposures] of planExposures) {
    if (!exposures || exposures.length === 0) continue;
    if (exposures.length === 1 && exposures[0].percent === 100) continue;
    splits.push({ instrumentId: planId, allocations: exposures.map((exposure) => ({ groupId: exposure.groupId, percent: exposure.percent })) });
  }

  const merged: Structure = { ...structure, groups, splits };
  // Purchases that lost their exposure to the group go; the rest are renormalised to 100%.
  merged.groups = groups.map((group) => {
    if (!group.purchases) return group;
    const kept = group.purchases.filter((purchase) => instrumentExposures(merged, purchase.instrumentId).some((e) => e.groupId === group.id));
    if (kept.length === group.purchases.length) return group;
    const percents = normalizeTargetPercents(kept.map((purchase) => purchase.percent));
    return { ...group, purchases: kept.map((purchase, index) => ({ instrumentId: purchase.instrumentId, percent: percents[index].toFixed(2) })) };
  });

  const planInstruments: I[] = [];
  for (const [type, series] of seriesByType) {
    const first = series[0];
    const unions = {
      accountIds: sortedUnion(series.map((s) => s.accountIds)),
      currencies: sortedUnion(series.map((s) => s.currencies)),
      assetClasses: sortedUnion(series.map((s) => s.assetClasses)),
    };
    const plan = { ...first, id: `${RETAIL_BOND_PLAN_PREFIX}${type}`, ticker: type, name: planName(first.name, first.ticker ?? '', type) } as I;
    for (const [key, value] of Object.entries(unions)) if (value !== undefined) (plan as Record<string, unknown>)[key] = value;
    planInstruments.push(plan);
  }
  // Series leave the list, and so does an older entry of a plan instrument that is built again here.
  const keptOthers = instruments.filter((instrument) => !planIdOf.has(instrument.id) && !planInstruments.some((plan) => plan.id === instrument.id));

  return {
    structure: merged,
    holdings: holdings.map((holding) => {
      const planId = holding.instrumentId ? planIdOf.get(holding.instrumentId) : undefined;
      return planId ? { ...holding, instrumentId: planId } : holding;
    }),
    instruments: [...keptOthers, ...planInstruments].sort((a, b) => compareText(String(a.ticker ?? ''), String(b.ticker ?? ''))),
  };
}
