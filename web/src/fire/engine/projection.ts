// Deterministic monthly FIRE projection: contributions, capital events, growth with
// fees, income, the safe withdrawal of every month and the FIRE month.

import {
  type BookAccount, bookContribution, bookTotal, contributionAmounts, findAccount, growAccount, newBookAccount, OTHER_ASSETS_ID,
  scaleAccount, toBookAccount, toRecord, writableContributionAmounts,
} from './book';
import {
  canonicalize, PROJECTION_MODEL_VERSION, projectionInputHash, projectionSemanticHash,
} from './canonical';
import { feeFactorOf, hasFeeDrag } from './growth';
import { routeContributions } from './routing';
import { indexSourceSettings, ruleDateOf } from './taxRules';
import type {
  FireAccountBalance, FireContributionMonth, FireDataSource, FireFundingSummary, FireProjectionDetail,
  FireProjectionInput, FireProjectionOptions, FireProjectionResult, FireProjectionRow, FireProjectionSnapshot,
  FireRecurringIncomeStream, FireTargetMode,
} from './types';
import {
  isFiniteNumber, monthEndDate, monthIndexOf, requireStartMonth, roundCents,
} from './util';
import { allocateOnBook } from './withdrawal';

export { PROJECTION_MODEL_VERSION };

const HALF_CENT = 0.005;

/** A recurring income stream reduced to month numbers; `end` is null for a lifelong one. */
export interface IncomeStream { start: number; end: number | null; amountToday: number }

/** Valid streams: months that parse, start ≤ end, a finite amount above 0. */
export function validIncomeStreams(streams: readonly FireRecurringIncomeStream[] | null | undefined): IncomeStream[] {
  const out: IncomeStream[] = [];
  for (const stream of Array.isArray(streams) ? streams : []) {
    if (!stream) continue;
    const start = monthIndexOf(stream.startMonth);
    if (start === null || !isFiniteNumber(stream.monthlyAmountToday) || stream.monthlyAmountToday <= 0) continue;
    const hasEnd = stream.endMonth !== undefined && stream.endMonth !== null && stream.endMonth !== '';
    const end = hasEnd ? monthIndexOf(stream.endMonth) : null;
    if (hasEnd && (end === null || end < start)) continue;
    out.push({ start, end, amountToday: stream.monthlyAmountToday });
  }
  return out;
}

/** Sum of today's amounts of the streams active in a month. */
export function recurringTodayAt(streams: readonly IncomeStream[], monthNumber: number): number {
  let sum = 0;
  for (const s of streams) if (s.start <= monthNumber && (s.end === null || monthNumber <= s.end)) sum += s.amountToday;
  return sum;
}

interface Pause { start: number; end: number }

function pauseOf(pause: unknown): Pause | null {
  const p = pause as { startMonthIndex?: unknown; durationMonths?: unknown } | null;
  if (!p || !isFiniteNumber(p.startMonthIndex) || !isFiniteNumber(p.durationMonths)) return null;
  const start = Math.max(0, Math.round(p.startMonthIndex));
  return { start, end: start + Math.max(0, Math.round(p.durationMonths)) };
}

function nonNegative(value: unknown): number {
  return isFiniteNumber(value) && value > 0 ? value : 0;
}

interface ValidPhase { from: number; to: number; amount: number }

/** Valid contribution phases as month numbers, in the order listed. */
export function validPhases(input: FireProjectionInput): ValidPhase[] {
  const phases: ValidPhase[] = [];
  for (const phase of Array.isArray(input.contributionPhases) ? input.contributionPhases : []) {
    if (!phase) continue;
    const from = monthIndexOf(phase.fromMonth);
    const to = monthIndexOf(phase.toMonth);
    if (from === null || to === null || from > to) continue;
    phases.push({ from, to, amount: nonNegative(phase.monthlyAmount) });
  }
  return phases;
}

/** Planned contribution of every month: phases (shortened or prolonged), multiplier, extras and pauses. */
export function plannedContributions(input: FireProjectionInput, startMonth: number, n: number): number[] {
  const phases = validPhases(input);
  const base = new Array<number>(n).fill(0);
  const covered = new Array<boolean>(n).fill(false);
  for (const phase of phases) {
    const first = Math.max(0, phase.from - startMonth);
    const last = Math.min(n - 1, phase.to - startMonth);
    for (let k = first; k <= last; k++) {
      base[k] += phase.amount;
      covered[k] = true;
    }
  }
  const length = phases.reduce((sum, phase) => sum + (phase.to - phase.from + 1), 0);
  const rawFactor = isFiniteNumber(input.contributionDurationMultiplier) ? input.contributionDurationMultiplier : 1;
  const d = Math.min(n, Math.max(0, rawFactor));
  if (d <= 1) {
    const keep = Math.round(length * Math.min(1, d));
    let count = 0;
    for (let k = 0; k < n; k++) {
      if (!covered[k]) continue;
      count++;
      if (count > keep) base[k] = 0;
    }
  } else if (phases.length > 0) {
    let last = phases[0];
    for (const phase of phases) if (phase.to >= last.to) last = phase;
    const extra = Math.round(length * (d - 1));
    for (let m = last.to + 1; m <= last.to + extra; m++) {
      const k = m - startMonth;
      if (k >= 0 && k < n) base[k] = last.amount;
    }
  }

  const pauses: Pause[] = [];
  const single = pauseOf(input.contributionPause);
  if (single) pauses.push(single);
  for (const pause of Array.isArray(input.contributionPauses) ? input.contributionPauses : []) {
    const p = pauseOf(pause);
    if (p) pauses.push(p);
  }
  const extras: Array<Pause & { amount: number }> = [];
  for (const extra of Array.isArray(input.additionalContributions) ? input.additionalContributions : []) {
    const p = pauseOf(extra);
    if (p) extras.push({ ...p, amount: nonNegative(extra.monthlyAmount) });
  }
  const multiplier = isFiniteNumber(input.contributionMultiplier) ? Math.max(0, input.contributionMultiplier) : 1;
  const planned = new Array<number>(n);
  for (let k = 0; k < n; k++) {
    if (pauses.some((p) => p.start <= k && k < p.end)) {
      planned[k] = 0;
      continue;
    }
    let amount = base[k] * multiplier;
    for (const extra of extras) if (extra.start <= k && k < extra.end) amount += extra.amount;
    planned[k] = amount;
  }
  return planned;
}

/** Capital events summed per month index (events past the horizon are dropped). */
export function capitalEventsByMonth(input: FireProjectionInput, n: number): number[] {
  const events = new Array<number>(n).fill(0);
  for (const event of Array.isArray(input.capitalEvents) ? input.capitalEvents : []) {
    if (!event || !isFiniteNumber(event.amount) || !isFiniteNumber(event.monthIndex)) continue;
    const k = Math.max(0, Math.round(event.monthIndex));
    if (k < n) events[k] += event.amount;
  }
  return events;
}

function mergeInto(target: BookAccount, other: BookAccount): void {
  target.value += other.value;
  target.lots.push(...other.lots);
  if (Number.isNaN(target.taxBasis)) target.taxBasis = other.taxBasis;
  else if (!Number.isNaN(other.taxBasis)) target.taxBasis += other.taxBasis;
  for (const year of other.contributionYears) if (!target.contributionYears.includes(year)) target.contributionYears.push(year);
  const amounts = writableContributionAmounts(target);
  for (const [year, amount] of Object.entries(contributionAmounts(other))) amounts[year] = (amounts[year] ?? 0) + amount;
  const addPart = (a: number, b: number): number => (Number.isNaN(a) && Number.isNaN(b) ? Number.NaN
    : (Number.isNaN(a) ? 0 : a) + (Number.isNaN(b) ? 0 : b));
  target.ppkEmployerPart = addPart(target.ppkEmployerPart, other.ppkEmployerPart);
  target.ppkStatePart = addPart(target.ppkStatePart, other.ppkStatePart);
}

/** The starting account book: valid records merged by id, scaled to the current value or topped up. */
export function initialBook(records: readonly FireAccountBalance[] | undefined, currentValue: number): BookAccount[] {
  const book: BookAccount[] = [];
  for (const record of Array.isArray(records) ? records : []) {
    if (!record || typeof record.accountId !== 'string' || record.accountId === '') continue;
    if (!isFiniteNumber(record.value) || record.value < 0) continue;
    const account = toBookAccount(record, false);
    const existing = findAccount(book, record.accountId);
    if (existing) mergeInto(existing, account);
    else book.push(account);
  }
  const total = bookTotal(book);
  if (total > currentValue && total > 0) {
    const factor = currentValue / total;
    for (const account of book) scaleAccount(account, factor, false);
  } else if (currentValue - total > HALF_CENT) {
    let other = findAccount(book, OTHER_ASSETS_ID);
    if (!other) {
      other = newBookAccount({ accountId: OTHER_ASSETS_ID, accountType: 'OTHER' });
      book.push(other);
    }
    other.value += currentValue - total;
  }
  return book;
}

/** Takes a negative capital event out of the accounts in proportion to their values, never more than an account holds. */
function spreadOutflow(book: BookAccount[], outflow: number, available: number): void {
  let remaining = Math.min(outflow, available);
  const positive = book.filter((account) => account.value > 0);
  const total = bookTotal(positive);
  if (!(remaining > 0) || !(total > 0)) return;
  positive.forEach((account, i) => {
    const value = account.value;
    const share = i === positive.length - 1 ? remaining : Math.min(remaining, outflow * value / total);
    const taken = Math.max(0, Math.min(share, value));
    if (taken <= 0) return;
    scaleAccount(account, (value - taken) / value, true);
    account.value = value - taken;
    remaining -= taken;
  });
}

function detailOf(options: FireProjectionOptions | undefined): FireProjectionDetail {
  const detail = options?.detail;
  return detail === 'COMPACT' || detail === 'SUMMARY' ? detail : 'FULL';
}

function requireRateAbove(value: number, label: string): void {
  if (value <= -100) throw new Error(`FIRE projection needs an annual ${label} above -100 %; got ${value} %.`);
}

function nonFinite(k: number, date: string): Error {
  return new Error(`FIRE projection produced a non-finite value in month ${k} (${date}); check the return, inflation and amounts.`);
}

/** Monthly return and inflation of an input; both annual percentages must be above −100 %. */
export function monthlyRates(input: FireProjectionInput): { r: number; i: number } {
  const returnPercent = isFiniteNumber(input.annualReturnPercent) ? input.annualReturnPercent : 0;
  const inflationPercent = isFiniteNumber(input.annualInflationPercent) ? input.annualInflationPercent : 0;
  requireRateAbove(returnPercent, 'return');
  requireRateAbove(inflationPercent, 'inflation');
  return {
    r: Math.pow(1 + returnPercent / 100, 1 / 12) - 1,
    i: Math.pow(1 + inflationPercent / 100, 1 / 12) - 1,
  };
}

/** Months of the horizon: round(`months`, default 600) clamped to 1 … 1800. */
export function horizonOf(months: unknown): number {
  const raw = isFiniteNumber(months) ? Math.round(months) : 600;
  return Math.min(1800, Math.max(1, raw));
}

/** Month indexes (from the start month, at least 0) of the lifelong income streams. */
function lifelongStarts(streams: readonly IncomeStream[], startMonth: number): number[] {
  return streams.filter((s) => s.end === null).map((s) => Math.max(0, Math.round(s.start - startMonth)));
}

/** Runs the projection; the input is not modified. */
export function projectFire(input: FireProjectionInput, options: FireProjectionOptions = {}): FireProjectionResult {
  const detail = detailOf(options);
  const { r, i } = monthlyRates(input);
  const n = horizonOf(input.months);
  const startMonth = requireStartMonth(input.startDate);
  const planned = plannedContributions(input, startMonth, n);
  const events = capitalEventsByMonth(input, n);
  const inflationPercent = isFiniteNumber(input.annualInflationPercent) ? input.annualInflationPercent : 0;
  const routed: FireContributionMonth[] = routeContributions({
    startDate: input.startDate,
    plannedMonthlyContributionsToday: planned,
    annualInflationPercent: inflationPercent,
    settings: input.contributionRouting,
    limitRules: input.contributionLimitRules,
    yearToDateContributions: input.yearToDateContributions,
  }).months;

  let value = Math.max(0, isFiniteNumber(input.currentValue) ? input.currentValue : 0);
  const book = initialBook(input.initialAccountBalances, value);
  let contributions = isFiniteNumber(input.currentContributions) ? input.currentContributions : 0;
  let contributionsToday = contributions;

  const streams = validIncomeStreams(input.recurringIncomeStreams);
  const external = Array.isArray(input.externalIncomeByMonth) ? input.externalIncomeByMonth : [];
  const rate = isFiniteNumber(input.withdrawalRatePercent) ? input.withdrawalRatePercent : 4;
  const spending = isFiniteNumber(input.monthlySpendingToday) ? input.monthlySpendingToday : 0;
  const mode: FireTargetMode = input.withdrawalTargetMode === 'GROSS' ? 'GROSS' : 'NET';
  const index = indexSourceSettings(input.withdrawalSourceSettings);
  const fullMonths = new Set(Array.isArray(options.fullAccountBalanceMonthIndexes) ? options.fullAccountBalanceMonthIndexes : []);
  const bridge = input.allowRetirementIncomeBridge === true;
  const feeBridge = bridge && (Array.isArray(input.initialAccountBalances) ? input.initialAccountBalances : [])
    .some((record) => record && record.accountType === 'OIPE' && hasFeeDrag(record));
  const starts = lifelongStarts(streams, startMonth);
  const lastStartBelowHorizon = starts.filter((s) => s < n).reduce((max, s) => Math.max(max, s), -1);
  const routingNames = new Map<string, string>();
  for (const entry of Array.isArray(input.contributionRouting?.entries) ? input.contributionRouting.entries : []) {
    if (entry && typeof entry.accountName === 'string' && !routingNames.has(entry.accountId)) routingNames.set(entry.accountId, entry.accountName);
  }
  const accountFor = (accountId: string, accountType: string): BookAccount => {
    let account = findAccount(book, accountId);
    if (!account) {
      account = newBookAccount({ accountId, accountType, accountName: routingNames.get(accountId) });
      book.push(account);
    }
    return account;
  };

  const rows: FireProjectionRow[] = [];
  let run = 0;
  let stopAt = Infinity;
  for (let k = 0; k < n && rows.length < stopAt; k++) {
    const monthNumber = startMonth + k;
    const date = monthEndDate(monthNumber);
    const year = Math.floor(monthNumber / 12);
    const f = Math.pow(1 + i, k + 1);
    const month = routed[k];
    const paid = month.totalContribution;
    const event = events[k];

    let allocated = 0;
    for (const allocation of month.allocations) {
      bookContribution(accountFor(allocation.accountId, allocation.accountType), allocation.amount, allocation.source, year, 'projection:');
      allocated += allocation.amount;
    }
    const rest = roundCents(paid - allocated) + Math.max(0, event);
    if (rest !== 0) {
      const other = book.find((account) => account.accountType === 'OTHER') ?? accountFor(OTHER_ASSETS_ID, 'OTHER');
      bookContribution(other, rest, 'PLANNED', year, 'projection:');
    }
    if (event < 0) spreadOutflow(book, -event, value + paid);

    let drag = 0;
    for (const account of book) drag += growAccount(account, r);
    value = Math.max(0, (value + paid + event) * (1 + r) - drag);
    contributions += paid + event;
    contributionsToday += paid / f + event / f;

    const recurring = recurringTodayAt(streams, monthNumber) * f;
    const externalIncome = (isFiniteNumber(external[k]) ? external[k] : 0) + recurring;
    const withdrawal = allocateOnBook(book, ruleDateOf(date), value * rate / 1200, 'GROSS', index, false, detail !== 'SUMMARY');
    const monthlyIncomeGross = withdrawal.gross + externalIncome;
    const monthlyIncomeNet = withdrawal.net + externalIncome;
    const need = spending * f;
    if (!Number.isFinite(value) || !Number.isFinite(contributionsToday) || !Number.isFinite(contributions)
      || !Number.isFinite(monthlyIncomeGross) || !Number.isFinite(monthlyIncomeNet) || !Number.isFinite(need)) {
      throw nonFinite(k, date);
    }
    const full = detail === 'FULL' || fullMonths.has(k) || feeBridge;
    const row: FireProjectionRow = {
      date,
      value,
      contributions,
      contributionsToday,
      surplus: value - contributions,
      externalIncome,
      externalIncomeToday: externalIncome / f,
      recurringIncome: recurring,
      recurringIncomeToday: recurring / f,
      safeWithdrawalGross: withdrawal.gross,
      safeWithdrawalTaxOrCost: withdrawal.tax,
      safeWithdrawalNet: withdrawal.net,
      safeWithdrawalAllocations: detail === 'SUMMARY' ? [] : withdrawal.allocations,
      safeWithdrawalTaxDataQuality: withdrawal.quality,
      monthlyIncomeGross,
      monthlyIncomeNet,
      monthlyIncome: mode === 'GROSS' ? monthlyIncomeGross : monthlyIncomeNet,
      monthlyNeed: need,
      inflationFactor: f,
      unallocatedContribution: month.unallocatedContribution,
      employerContribution: month.employerContribution,
      stateContribution: month.stateContribution,
      accountBalances: full || detail === 'COMPACT' ? book.map((account) => toRecord(account, full)) : [],
    };
    if (detail === 'FULL') row.routedContributions = month.allocations;
    rows.push(row);

    if (options.stopAfterFireDate === true && stopAt === Infinity) {
      run = row.monthlyIncome >= row.monthlyNeed ? run + 1 : 0;
      if (run === 12) {
        const x = k - 11;
        stopAt = bridge ? Math.max(x + 23, lastStartBelowHorizon + 13) : x + 12;
      }
    }
  }

  const windowCandidate = firstWindow(rows);
  let fireMonthIndex = windowCandidate;
  if (bridge) {
    const limit = windowCandidate ?? rows.length;
    for (let a = 0; a < limit; a++) {
      if (bridgePasses(a, rows, { starts, events, r, rate })) {
        fireMonthIndex = a;
        break;
      }
    }
  }
  return {
    rows,
    fireMonthIndex,
    fireDate: fireMonthIndex === null ? null : rows[fireMonthIndex].date,
  };
}

/** First month from which twelve consecutive rows have income ≥ need. */
function firstWindow(rows: readonly FireProjectionRow[]): number | null {
  let run = 0;
  for (let k = 0; k < rows.length; k++) {
    run = rows[k].monthlyIncome >= rows[k].monthlyNeed ? run + 1 : 0;
    if (run === 12) return k - 11;
  }
  return null;
}

interface BridgeContext {
  starts: number[];
  events: number[];
  r: number;
  rate: number;
}

/** FIRE at month a by living on capital until the last lifelong income starts. */
function bridgePasses(a: number, rows: readonly FireProjectionRow[], ctx: BridgeContext): boolean {
  const later = ctx.starts.filter((s) => s > a && s < rows.length);
  if (later.length === 0) return false;
  const u = Math.max(a + 11, Math.max(...later));
  if (u >= rows.length) return false;
  const feeAccounts = rows[a].accountBalances;
  const feeCopy = feeAccounts.some((account) => account.accountType === 'OIPE' && hasFeeDrag(account))
    ? feeAccounts.map((account) => ({ value: account.value, factor: Math.max(0, 1 + ctx.r) * feeFactorOf(account) }))
    : null;
  let c = rows[a].value;
  for (let b = a + 1; b <= u; b++) {
    // The row of month b holds exactly the need and the income the test reads.
    const next = c + ctx.events[b] - Math.max(0, rows[b].monthlyNeed - rows[b].externalIncome);
    if (feeCopy && c > 0) {
      if (next < 0) return false;
      let sum = 0;
      for (const account of feeCopy) {
        account.value *= (next / c) * account.factor;
        sum += account.value;
      }
      c = sum;
    } else {
      c = next * (1 + ctx.r);
    }
    if (c < 0) return false;
  }
  if (u + 11 >= rows.length) return false;
  for (let j = u; j <= u + 11; j++) {
    if (c * ctx.rate / 1200 + rows[j].externalIncome < rows[j].monthlyNeed) return false;
  }
  return true;
}

/** Canonical input and data sources, their hashes and the projection under the options. */
export function buildProjectionSnapshot(
  input: FireProjectionInput, dataSources: readonly FireDataSource[] = [], options: FireProjectionOptions = {},
): FireProjectionSnapshot {
  const canonicalInput = canonicalize(input);
  const sources = canonicalize(Array.isArray(dataSources) ? [...dataSources] : []);
  return {
    modelVersion: PROJECTION_MODEL_VERSION,
    semanticHash: projectionSemanticHash(canonicalInput),
    inputHash: projectionInputHash(canonicalInput),
    projectionDetail: detailOf(options),
    input: canonicalInput,
    dataSources: sources,
    result: projectFire(canonicalInput, options),
  };
}

/** Capital target, funding and spending coverage of a snapshot (percentages not capped). */
export function fireFundingSummary(snapshot: Pick<FireProjectionSnapshot, 'input' | 'result'>): FireFundingSummary {
  const input = snapshot.input;
  const spending = isFiniteNumber(input.monthlySpendingToday) ? input.monthlySpendingToday : 0;
  const rate = isFiniteNumber(input.withdrawalRatePercent) ? input.withdrawalRatePercent : 4;
  const currentValue = isFiniteNumber(input.currentValue) ? input.currentValue : 0;
  const target = Math.max(0, spending) * 12 / Math.max(0.001, rate / 100);
  const first = snapshot.result?.rows?.[0];
  const need = Math.max(0, first ? first.monthlyNeed : spending);
  const income = Math.max(0, first ? first.monthlyIncome : 0);
  return {
    simpleCapitalTarget: target,
    capitalFundingPercent: target === 0 ? 100 : Math.max(0, currentValue / target * 100),
    spendingNeed: need,
    spendableIncome: income,
    spendingCoveragePercent: need === 0 ? 100 : Math.max(0, income / need * 100),
  };
}
