// The shopping list: how to spend a budget in one account so that a scope
// moves towards its targets. Two allocation algorithms: the group gap filler
// and, when an instrument feeds several groups, the split optimiser.

import { AllocationError } from './errors.ts';
import { apportionUnits, roundTo, toNumber } from './percents.ts';
import { amountNumber, type AllocationHolding, type ScopeAnalysis } from './scopes.ts';
import { GLOBAL_SCOPE_ID, instrumentExposures, type AllocationStructureInput, type Exposure } from './structure.ts';

/** A group taking part in a purchase: its current value and its target (any non-negative weight). */
export interface GapEntry {
  groupId: string;
  currentValue: number;
  target: number;
}

/** An instrument that may be bought for a group, with its share of the group's budget. */
export interface PurchaseCandidate {
  groupId: string;
  instrumentId: string;
  share: number;
  unitPrice: number | null;
  /** Where the instrument's value goes (the split optimiser reads it). */
  exposures?: readonly Exposure[];
}

export interface PurchaseAllocation {
  groupId: string;
  instrumentId: string;
  amount: number;
  quantity: number | null;
  estimatedCost: number | null;
  unitPrice: number | null;
}

export interface PurchaseSplit {
  allocations: PurchaseAllocation[];
  unallocatedAmount: number;
  cashAfterPurchases: number;
  blockedGroupIds: string[];
}

const NO_GAP = 1e-9;
const STEP_SLACK = 1e-8;

function positive(value: number | null | undefined): value is number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0;
}

/** Units bought for an amount: cut down to 8 decimals when fractional, else whole units; null without a price. */
function quantityFor(amount: number, price: number | null, fractional: boolean): number | null {
  if (!positive(price)) return null;
  if (fractional) return Math.floor((amount / price) * 1e8 + 1e-6) / 1e8;
  return Math.floor((amount + STEP_SLACK) / price);
}

function wholeSteps(budget: number, step: number): number {
  return positive(budget) && positive(step) ? Math.floor(budget / step + STEP_SLACK) : 0;
}

function candidatesOf(candidates: readonly PurchaseCandidate[], groupId: string): PurchaseCandidate[] {
  return candidates.filter((candidate) => candidate.groupId === groupId && positive(candidate.share));
}

/** Allocations of a number of steps per group over each group's candidates, merged per instrument. */
function allocateSteps(
  perGroup: readonly { groupId: string; steps: number; candidates: readonly PurchaseCandidate[] }[],
  step: number,
  fractional: boolean,
): PurchaseAllocation[] {
  const allocations: PurchaseAllocation[] = [];
  const stepsByInstrument = new Map<string, number>();
  for (const { steps, candidates } of perGroup) {
    const split = apportionUnits(steps, candidates.map((candidate) => candidate.share));
    candidates.forEach((candidate, index) => {
      if (split[index] <= 0) return;
      const known = stepsByInstrument.get(candidate.instrumentId);
      stepsByInstrument.set(candidate.instrumentId, (known ?? 0) + split[index]);
      if (known === undefined) {
        allocations.push({ groupId: candidate.groupId, instrumentId: candidate.instrumentId, amount: 0, quantity: null, estimatedCost: null, unitPrice: candidate.unitPrice });
      }
    });
  }
  for (const allocation of allocations) {
    allocation.amount = (stepsByInstrument.get(allocation.instrumentId) ?? 0) * step;
    allocation.quantity = quantityFor(allocation.amount, allocation.unitPrice, fractional);
    allocation.estimatedCost = allocation.quantity === null || allocation.unitPrice === null ? null : allocation.quantity * allocation.unitPrice;
  }
  return allocations;
}

function finish(budget: number, allocations: PurchaseAllocation[], blockedGroupIds: string[]): PurchaseSplit {
  const spent = allocations.reduce((sum, allocation) => sum + allocation.amount, 0);
  const costs = allocations.reduce((sum, allocation) => sum + (allocation.estimatedCost ?? allocation.amount), 0);
  return { allocations, unallocatedAmount: budget - spent, cashAfterPurchases: Math.max(0, budget - costs), blockedGroupIds };
}

/**
 * Spends the budget on the groups furthest below their targets. Groups already
 * at or above target drop out and the rest are measured again against the
 * budget plus their own values; the budget's whole steps then go to the groups
 * by their gaps and within each group to its candidates by their shares.
 */
export function fillGroupGaps(
  entries: readonly GapEntry[],
  budget: number,
  candidates: readonly PurchaseCandidate[],
  fractional: boolean,
  step: number,
): PurchaseSplit {
  const targeted = entries.filter((entry) => positive(entry.target));
  const blockedGroupIds = targeted.filter((entry) => candidatesOf(candidates, entry.groupId).length === 0).map((entry) => entry.groupId);
  let remaining = targeted.filter((entry) => candidatesOf(candidates, entry.groupId).length > 0);
  let gaps: number[] = [];
  while (remaining.length > 0) {
    const total = budget + remaining.reduce((sum, entry) => sum + entry.currentValue, 0);
    const targets = remaining.reduce((sum, entry) => sum + entry.target, 0);
    gaps = remaining.map((entry) => Math.max(0, (total * entry.target) / targets - entry.currentValue));
    const kept = remaining.filter((_entry, index) => gaps[index] > NO_GAP);
    if (kept.length === remaining.length) break;
    remaining = kept;
    gaps = [];
  }
  const groupSteps = apportionUnits(wholeSteps(budget, step), gaps);
  const perGroup = remaining.map((entry, index) => ({ groupId: entry.groupId, steps: groupSteps[index], candidates: candidatesOf(candidates, entry.groupId) }));
  return finish(budget, allocateSteps(perGroup, step, fractional), blockedGroupIds);
}

interface Basket {
  groupId: string;
  candidates: PurchaseCandidate[];
  exposure: Map<string, number>;
}

const MAX_OPTIMISER_STEPS = 20_000;
const REGULARISATION = 1e-12;
const MIN_SHARE = 1e-14;
const GRADIENT_TOLERANCE = 1e-11;

/**
 * For purchases that feed several groups (split instruments): each group with a
 * target buys a basket of its candidates, and the budget is shared between the
 * baskets so that the resulting weights of all the groups the baskets reach come
 * as close as possible to their targets (least squares, starting from the gap
 * filler's split).
 */
export function optimizeSplitPurchases(
  entries: readonly GapEntry[],
  budget: number,
  candidates: readonly PurchaseCandidate[],
  fractional: boolean,
  step: number,
): PurchaseSplit {
  const targeted = entries.filter((entry) => positive(entry.target));
  const baskets: Basket[] = [];
  for (const entry of targeted) {
    const members = candidatesOf(candidates, entry.groupId);
    if (members.length === 0) continue;
    const shares = members.reduce((sum, candidate) => sum + candidate.share, 0);
    const exposure = new Map<string, number>();
    for (const candidate of members) {
      for (const { groupId, percent } of candidate.exposures ?? [{ groupId: candidate.groupId, percent: 100 }]) {
        exposure.set(groupId, (exposure.get(groupId) ?? 0) + (candidate.share / shares) * (percent / 100));
      }
    }
    baskets.push({ groupId: entry.groupId, candidates: members, exposure });
  }
  // Every group a basket reaches counts, a group without a target too: value leaking into it is a deviation.
  const reached = (entry: GapEntry) => baskets.some((basket) => (basket.exposure.get(entry.groupId) ?? 0) > 0);
  const relevant = entries.filter(reached);
  const targetSum = relevant.reduce((sum, entry) => sum + Math.max(0, entry.target), 0);
  if (relevant.length === 0 || !positive(targetSum) || !positive(budget)) return fillGroupGaps(entries, budget, candidates, fractional, step);

  const currentSum = relevant.reduce((sum, entry) => sum + entry.currentValue, 0);
  const deviation = baskets.map((basket) => {
    const total = [...basket.exposure.values()].reduce((sum, value) => sum + value, 0);
    return relevant.map((entry) => (basket.exposure.get(entry.groupId) ?? 0) - (Math.max(0, entry.target) / targetSum) * total);
  });
  const residual0 = relevant.map((entry) => (entry.currentValue - (Math.max(0, entry.target) / targetSum) * currentSum) / budget);

  const start = fillGroupGaps(entries, budget, candidates, fractional, step);
  const spentByGroup = baskets.map((basket) =>
    start.allocations.filter((allocation) => allocation.groupId === basket.groupId).reduce((sum, allocation) => sum + allocation.amount, 0),
  );
  const spent = spentByGroup.reduce((sum, value) => sum + value, 0);
  const origin = spent > 0 ? spentByGroup.map((value) => value / spent) : baskets.map(() => 1 / baskets.length);
  const shares = [...origin];
  const residual = residual0.map((value, g) => value + baskets.reduce((sum, _basket, b) => sum + deviation[b][g] * shares[b], 0));

  for (let iteration = 0; iteration < MAX_OPTIMISER_STEPS; iteration += 1) {
    const gradient = baskets.map((_basket, b) =>
      2 * deviation[b].reduce((sum, d, g) => sum + d * residual[g], 0) + 2 * REGULARISATION * (shares[b] - origin[b]),
    );
    let from = -1;
    let to = 0;
    gradient.forEach((value, b) => {
      if (shares[b] > MIN_SHARE && (from < 0 || value > gradient[from])) from = b;
      if (value < gradient[to]) to = b;
    });
    if (from < 0 || from === to || gradient[from] - gradient[to] < GRADIENT_TOLERANCE) break;
    const curvature =
      2 * deviation[to].reduce((sum, d, g) => sum + (d - deviation[from][g]) ** 2, 0) + 4 * REGULARISATION;
    if (!(curvature > 0)) break;
    const move = Math.min(shares[from], (gradient[from] - gradient[to]) / curvature);
    shares[from] -= move;
    shares[to] += move;
    residual.forEach((_value, g) => {
      residual[g] += move * (deviation[to][g] - deviation[from][g]);
    });
  }

  const basketSteps = apportionUnits(wholeSteps(budget, step), shares);
  const perGroup = baskets.map((basket, index) => ({ groupId: basket.groupId, steps: basketSteps[index], candidates: basket.candidates }));
  const blockedGroupIds = targeted.filter((entry) => !reached(entry)).map((entry) => entry.groupId);
  return finish(budget, allocateSteps(perGroup, step, fractional), blockedGroupIds);
}

export interface PurchaseAccountOption {
  id: string;
  name?: string;
  supportedCurrencies?: readonly string[] | null;
  fractionalSharesEnabled?: boolean | null;
  currencyConversionEnabled?: boolean | null;
}

export interface PurchaseInstrumentOption {
  id: string;
  ticker?: string | null;
  name?: string | null;
  currency: string;
}

export interface PlanPurchasesContext {
  scopeAnalysis: readonly ScopeAnalysis[];
  options: { accounts: readonly PurchaseAccountOption[]; instruments: readonly PurchaseInstrumentOption[] };
  incompleteAccountIds: readonly string[];
  holdings: readonly AllocationHolding[];
  baseCurrency: string;
  structure: AllocationStructureInput;
}

export interface PlanPurchasesRequest {
  scopeId: string;
  accountId: string;
  currency: string;
  amount: number | string;
  allowCurrencyConversion?: boolean | null;
  fractionalShares?: boolean | null;
  instrumentIds?: readonly string[] | null;
}

export interface PlannedExposure {
  groupId: string;
  percent: number;
  resultingValueBase: number;
  resultingPercent: number;
}

export interface PlannedPurchase {
  groupId: string;
  instrumentId: string;
  /** In the budget currency, 2 decimals. */
  amount: number;
  amountBase: number;
  quantity: number | null;
  /** In the budget currency, 2 decimals; null without a price. */
  estimatedCost: number | null;
  estimatedCostBase: number | null;
  unitPriceBase: number | null;
  resultingValueBase: number;
  resultingPercent: number;
  exposures: PlannedExposure[];
  unassignedPercent: number;
}

export interface PurchasePlan {
  scopeId: string;
  accountId: string;
  currency: string;
  fractionalShares: boolean;
  currencyConversion: boolean;
  rateToBase: number;
  budget: number;
  budgetBase: number;
  availableCash: number;
  requiredDeposit: number;
  requiredDepositBase: number;
  planningValueBase: number;
  resultingTotalValueBase: number;
  allocations: PlannedPurchase[];
  unallocatedAmount: number;
  cashAfterPurchases: number;
  blockedGroupIds: string[];
}

const MESSAGES = {
  ALLOCATION_SCOPE_NOT_CONFIGURED: 'Configure the selected scope first.',
  ALLOCATION_ACCOUNT_OUTSIDE_SCOPE: 'The account must belong to the selected scope.',
  ALLOCATION_INCOMPLETE_VALUATION: 'Complete missing valuations before calculating purchases.',
  ALLOCATION_CASH_BUDGET_INVALID: 'The purchase budget must be a finite positive amount.',
  ALLOCATION_SHOPPING_CURRENCY_INVALID: 'Choose a currency supported by the purchase account.',
  ALLOCATION_SHOPPING_FX_UNAVAILABLE: 'A known exchange rate is required for the budget currency.',
  ALLOCATION_SHOPPING_INSTRUMENT_INVALID: 'Select active purchase instruments in the cash currency or enable currency conversion.',
} as const;

function refuse(code: keyof typeof MESSAGES): never {
  throw new AllocationError(code, MESSAGES[code]);
}

/** The rate from the budget currency to the base currency, from what the holdings reveal. */
function rateToBase(context: PlanPurchasesContext, currency: string, cash: number, cashBase: number): number {
  if (currency === context.baseCurrency) return 1;
  if (cash > 0 && cashBase / cash > 0) return cashBase / cash;
  const withRate = context.holdings.find((holding) => holding.currency === currency && positive(amountNumber(holding.fxRateToBase)));
  if (withRate) return amountNumber(withRate.fxRateToBase);
  for (const holding of context.holdings) {
    if (holding.kind !== 'CASH' || holding.currency !== currency) continue;
    const amount = amountNumber(holding.cashAmount);
    if (amount !== 0) {
      const rate = amountNumber(holding.currentValueBase) / amount;
      if (rate > 0) return rate;
    }
  }
  return refuse('ALLOCATION_SHOPPING_FX_UNAVAILABLE');
}

interface BuyingEntry {
  groupId: string;
  instrumentId: string;
  percent: number;
}

/** Each group's buying list: its purchases with exposure to it, in existing-holdings-only mode only those the account holds. */
function buyingLists(context: PlanPurchasesContext, accountId: string, existingOnly: boolean): Map<string, BuyingEntry[]> {
  const held = new Map<string, number>();
  for (const holding of context.holdings) {
    if (holding.accountId !== accountId || holding.kind === 'CASH' || !holding.instrumentId) continue;
    held.set(holding.instrumentId, (held.get(holding.instrumentId) ?? 0) + amountNumber(holding.currentValueBase));
  }
  const lists = new Map<string, BuyingEntry[]>();
  for (const group of context.structure.groups) {
    let list = (group.purchases ?? [])
      .filter((purchase) => instrumentExposures(context.structure, purchase.instrumentId).some((exposure) => exposure.groupId === group.id))
      .map((purchase) => ({ groupId: group.id, instrumentId: purchase.instrumentId, percent: amountNumber(purchase.percent) }));
    if (existingOnly) {
      list = list.filter((entry) => (held.get(entry.instrumentId) ?? 0) > 0);
      const total = list.reduce((sum, entry) => sum + entry.percent, 0);
      list = total > 0 ? list.map((entry) => ({ ...entry, percent: (entry.percent / total) * 100 })) : [];
    }
    if (list.length > 0) lists.set(group.id, list);
  }
  return lists;
}

/**
 * The shopping list for a budget in one account: checks the scope, account,
 * valuations, budget, currency and requested instruments, then spends the
 * budget with the gap filler or, when a candidate is a split instrument, the
 * split optimiser, and reports each purchase with the group weights after it.
 */
export function planPurchases(context: PlanPurchasesContext, request: PlanPurchasesRequest): PurchasePlan {
  const scope = context.structure.scopes.find((s) => s.id === request.scopeId);
  const analysis = context.scopeAnalysis.find((a) => a.scopeId === request.scopeId);
  if (!scope || !analysis || scope.targets.length === 0) refuse('ALLOCATION_SCOPE_NOT_CONFIGURED');
  const account = context.options.accounts.find((a) => a.id === request.accountId);
  if (!account || (scope.accountIds.length > 0 && !scope.accountIds.includes(account.id))) refuse('ALLOCATION_ACCOUNT_OUTSIDE_SCOPE');
  const incomplete = scope.accountIds.length === 0 || scope.id === GLOBAL_SCOPE_ID
    ? context.incompleteAccountIds.length > 0
    : scope.accountIds.some((id) => context.incompleteAccountIds.includes(id));
  if (incomplete) refuse('ALLOCATION_INCOMPLETE_VALUATION');

  const currency = request.currency;
  const cashHoldings = context.holdings.filter((h) => h.accountId === account.id && h.kind === 'CASH' && h.currency === currency);
  const availableCash = cashHoldings.reduce((sum, h) => sum + amountNumber(h.cashAmount), 0);
  const availableCashBase = cashHoldings.reduce((sum, h) => sum + amountNumber(h.currentValueBase), 0);
  const budget = toNumber(request.amount);
  if (!Number.isFinite(budget) || budget <= 0) refuse('ALLOCATION_CASH_BUDGET_INVALID');
  const conversion = request.allowCurrencyConversion ?? account.currencyConversionEnabled ?? false;
  const accountCurrencies = new Set([
    ...(account.supportedCurrencies ?? []),
    ...context.holdings.filter((h) => h.accountId === account.id && h.kind === 'CASH' && h.currency).map((h) => h.currency as string),
  ]);
  if (typeof currency !== 'string' || !accountCurrencies.has(currency)) refuse('ALLOCATION_SHOPPING_CURRENCY_INVALID');
  const rate = rateToBase(context, currency, availableCash, availableCashBase);

  const requiredDeposit = Math.max(0, budget - availableCash);
  const existingOnly = !(context.structure.includeNewInstrumentsAccountIds ?? []).includes(account.id);
  const lists = buyingLists(context, account.id, existingOnly);
  const instruments = new Map(context.options.instruments.map((instrument) => [instrument.id, instrument]));
  const inCurrency = (instrumentId: string) => {
    const instrument = instruments.get(instrumentId);
    return instrument !== undefined && (conversion || instrument.currency === currency);
  };
  const requested = request.instrumentIds ? new Set(request.instrumentIds) : null;
  if (requested) {
    const listed = new Set([...lists.values()].flat().map((entry) => entry.instrumentId));
    for (const id of requested) if (!listed.has(id) || !inCurrency(id)) refuse('ALLOCATION_SHOPPING_INSTRUMENT_INVALID');
  }
  const unitPrice = (instrumentId: string): number | null => {
    const holding = context.holdings.find((h) => h.instrumentId === instrumentId && positive(amountNumber(h.unitPriceBase)));
    return holding ? amountNumber(holding.unitPriceBase) : null;
  };
  const candidates: PurchaseCandidate[] = [...lists.values()]
    .flat()
    .filter((entry) => inCurrency(entry.instrumentId) && (!requested || requested.has(entry.instrumentId)))
    .map((entry) => ({
      groupId: entry.groupId,
      instrumentId: entry.instrumentId,
      share: entry.percent,
      unitPrice: unitPrice(entry.instrumentId),
      exposures: instrumentExposures(context.structure, entry.instrumentId),
    }));

  const budgetBase = budget * rate;
  const step = 0.01 * rate;
  const fractional = request.fractionalShares ?? account.fractionalSharesEnabled ?? false;
  const planningTotal = analysis.totalValueBase + budgetBase;
  const targets = new Map(scope.targets.map((target) => [target.groupId, amountNumber(target.targetPercent)]));
  const entries: GapEntry[] = analysis.groups
    .filter((group) => !existingOnly || lists.has(group.groupId))
    .map((group) => ({ groupId: group.groupId, currentValue: group.currentValueBase, target: (planningTotal * (targets.get(group.groupId) ?? 0)) / 100 }));
  const splitInstruments = new Set((context.structure.splits ?? []).map((split) => split.instrumentId));
  const useOptimiser = candidates.some((candidate) => splitInstruments.has(candidate.instrumentId));
  const result = useOptimiser
    ? optimizeSplitPurchases(entries, budgetBase, candidates, fractional, step)
    : fillGroupGaps(entries, budgetBase, candidates, fractional, step);

  const gains = new Map<string, number>();
  let exposedBudget = 0;
  for (const allocation of result.allocations) {
    const spent = allocation.estimatedCost ?? allocation.amount;
    for (const exposure of instrumentExposures(context.structure, allocation.instrumentId)) {
      gains.set(exposure.groupId, (gains.get(exposure.groupId) ?? 0) + (spent * exposure.percent) / 100);
      exposedBudget += (allocation.amount * exposure.percent) / 100;
    }
  }
  const newTotal = analysis.totalValueBase + [...gains.values()].reduce((sum, value) => sum + value, 0);
  const current = new Map(analysis.groups.map((group) => [group.groupId, group.currentValueBase]));
  const resulting = (groupId: string) => {
    const value = (current.get(groupId) ?? 0) + (gains.get(groupId) ?? 0);
    return { value, percent: newTotal > 0 ? (value / newTotal) * 100 : 0 };
  };
  const inBudgetCurrency = (base: number) => roundTo(base / rate, 2);

  return {
    scopeId: scope.id,
    accountId: account.id,
    currency,
    fractionalShares: fractional,
    currencyConversion: conversion,
    rateToBase: rate,
    budget: roundTo(budget, 2),
    budgetBase: roundTo(budgetBase, 2),
    availableCash: roundTo(availableCash, 2),
    requiredDeposit: roundTo(requiredDeposit, 2),
    requiredDepositBase: roundTo(requiredDeposit * rate, 2),
    planningValueBase: useOptimiser ? analysis.totalValueBase + exposedBudget : planningTotal,
    resultingTotalValueBase: newTotal,
    allocations: result.allocations.map((allocation) => {
      const exposures = instrumentExposures(context.structure, allocation.instrumentId);
      const own = resulting(allocation.groupId);
      return {
        groupId: allocation.groupId,
        instrumentId: allocation.instrumentId,
        amount: inBudgetCurrency(allocation.amount),
        amountBase: allocation.amount,
        quantity: allocation.quantity,
        estimatedCost: allocation.estimatedCost === null ? null : inBudgetCurrency(allocation.estimatedCost),
        estimatedCostBase: allocation.estimatedCost,
        unitPriceBase: allocation.unitPrice,
        resultingValueBase: own.value,
        resultingPercent: own.percent,
        exposures: exposures.map((exposure) => {
          const after = resulting(exposure.groupId);
          return { groupId: exposure.groupId, percent: exposure.percent, resultingValueBase: after.value, resultingPercent: after.percent };
        }),
        unassignedPercent: Math.max(0, 100 - exposures.reduce((sum, exposure) => sum + exposure.percent, 0)),
      };
    }),
    unallocatedAmount: inBudgetCurrency(result.unallocatedAmount),
    cashAfterPurchases: roundTo(Math.max(0, availableCash + requiredDeposit - budget + result.cashAfterPurchases / rate), 2),
    blockedGroupIds: result.blockedGroupIds,
  };
}
