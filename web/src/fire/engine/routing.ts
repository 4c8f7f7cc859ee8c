// Contribution routing: how each month's planned contribution is split over the
// retirement accounts (yearly statutory limits, own targets, PPK payroll) and the
// standard accounts that take the rest.

import type {
  FireAccountLimit, FireContributionAllocation, FireContributionLimitRule, FireContributionMonth,
  FireContributionRouting, FireContributionSource, FireContributionYear, FireContributionYearAllocation,
  FireLimitQuality, FireRoutingEntry,
} from './types';
import { clamp, isFiniteNumber, monthEndDate, requireStartMonth, roundCents } from './util';

export interface RouteContributionsRequest {
  startDate: string;
  plannedMonthlyContributionsToday: readonly number[];
  annualInflationPercent?: number;
  settings?: FireContributionRouting | null;
  limitRules?: readonly FireContributionLimitRule[] | null;
  yearToDateContributions?: Record<string, number> | null;
}

export interface RoutedContributions {
  months: FireContributionMonth[];
  years: FireContributionYear[];
}

interface StatutoryLimit { amount: number; quality: 'PUBLISHED' | 'ESTIMATE' }

const LIMITED_TYPES = new Set(['IKE', 'IKZE', 'OIPE']);

function nonNegative(value: unknown): number {
  return isFiniteNumber(value) && value > 0 ? value : 0;
}

function ownerOf(entry: FireRoutingEntry): string {
  const key = typeof entry.ownerKey === 'string' ? entry.ownerKey.trim().toLocaleLowerCase('pl') : '';
  return key === '' ? entry.accountId : key;
}

function qualityOrder(quality: FireLimitQuality): number {
  return quality === 'ESTIMATE' ? 2 : quality === 'PUBLISHED' ? 1 : 0;
}

function worseLimitQuality(a: FireLimitQuality, b: FireLimitQuality): FireLimitQuality {
  return qualityOrder(b) > qualityOrder(a) ? b : a;
}

/** Statutory yearly limit of an entry's account type, published or estimated from an earlier year. */
export function statutoryLimit(
  rules: readonly FireContributionLimitRule[], accountType: string, business: boolean, year: number, inflationPercent: number,
): StatutoryLimit | null {
  if (!LIMITED_TYPES.has(accountType)) return null;
  const variant = accountType === 'IKZE' && business ? 'BUSINESS' : 'DEFAULT';
  const usable = (rule: FireContributionLimitRule): boolean =>
    Number.isInteger(Number(rule?.year)) && isFiniteNumber(Number(rule?.amount));
  const ofType = rules.filter((rule) => usable(rule) && rule.accountType === accountType && rule.variant === variant)
    .sort((a, b) => Number(a.year) - Number(b.year));
  const exact = ofType.filter((rule) => Number(rule.year) === year);
  if (exact.length > 0) return { amount: Number(exact[exact.length - 1].amount), quality: 'PUBLISHED' };
  let base: FireContributionLimitRule | undefined = ofType.filter((rule) => Number(rule.year) < year).pop();
  if (accountType === 'OIPE' && year >= 2024) {
    const ike = rules.filter((rule) => usable(rule) && rule.accountType === 'IKE' && rule.variant === 'DEFAULT'
      && Number(rule.year) >= 2024 && Number(rule.year) <= year)
      .sort((a, b) => Number(a.year) - Number(b.year)).pop();
    if (ike && (!base || Number(ike.year) > Number(base.year))) base = ike;
  }
  if (!base) return null;
  const growth = 1 + Math.max(-0.99, inflationPercent / 100);
  return { amount: roundCents(Number(base.amount) * Math.pow(growth, year - Number(base.year))), quality: 'ESTIMATE' };
}

function add(map: Map<string, number>, key: string, amount: number): void {
  map.set(key, (map.get(key) ?? 0) + amount);
}

/** Routes the planned contributions month by month. */
export function routeContributions(request: RouteContributionsRequest): RoutedContributions {
  const startMonth = requireStartMonth(request.startDate);
  const startYear = Math.floor(startMonth / 12);
  const inflation = isFiniteNumber(request.annualInflationPercent) ? request.annualInflationPercent : 0;
  const monthlyInflation = Math.pow(1 + inflation / 100, 1 / 12) - 1;
  const planned = Array.isArray(request.plannedMonthlyContributionsToday) ? request.plannedMonthlyContributionsToday : [];
  const settings = request.settings;
  const enabled = settings?.enabled === true;
  const rules = Array.isArray(request.limitRules) ? request.limitRules : [];
  const ytd = request.yearToDateContributions && typeof request.yearToDateContributions === 'object'
    ? request.yearToDateContributions : {};
  const count = planned.length;

  const entries = enabled ? (Array.isArray(settings.entries) ? settings.entries : [])
    .filter((entry) => entry && entry.enabled !== false && typeof entry.accountId === 'string') : [];
  const standardIds = enabled
    ? [...new Set((Array.isArray(settings.standardAccountIds) ? settings.standardAccountIds : [])
      .filter((id) => typeof id === 'string'))]
    : [];
  const weights = new Map<string, number>();
  for (const item of Array.isArray(settings?.standardAccountAllocations) ? settings.standardAccountAllocations : []) {
    if (item && standardIds.includes(item.accountId) && isFiniteNumber(item.weight) && item.weight > 0) {
      weights.set(item.accountId, item.weight);
    }
  }

  const contributed = new Map<string, number>();
  const used = new Map<string, number>();
  const accountKey = (year: number, id: string): string => `${year}:account:${id}`;
  const limitKey = (year: number, entry: FireRoutingEntry): string => `${year}:statutory:${entry.accountType}:${ownerOf(entry)}`;
  if (enabled) {
    for (const entry of entries) {
      const amount = nonNegative(ytd[entry.accountId]);
      add(contributed, accountKey(startYear, entry.accountId), amount);
      if (LIMITED_TYPES.has(entry.accountType)) add(used, limitKey(startYear, entry), amount);
    }
  }

  const limitCache = new Map<string, StatutoryLimit | null>();
  const limitOf = (entry: FireRoutingEntry, year: number): StatutoryLimit | null => {
    const key = `${entry.accountType}:${entry.ikzeBusinessLimit === true}:${year}`;
    if (!limitCache.has(key)) limitCache.set(key, statutoryLimit(rules, entry.accountType, entry.ikzeBusinessLimit === true, year, inflation));
    return limitCache.get(key) ?? null;
  };

  const ppkEmployeePaid = new Set<string>();
  const ppkSubsidyBooked = new Set<string>();
  const months: FireContributionMonth[] = [];

  for (let k = 0; k < count; k++) {
    const monthNumber = startMonth + k;
    const date = monthEndDate(monthNumber);
    const year = Math.floor(monthNumber / 12);
    const y = Math.max(0, isFiniteNumber(planned[k]) ? roundCents(planned[k]) : 0);
    if (!enabled) {
      months.push({
        date, plannedContribution: y, totalContribution: y, employerContribution: 0, stateContribution: 0,
        unallocatedContribution: 0, allocations: [], limitQuality: 'NOT_APPLICABLE',
      });
      continue;
    }
    const incomeFactor = Math.pow(1 + monthlyInflation, k + 1);
    const lastOfYear = monthNumber % 12 === 11 || k === count - 1;
    const allocations: FireContributionAllocation[] = [];
    let plannedSum = 0;
    let employer = 0;
    let state = 0;
    let quality: FireLimitQuality = 'NOT_APPLICABLE';
    let remaining = y;
    const book = (entry: { accountId: string; accountType: string }, amount: number, source: FireContributionSource): void => {
      allocations.push({ accountId: entry.accountId, accountType: entry.accountType, amount, source });
      add(contributed, accountKey(year, entry.accountId), amount);
      if (source === 'PLANNED') plannedSum += amount;
      else if (source === 'EMPLOYER') employer += amount;
      else state += amount;
    };

    for (const entry of entries) {
      if (entry.mode === 'PPK_PAYROLL') {
        const salary = nonNegative(entry.grossMonthlyIncomeToday) * incomeFactor;
        const target = roundCents(salary * clamp(entry.ppkEmployeePercent, 0, 4) / 100);
        const employee = roundCents(Math.min(remaining, target));
        const employerPart = target > 0 ? roundCents(salary * clamp(entry.ppkEmployerPercent, 0, 4) / 100 * employee / target) : 0;
        remaining = roundCents(remaining - employee);
        if (employee > 0) {
          book(entry, employee, 'PLANNED');
          ppkEmployeePaid.add(`${year}:${entry.accountId}`);
        }
        if (employerPart > 0) book(entry, employerPart, 'EMPLOYER');
        const subsidyKey = `${year}:${entry.accountId}`;
        if (lastOfYear && ppkEmployeePaid.has(subsidyKey) && !ppkSubsidyBooked.has(subsidyKey)) {
          ppkSubsidyBooked.add(subsidyKey);
          const subsidy = roundCents(nonNegative(entry.ppkAnnualStateSubsidyToday) * incomeFactor);
          if (subsidy > 0) book(entry, subsidy, 'STATE');
        }
        continue;
      }
      if (remaining <= 0) break;
      const limit = limitOf(entry, year);
      if (limit) quality = worseLimitQuality(quality, limit.quality);
      let cap = Infinity;
      if (entry.mode === 'FIXED_ANNUAL') {
        const annual = roundCents(nonNegative(entry.annualAmountToday) * Math.pow(1 + inflation / 100, Math.max(0, year - startYear)));
        cap = Math.max(0, annual - (contributed.get(accountKey(year, entry.accountId)) ?? 0));
      } else if (entry.mode === 'PERCENT_OF_INCOME') {
        cap = roundCents(nonNegative(entry.grossMonthlyIncomeToday) * clamp(entry.incomePercent, 0, 100) / 100 * incomeFactor);
      } else if (entry.mode === 'STATUTORY_LIMIT' && !limit) {
        continue;
      }
      if (limit) cap = Math.min(cap, limit.amount - (used.get(limitKey(year, entry)) ?? 0));
      if (cap === Infinity) continue;
      const amount = roundCents(Math.min(remaining, cap));
      if (amount > 0) {
        book(entry, amount, 'PLANNED');
        if (limit) add(used, limitKey(year, entry), amount);
        remaining = roundCents(remaining - amount);
      }
    }

    if (remaining > 0 && standardIds.length > 0) {
      let targets = standardIds.map((id) => ({ id, weight: weights.size > 0 ? weights.get(id) ?? 0 : 1 }));
      if (targets.some((t) => t.weight > 0)) targets = targets.filter((t) => t.weight > 0);
      const totalWeight = targets.reduce((sum, t) => sum + t.weight, 0);
      let given = 0;
      targets.forEach((t, i) => {
        const share = i === targets.length - 1 ? roundCents(remaining - given)
          : roundCents(totalWeight > 0 ? remaining * t.weight / totalWeight : remaining / targets.length);
        given += share;
        if (share > 0) book({ accountId: t.id, accountType: 'STANDARD' }, share, 'PLANNED');
      });
      remaining = 0;
    }

    months.push({
      date,
      plannedContribution: y,
      totalContribution: roundCents(plannedSum + employer + state),
      employerContribution: roundCents(employer),
      stateContribution: roundCents(state),
      unallocatedContribution: remaining,
      allocations,
      limitQuality: quality,
    });
  }

  return { months, years: summarizeYears() };

  function summarizeYears(): FireContributionYear[] {
    const byYear = new Map<number, { record: FireContributionYear; allocations: Map<string, FireContributionYearAllocation>; months: number[] }>();
    months.forEach((month, k) => {
      const year = Math.floor((startMonth + k) / 12);
      let item = byYear.get(year);
      if (!item) {
        item = {
          record: {
            year, plannedContribution: 0, totalContribution: 0, employerContribution: 0, stateContribution: 0,
            unallocatedContribution: 0, allocations: [], limitQuality: 'NOT_APPLICABLE', accountLimits: [],
          },
          allocations: new Map(),
          months: [],
        };
        byYear.set(year, item);
      }
      const r = item.record;
      item.months.push(k);
      r.plannedContribution = roundCents(r.plannedContribution + month.plannedContribution);
      r.totalContribution = roundCents(r.totalContribution + month.totalContribution);
      r.employerContribution = roundCents(r.employerContribution + month.employerContribution);
      r.stateContribution = roundCents(r.stateContribution + month.stateContribution);
      r.unallocatedContribution = roundCents(r.unallocatedContribution + month.unallocatedContribution);
      r.limitQuality = worseLimitQuality(r.limitQuality, month.limitQuality);
      for (const allocation of month.allocations) {
        const key = `${allocation.accountId}\u0000${allocation.accountType}`;
        let merged = item.allocations.get(key);
        if (!merged) {
          merged = {
            accountId: allocation.accountId, accountType: allocation.accountType, amount: 0,
            plannedAmount: 0, employerAmount: 0, stateAmount: 0,
          };
          item.allocations.set(key, merged);
          r.allocations.push(merged);
        }
        merged.amount = roundCents(merged.amount + allocation.amount);
        if (allocation.source === 'PLANNED') merged.plannedAmount = roundCents(merged.plannedAmount + allocation.amount);
        else if (allocation.source === 'EMPLOYER') merged.employerAmount = roundCents(merged.employerAmount + allocation.amount);
        else merged.stateAmount = roundCents(merged.stateAmount + allocation.amount);
      }
    });
    for (const { record, months: ks } of byYear.values()) record.accountLimits = accountLimits(record, ks);
    return [...byYear.values()].map((item) => item.record).sort((a, b) => a.year - b.year);
  }

  function accountLimits(record: FireContributionYear, ks: number[]): FireAccountLimit[] {
    const year = record.year;
    const ids: string[] = [];
    const seen = new Set<string>();
    const note = (id: string): void => { if (!seen.has(id)) { seen.add(id); ids.push(id); } };
    entries.forEach((entry) => note(entry.accountId));
    standardIds.forEach(note);
    record.allocations.forEach((allocation) => note(allocation.accountId));
    return ids.map((id) => {
      const entry = entries.find((e) => e.accountId === id);
      const allocs = record.allocations.filter((a) => a.accountId === id);
      const plannedAmount = roundCents(allocs.reduce((sum, a) => sum + a.plannedAmount, 0));
      const contributedAmount = roundCents(allocs.reduce((sum, a) => sum + a.amount, 0));
      const accountType = entry?.accountType ?? allocs[0]?.accountType ?? 'OTHER';
      const limit = entry ? limitOf(entry, year) : null;
      if (entry && limit) {
        const owner = ownerOf(entry);
        const sameOwner = entries.filter((e) => e.accountType === entry.accountType && ownerOf(e) === owner);
        const before = year === startYear ? roundCents(sameOwner.reduce((sum, e) => sum + nonNegative(ytd[e.accountId]), 0)) : 0;
        const usedAmount = roundCents(used.get(limitKey(year, entry)) ?? 0);
        return {
          accountId: id, accountType, limitKind: 'STATUTORY', limit: limit.amount, usedBeforeProjection: before,
          plannedAmount, contributedAmount, used: usedAmount, remaining: roundCents(Math.max(0, limit.amount - usedAmount)),
          sharedAcrossOwnerAccounts: sameOwner.length > 1, quality: limit.quality,
        } satisfies FireAccountLimit;
      }
      let target: number | null = null;
      if (entry?.mode === 'FIXED_ANNUAL') {
        target = roundCents(nonNegative(entry.annualAmountToday) * Math.pow(1 + inflation / 100, Math.max(0, year - startYear)));
      } else if (entry?.mode === 'PERCENT_OF_INCOME' || entry?.mode === 'PPK_PAYROLL') {
        const percent = entry.mode === 'PPK_PAYROLL' ? clamp(entry.ppkEmployeePercent, 0, 4) : clamp(entry.incomePercent, 0, 100);
        target = roundCents(ks.reduce((sum, k) => sum + nonNegative(entry.grossMonthlyIncomeToday) * Math.pow(1 + monthlyInflation, k + 1) * percent / 100, 0));
      }
      const before = year === startYear ? nonNegative(ytd[id]) : 0;
      const usedAmount = roundCents(before + plannedAmount);
      return {
        accountId: id,
        accountType,
        limitKind: entry?.mode === 'PPK_PAYROLL' ? 'PAYROLL_TARGET' : target !== null ? 'CONFIGURED_TARGET' : 'NO_LIMIT',
        limit: target,
        usedBeforeProjection: before,
        plannedAmount,
        contributedAmount,
        used: usedAmount,
        remaining: target === null ? null : roundCents(Math.max(0, target - usedAmount)),
        sharedAcrossOwnerAccounts: false,
        quality: 'NOT_APPLICABLE',
      } satisfies FireAccountLimit;
    });
  }
}
