// Editing a FIRE plan: the number fields' bounds, steps and precision, typed
// text and its commit, the checks that block saving, and the body of the save.

import type { WorkingFirePlan } from './engine/planInputs';
import { monthIndexOf } from './engine/util';

// ---------------------------------------------------------------- number fields

export interface SpinField { min: number; max: number; step: number; largeStep: number; precision: number }

const field = (min: number, max: number, step: number, largeStep: number, precision: number): SpinField => ({ min, max, step, largeStep, precision });

/**
 * The number fields of the plan editor. A field stepped by 0.5 or 0.1 keeps
 * one decimal, so that a step set with − and + (or a rate such as 1.5 %)
 * survives the commit.
 */
export const SPIN_FIELDS = {
  annualReturn: field(-50, 100, 0.1, 1, 1),
  annualInflation: field(-10, 100, 0.1, 1, 1),
  withdrawalRate: field(0.1, 20, 0.1, 1, 1),
  guardrailThreshold: field(0.1, 20, 0.1, 1, 1),
  guardrailAdjustment: field(0, 100, 1, 5, 0),
  monthlyAmount: field(0, Number.MAX_SAFE_INTEGER, 100, 1000, 0),
  routingAnnualAmount: field(0, Number.MAX_SAFE_INTEGER, 1000, 10000, 0),
  routingIncome: field(0, Number.MAX_SAFE_INTEGER, 500, 5000, 0),
  routingIncomePercent: field(0, 100, 0.5, 5, 1),
  ppkPercent: field(0, 4, 0.5, 1, 1),
  ppkStateSubsidy: field(0, Number.MAX_SAFE_INTEGER, 40, 240, 0),
  surplusShare: field(0, 100, 1, 5, 2),
  ikzeEarlyTaxRate: field(0, 60, 1, 5, 0),
} as const satisfies Record<string, SpinField>;

export type SpinFieldName = keyof typeof SPIN_FIELDS;

/** Typed text as a number: optional minus, digits, one decimal point or comma; blanks ignored. Null while incomplete. */
export function parseSpinText(text: string): number | null {
  const clean = text.replace(/[\s\u00a0\u202f]/g, '').replace(',', '.');
  if (!/^-?(\d+\.?\d*|\.\d+)$/.test(clean)) return null;
  const value = Number(clean);
  return Number.isFinite(value) ? value : null;
}

/** Whether typed text may stand in the field while typing (a partial number). */
export function isSpinTyping(text: string): boolean {
  return /^-?\d*[.,]?\d*$/.test(text.replace(/[\s\u00a0\u202f]/g, ''));
}

function roundTo(value: number, precision: number): number {
  const factor = 10 ** precision;
  return Math.round((value + Math.sign(value) * Number.EPSILON * Math.abs(value)) * factor) / factor;
}

/** The committed value: clamped to the bounds and rounded to the field's precision. */
export function commitSpinValue(value: number, spin: SpinField): number {
  if (!Number.isFinite(value)) return spin.min;
  return roundTo(Math.min(spin.max, Math.max(spin.min, value)), spin.precision);
}

/** One step up (+1) or down (−1), the large step with Shift, committed. */
export function stepSpinValue(value: number, spin: SpinField, direction: 1 | -1, large = false): number {
  const base = Number.isFinite(value) ? value : spin.min;
  return commitSpinValue(roundTo(base + direction * (large ? spin.largeStep : spin.step), 6), spin);
}

// ---------------------------------------------------------------- validation

export type FirePlanProblem =
  | 'phaseOrder' | 'phaseOverlap' | 'phaseTooLong'
  | 'householdMissingPerson' | 'householdNoneSelected' | 'householdNoPeople'
  | 'routingCurrency' | 'routingShares' | 'routingOwner';

export const MAX_PHASE_MONTHS = 600;

export interface FirePlanCheckContext {
  /** The workspace's people. */
  personIds: readonly string[];
  /** Check the household (editors outside shared views). */
  checkHousehold: boolean;
  currency: string;
  /** Owner person of each account (null without one). */
  accountOwners: Readonly<Record<string, string | null | undefined>>;
}

/** Whole months a phase lasts, its first and last month included. */
export function phaseMonths(phase: { fromMonth: string; toMonth: string }): number | null {
  const from = monthIndexOf(phase.fromMonth);
  const to = monthIndexOf(phase.toMonth);
  return from === null || to === null ? null : to - from + 1;
}

/** The first problem that blocks saving the draft, or null. */
export function firePlanProblem(draft: WorkingFirePlan, context: FirePlanCheckContext): FirePlanProblem | null {
  const phases = draft.contributionPhases ?? [];
  for (const phase of phases) {
    const months = phaseMonths(phase);
    if (months !== null && months < 1) return 'phaseOrder';
  }
  const sorted = [...phases].filter((p) => phaseMonths(p) !== null).sort((a, b) => a.fromMonth.localeCompare(b.fromMonth));
  for (let i = 1; i < sorted.length; i++) {
    if ((monthIndexOf(sorted[i].fromMonth) as number) <= (monthIndexOf(sorted[i - 1].toMonth) as number)) return 'phaseOverlap';
  }
  if (phases.some((p) => (phaseMonths(p) ?? 0) > MAX_PHASE_MONTHS)) return 'phaseTooLong';

  if (context.checkHousehold) {
    const people = new Set(context.personIds);
    if (draft.householdPersonIds.some((id) => !people.has(id))) return 'householdMissingPerson';
    if (people.size === 0) return 'householdNoPeople';
    if (draft.householdPersonIds.length === 0) return 'householdNoneSelected';
  }

  const routing = draft.contributionRoutingSettings;
  if (routing?.enabled) {
    const wrapped = new Set(['IKE', 'IKZE', 'PPK', 'OIPE']);
    if (context.currency !== 'PLN' && routing.entries.some((e) => e.enabled && wrapped.has(e.accountType))) return 'routingCurrency';
    const shares = routing.standardAccountAllocations ?? [];
    if (shares.length > 0) {
      const selected = new Set(routing.standardAccountIds);
      const covered = new Set(shares.filter((s) => s.weight > 0).map((s) => s.accountId));
      const total = shares.reduce((sum, s) => sum + (Number.isFinite(s.weight) ? s.weight : 0), 0);
      const exact = covered.size === selected.size && [...selected].every((id) => covered.has(id)) && shares.every((s) => selected.has(s.accountId));
      if (!exact || Math.abs(total - 100) > 0.01) return 'routingShares';
    }
    if (routing.entries.some((e) => e.enabled && e.mode === 'STATUTORY_LIMIT' && !context.accountOwners[e.accountId])) return 'routingOwner';
  }
  return null;
}

// ---------------------------------------------------------------- save

const text = (value: unknown): string => {
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : '0';
  if (typeof value === 'string' && value.trim() !== '' && Number.isFinite(Number(value.trim().replace(',', '.')))) return value.trim().replace(',', '.');
  return '0';
};

/** The body of PUT "/fire-plan": the whole plan, numbers as decimal texts. */
export function firePlanSaveBody(draft: WorkingFirePlan): Record<string, unknown> {
  const strategy = draft.withdrawalStrategySettings;
  const routing = draft.contributionRoutingSettings;
  const sources = draft.withdrawalSourceSettings;
  return {
    expectedAnnualReturn: text(draft.expectedAnnualReturn),
    annualInflation: text(draft.annualInflation),
    safeWithdrawalRate: text(draft.safeWithdrawalRate),
    desiredMonthlySpending: text(draft.desiredMonthlySpending),
    desiredMonthlySpendingBaseDate: draft.desiredMonthlySpendingBaseDate,
    valueDisplayMode: draft.valueDisplayMode,
    projectionEndMonth: draft.projectionEndMonth,
    householdSize: draft.householdSize,
    householdPersonIds: draft.householdPersonIds,
    includePropertyIncome: draft.includePropertyIncome,
    retirementIncomeSettings: {
      enabled: draft.retirementIncomeSettings.enabled,
      members: draft.retirementIncomeSettings.members.filter((m) => monthIndexOf(m.startMonth) !== null).map((m) => ({
        personId: m.personId, name: m.name, startMonth: m.startMonth, initialMonthlyAmount: text(m.initialMonthlyAmount),
      })),
    },
    additionalIncomeSettings: {
      sources: draft.additionalIncomeSettings.sources.map((s) => ({
        id: s.id, name: s.name, startMonth: s.startMonth, endMonth: s.endMonth || null, monthlyAmount: text(s.monthlyAmount),
      })),
    },
    withdrawalStrategySettings: {
      strategy: strategy.strategy,
      guardrailLowerRatePercent: text(strategy.guardrailLowerRatePercent),
      guardrailUpperRatePercent: text(strategy.guardrailUpperRatePercent),
      guardrailAdjustmentPercent: text(strategy.guardrailAdjustmentPercent),
      monthlyTargetMode: strategy.monthlyTargetMode,
    },
    contributionRoutingSettings: {
      enabled: routing.enabled,
      standardAccountIds: routing.standardAccountIds,
      standardAccountAllocations: routing.standardAccountAllocations.map((a) => ({ accountId: a.accountId, weight: text(a.weight) })),
      entries: routing.entries.map((e) => ({
        accountId: e.accountId,
        enabled: e.enabled,
        mode: e.mode,
        annualAmountToday: text(e.annualAmountToday),
        grossMonthlyIncomeToday: text(e.grossMonthlyIncomeToday),
        incomePercent: text(e.incomePercent),
        ikzeBusinessLimit: e.ikzeBusinessLimit,
        ppkEmployeePercent: text(e.ppkEmployeePercent),
        ppkEmployerPercent: text(e.ppkEmployerPercent),
        ppkAnnualStateSubsidyToday: text(e.ppkAnnualStateSubsidyToday),
      })),
    },
    withdrawalSourceSettings: {
      mode: sources.mode,
      allowEarlyWithdrawals: sources.allowEarlyWithdrawals,
      estimatedIkzeEarlyTaxRatePercent: text(sources.estimatedIkzeEarlyTaxRatePercent),
      ppkPreferredPayoutMode: sources.ppkPreferredPayoutMode,
      entries: sources.entries.map((e) => ({
        accountId: e.accountId,
        enabled: e.enabled,
        monthlyLimit: text(e.monthlyLimit),
        blockBeforePreferredAccess: e.blockBeforePreferredAccess,
        lotDisposalMethod: e.lotDisposalMethod,
      })),
    },
    contributionPhases: draft.contributionPhases.map((p) => ({ fromMonth: p.fromMonth, toMonth: p.toMonth, monthlyAmount: text(p.monthlyAmount) })),
  };
}
