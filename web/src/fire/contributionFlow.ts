// The annual contribution flow of a plan: the contribution phases from the
// projection's start month through the latest phase end, routed year by year
// into the accounts, with each account's limit and its year-end balance.

import { plannedContributions, validPhases } from './engine/projection';
import { routeContributions } from './engine/routing';
import type { FireLimitQuality, FireProjectionInput, FireProjectionRow } from './engine/types';
import { requireStartMonth } from './engine/util';

/** The longest stretch the overview routes. */
export const FLOW_MAX_MONTHS = 600;

export type FlowLimitKind = 'NO_LIMIT' | 'STATUTORY' | 'PAYROLL_TARGET' | 'CONFIGURED_TARGET' | 'SURPLUS';

export interface FlowAccount {
  accountId: string;
  accountType: string;
  kind: FlowLimitKind;
  limit: number | null;
  used: number;
  remaining: number | null;
  /** The account's balance at the end of the year in the plan projection, when the projection reaches it. */
  yearEndBalance: number | null;
  quality: FireLimitQuality;
}

export interface FlowYear {
  year: number;
  planned: number;
  unassigned: number;
  accounts: FlowAccount[];
}

/** The routed years, or null when the plan has no contribution phase. */
export function contributionFlow(input: FireProjectionInput, rows: readonly FireProjectionRow[]): FlowYear[] | null {
  const phases = validPhases(input);
  if (phases.length === 0) return null;
  const startMonth = requireStartMonth(input.startDate);
  const lastEnd = Math.max(...phases.map((p) => p.to));
  const n = Math.min(FLOW_MAX_MONTHS, lastEnd - startMonth + 1);
  if (n <= 0) return [];
  const planned = plannedContributions({ ...input, months: n }, startMonth, n);
  const routed = routeContributions({
    startDate: input.startDate,
    plannedMonthlyContributionsToday: planned,
    annualInflationPercent: input.annualInflationPercent,
    settings: input.contributionRouting,
    limitRules: input.contributionLimitRules,
    yearToDateContributions: input.yearToDateContributions,
  });
  const standard = new Set(input.contributionRouting?.enabled ? input.contributionRouting.standardAccountIds ?? [] : []);
  const types = new Map((input.initialAccountBalances ?? []).map((a) => [a.accountId, a.accountType]));
  const yearEnd = new Map<number, FireProjectionRow>();
  for (const row of rows) yearEnd.set(Number(row.date.slice(0, 4)), row);
  return routed.years.map((year) => {
    const row = yearEnd.get(year.year);
    const complete = row !== undefined && row.date.slice(5, 7) === '12';
    return {
      year: year.year,
      planned: year.plannedContribution,
      unassigned: year.unallocatedContribution,
      accounts: year.accountLimits.map((limit) => {
        const balance = complete ? row.accountBalances.find((a) => a.accountId === limit.accountId) : undefined;
        return {
          accountId: limit.accountId,
          accountType: limit.accountType === 'OTHER' ? types.get(limit.accountId) ?? 'OTHER' : limit.accountType,
          kind: limit.limitKind === 'NO_LIMIT' && standard.has(limit.accountId) ? 'SURPLUS' : limit.limitKind,
          limit: limit.limit,
          used: limit.used,
          remaining: limit.remaining,
          yearEndBalance: balance ? balance.value : null,
          quality: limit.quality,
        };
      }),
    };
  });
}
