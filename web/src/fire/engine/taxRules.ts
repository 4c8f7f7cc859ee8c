// Withdrawal source rules: whether an account may be drawn on a date, whether the
// access is preferred (tax-free or reduced), at which tax or cost rate, and why.

import { type BookAccount, type ContributionFacts, toBookAccount } from './book';
import type {
  FireAccountBalance, FireQuality, FireTaxRuleSet, FireWithdrawalSourceEntry, FireWithdrawalSourceRule,
  FireWithdrawalSourceSettings,
} from './types';
import { clamp, isFiniteNumber, monthIndexOf } from './util';

export const FIRE_TAX_RULE_SETS: readonly FireTaxRuleSet[] = [
  {
    id: 'PL-2026-01-29',
    effectiveFrom: '2026-01-29',
    effectiveTo: null,
    standardCapitalGainsTaxRate: 0.19,
    ikePreferredAge: 60,
    ikeEarlyRetirementAge: 55,
    ikzePreferredAge: 65,
    ikzePreferredTaxRate: 0.1,
    ppkPreferredAge: 60,
    ppkInstallments: 120,
    ppkLumpSumShare: 0.25,
  },
];

const FULL_DATE = /^\d{4}-\d{2}-\d{2}$/;

/** Highest tax or cost rate of a withdrawal: something is always paid out. */
export const MAX_COST_RATE = 0.999999;

/** The rule set in force on a date (the first one when none matches). */
export function taxRuleSetFor(date: string): FireTaxRuleSet {
  const key = FULL_DATE.test(date) ? date : `${date.slice(0, 7)}-01`;
  for (let i = FIRE_TAX_RULE_SETS.length - 1; i >= 0; i--) {
    const set = FIRE_TAX_RULE_SETS[i];
    if (set.effectiveFrom <= key && (set.effectiveTo == null || set.effectiveTo >= key)) return set;
  }
  return FIRE_TAX_RULE_SETS[0];
}

function percent(rate: number): string {
  return String(Math.round(rate * 10000) / 100);
}

interface RuleTexts {
  disabled: string;
  empty: string;
  standardNoBasis: string;
  standardWithBasis: string;
  oipeNotPreferred: string;
  ikePreferredFiveYears: string;
  ikePreferredOldMoney: string;
  ikeEarly: string;
  ikeLocked: string;
  ikeNoYears: string;
  ikeNoBirth: string;
  ikzePreferred: string;
  ikzeEarly: string;
  ikzeLocked: string;
  ikzeNoYears: string;
  ikzeNoBirth: string;
  ppkLumpSum: string;
  ppkInstallments: string;
  ppkEarly: string;
  ppkLocked: string;
  ppkNoSplit: string;
  ppkNoBirth: string;
  other: string;
}

const textsCache = new WeakMap<FireTaxRuleSet, RuleTexts>();

function textsOf(set: FireTaxRuleSet): RuleTexts {
  const cached = textsCache.get(set);
  if (cached) return cached;
  const r = percent(set.standardCapitalGainsTaxRate);
  const ppkAge = String(set.ppkPreferredAge);
  const ikePreferred = 'Spełniono modelowany warunek wieku oraz ';
  const texts: RuleTexts = {
    disabled: 'Źródło zostało wyłączone.',
    empty: 'Brak środków.',
    standardNoBasis: `Brakuje kosztu nabycia otwartych lotów; konserwatywnie naliczono ${r}% od całej sprzedaży.`,
    standardWithBasis: `Dostępny w każdym momencie; ${r}% podatku dotyczy modelowanej części zysku.`,
    oipeNotPreferred: 'OIPE: brak preferencyjnego dostępu; wcześniejszy zwrot wymaga likwidacji subkonta i nie jest modelowany jako częściowa wypłata.',
    ikePreferredFiveYears: `${ikePreferred}wpłat w co najmniej 5 latach; wypłata bez podatku od zysków.`,
    ikePreferredOldMoney: `${ikePreferred}ponad połowy wpłat dokonanej co najmniej 5 lat wcześniej; wypłata bez podatku od zysków.`,
    ikeEarly: `Wcześniejszy zwrot IKE; ${r}% podatku dotyczy modelowanej części zysku.`,
    ikeLocked: 'IKE pozostaje zablokowane do spełnienia preferencyjnych warunków wypłaty.',
    ikeNoYears: 'Brak historii lat wpłat na IKE; warunek zwolnienia wymaga weryfikacji.',
    ikeNoBirth: 'Brak daty urodzenia właściciela IKE.',
    ikzePreferred: `Spełniono modelowany warunek ${set.ikzePreferredAge} lat i wpłat w co najmniej 5 latach; zastosowano ${percent(set.ikzePreferredTaxRate)}% ryczałtu.`,
    ikzeEarly: 'Wcześniejszy zwrot IKZE podlega skali PIT; użyto skonfigurowanej stawki szacunkowej.',
    ikzeLocked: 'IKZE pozostaje zablokowane do spełnienia preferencyjnych warunków wypłaty.',
    ikzeNoYears: 'Brak historii lat wpłat na IKZE; warunek preferencyjnej wypłaty wymaga weryfikacji.',
    ikzeNoBirth: 'Brak daty urodzenia właściciela IKZE.',
    ppkLumpSum: `Po ${ppkAge}. roku życia model wypłaca do ${percent(set.ppkLumpSumShare)}% jednorazowo, a pozostałą część w co najmniej ${set.ppkInstallments} ratach bez podatku.`,
    ppkInstallments: `Po ${ppkAge}. roku życia model stosuje wypłatę w co najmniej ${set.ppkInstallments} miesięcznych ratach bez podatku.`,
    ppkEarly: `Zwrot przed ${ppkAge}. rokiem życia: dopłaty państwa przepadają, 30% części pracodawcy trafia do ZUS, a zysk podlega ${r}% podatkowi.`,
    ppkLocked: `PPK pozostaje zablokowane do ${ppkAge}. roku życia.`,
    ppkNoSplit: 'Brak podziału salda PPK na wpłaty pracownika, pracodawcy i państwa.',
    ppkNoBirth: 'Brak daty urodzenia właściciela PPK.',
    other: 'Brak wspieranej reguły podatkowej; przyjęto wypłatę bez kosztu do weryfikacji.',
  };
  textsCache.set(set, texts);
  return texts;
}

/** A date as the rules read it: its month, its year and the rule set in force. */
export interface RuleDate {
  date: string;
  month: number | null;
  year: number | null;
  ruleSet: FireTaxRuleSet;
  texts: RuleTexts;
}

const ruleDates = new Map<string, RuleDate>();

export function ruleDateOf(date: string): RuleDate {
  let found = ruleDates.get(date);
  if (!found) {
    const month = typeof date === 'string' ? monthIndexOf(date.slice(0, 7)) : null;
    const ruleSet = taxRuleSetFor(typeof date === 'string' ? date : '');
    found = { date, month, year: month === null ? null : Math.floor(month / 12), ruleSet, texts: textsOf(ruleSet) };
    if (ruleDates.size > 20000) ruleDates.clear();
    ruleDates.set(date, found);
  }
  return found;
}

/** The withdrawal settings in the form the allocation reads them. */
export interface SourceSettingsIndex {
  manual: boolean;
  allowEarly: boolean;
  ikzeEarlyRate: number;
  ppkLumpSumMode: boolean;
  entries: Map<string, { entry: FireWithdrawalSourceEntry; position: number }>;
}

const DEFAULT_INDEX = buildIndex(undefined);

function buildIndex(settings: FireWithdrawalSourceSettings | undefined): SourceSettingsIndex {
  const entries = new Map<string, { entry: FireWithdrawalSourceEntry; position: number }>();
  (Array.isArray(settings?.entries) ? settings.entries : []).forEach((entry, position) => {
    if (entry && typeof entry.accountId === 'string' && !entries.has(entry.accountId)) {
      entries.set(entry.accountId, { entry, position });
    }
  });
  const ikze = settings?.estimatedIkzeEarlyTaxRatePercent;
  return {
    manual: settings?.mode === 'MANUAL',
    allowEarly: settings?.allowEarlyWithdrawals === true,
    ikzeEarlyRate: clamp(isFiniteNumber(ikze) ? ikze : 32, 0, 60) / 100,
    ppkLumpSumMode: settings?.ppkPreferredPayoutMode !== 'INSTALLMENTS_120',
    entries,
  };
}

/**
 * The index of the settings as they are now. Built on every call (callers build it once
 * per run): a cache keyed by the settings object would answer with stale settings after
 * a caller changed that object in place.
 */
export function indexSourceSettings(settings: FireWithdrawalSourceSettings | null | undefined): SourceSettingsIndex {
  if (!settings || typeof settings !== 'object') return DEFAULT_INDEX;
  return buildIndex(settings);
}

function contributionFacts(account: BookAccount): ContributionFacts {
  if (account.facts && account.facts.distinctYears >= 0) return account.facts;
  const years = new Set<number>();
  for (const year of account.contributionYears) {
    const y = Number(year);
    if (Number.isInteger(y)) years.add(y);
  }
  const amounts: Array<[number, number]> = [];
  let positiveTotal = 0;
  for (const [year, amount] of Object.entries(account.contributionAmountsByYear)) {
    const y = Number(year);
    if (Number.isFinite(y) && isFiniteNumber(amount) && amount > 0) {
      amounts.push([y, amount]);
      positiveTotal += amount;
    }
  }
  amounts.sort((a, b) => a[0] - b[0]);
  account.facts = { distinctYears: years.size, positiveTotal, amounts, oldMoneyYear: null, oldMoney: false };
  return account.facts;
}

/** More than half of the positive contributions lie in years ≤ the date's year − 5. */
function hasOldMoney(facts: ContributionFacts, year: number | null): boolean {
  if (year === null || facts.positiveTotal <= 0) return false;
  if (facts.oldMoneyYear === year) return facts.oldMoney;
  let old = 0;
  const amounts = facts.amounts;
  for (let i = 0; i < amounts.length && amounts[i][0] <= year - 5; i++) old += amounts[i][1];
  facts.oldMoneyYear = year;
  facts.oldMoney = old > facts.positiveTotal / 2;
  return facts.oldMoney;
}

function ownerAge(account: BookAccount, month: number | null): number | null {
  const birth = account.birthMonth;
  if (birth === null || month === null) return null;
  return Math.floor((month - birth) / 12);
}

/** Fills a rule record: a fresh one, or the scratch record a hot loop hands in. */
function rule(
  set: FireTaxRuleSet, preferred: boolean, available: boolean, rate: number | null, quality: FireQuality,
  reason: string, statutoryMonthlyLimit: number | null = null, into?: FireWithdrawalSourceRule,
): FireWithdrawalSourceRule {
  const out = into ?? ({} as FireWithdrawalSourceRule);
  out.preferred = preferred;
  out.available = available;
  out.effectiveTaxRate = rate;
  out.quality = quality;
  out.reason = reason;
  out.ruleEffectiveFrom = set.effectiveFrom;
  out.ruleVersion = set.id;
  out.statutoryMonthlyLimit = statutoryMonthlyLimit;
  return out;
}

/** Lump sum still due from a preferred PPK account in lump-sum mode (25 % of the value by default). */
export function ppkLumpSum(account: BookAccount, set: FireTaxRuleSet): number {
  const stored = account.ppkLumpSumRemaining;
  return Math.min(account.value, Math.max(0, isFiniteNumber(stored) ? stored : account.value * set.ppkLumpSumShare));
}

export function ppkInstallments(account: BookAccount, set: FireTaxRuleSet): number {
  const stored = account.ppkInstallmentsRemaining;
  return Math.round(isFiniteNumber(stored) ? stored : set.ppkInstallments);
}

/** Source rule of a working account on a date. */
export function sourceRuleOf(
  account: BookAccount, when: RuleDate, index: SourceSettingsIndex, into?: FireWithdrawalSourceRule,
): FireWithdrawalSourceRule {
  const set = when.ruleSet;
  const texts = when.texts;
  const entry = index.entries.get(account.accountId)?.entry;
  if (entry && entry.enabled === false) return rule(set, false, false, null, 'EXACT', texts.disabled, null, into);
  const value = account.value;
  if (!(value > 0)) return rule(set, false, false, null, 'EXACT', texts.empty, null, into);
  const standardRate = set.standardCapitalGainsTaxRate;
  const basis = account.taxBasis;
  const gain = Number.isNaN(basis) ? null : Math.min(1, Math.max(0, (value - Math.max(0, basis)) / value));
  const basisQuality = (account.taxBasisQuality ?? (gain === null ? 'MISSING' : 'ESTIMATE')) as FireQuality;
  const type = account.accountType;

  if (type === 'STANDARD') {
    return gain === null
      ? rule(set, true, true, standardRate, 'MISSING', texts.standardNoBasis, null, into)
      : rule(set, true, true, gain * standardRate, basisQuality, texts.standardWithBasis, null, into);
  }
  if (type !== 'IKE' && type !== 'OIPE' && type !== 'IKZE' && type !== 'PPK') {
    return rule(set, true, true, 0, 'MISSING', texts.other, null, into);
  }

  const age = ownerAge(account, when.month);
  const early = index.allowEarly;

  if (type === 'PPK') {
    const preferred = age !== null && age >= set.ppkPreferredAge;
    if (preferred) {
      const lump = index.ppkLumpSumMode ? ppkLumpSum(account, set) : 0;
      const n = Math.max(1, ppkInstallments(account, set));
      const limit = lump + (value - lump) / n;
      return rule(set, true, true, 0, 'EXACT', index.ppkLumpSumMode ? texts.ppkLumpSum : texts.ppkInstallments, limit, into);
    }
    const available = early && age !== null;
    const employer = account.record.ppkEmployerShare;
    const state = account.record.ppkStateShare;
    const sharesKnown = isFiniteNumber(employer) && isFiniteNumber(state);
    let rate: number | null = null;
    if (sharesKnown) {
      const employerShare = Number.isNaN(account.ppkEmployerPart) ? employer : account.ppkEmployerPart / value;
      const stateShare = Number.isNaN(account.ppkStatePart) ? state : account.ppkStatePart / value;
      // Forfeited state money, the employer part sent back and the gain tax can add up
      // to more than the withdrawal; the cost is capped just below the whole amount.
      rate = Math.min(MAX_COST_RATE, clamp(stateShare, 0, 1) + 0.3 * clamp(employerShare, 0, 1) + (gain ?? 0) * standardRate);
    }
    const quality: FireQuality = age === null || !sharesKnown || gain === null ? 'MISSING' : 'ESTIMATE';
    const reason = age === null ? texts.ppkNoBirth
      : available ? (sharesKnown ? texts.ppkEarly : texts.ppkNoSplit)
        : texts.ppkLocked;
    return rule(set, false, available, rate, quality, reason, null, into);
  }

  const facts = contributionFacts(account);
  const yearsKnown = facts.distinctYears > 0;
  const fiveYears = facts.distinctYears >= 5;

  if (type === 'IKZE') {
    const preferred = age !== null && age >= set.ikzePreferredAge && fiveYears;
    if (preferred) return rule(set, true, true, set.ikzePreferredTaxRate, age === null || !yearsKnown ? 'MISSING' : 'EXACT', texts.ikzePreferred, null, into);
    const available = early && age !== null;
    const rate = early ? index.ikzeEarlyRate : null;
    const quality: FireQuality = age === null || !yearsKnown ? 'MISSING' : 'REQUIRES_VERIFICATION';
    const reason = age === null ? texts.ikzeNoBirth : !yearsKnown ? texts.ikzeNoYears
      : available ? texts.ikzeEarly : texts.ikzeLocked;
    return rule(set, false, available, rate, quality, reason, null, into);
  }

  // IKE and OIPE
  const oldMoney = hasOldMoney(facts, when.year);
  const ageMet = age !== null
    && (age >= set.ikePreferredAge || (age >= set.ikeEarlyRetirementAge && account.record.ownerHasEarlyRetirementRights === true));
  const preferred = ageMet && (fiveYears || oldMoney);
  if (preferred) {
    return rule(set, true, true, 0, age === null || !yearsKnown ? 'MISSING' : 'EXACT',
      fiveYears ? texts.ikePreferredFiveYears : texts.ikePreferredOldMoney, null, into);
  }
  const available = type === 'IKE' && early && age !== null;
  const rate = gain === null ? null : gain * standardRate;
  const quality: FireQuality = age === null || !yearsKnown || gain === null ? 'MISSING' : basisQuality;
  const reason = age === null ? texts.ikeNoBirth : !yearsKnown ? texts.ikeNoYears
    : type === 'OIPE' ? texts.oipeNotPreferred
      : available ? texts.ikeEarly : texts.ikeLocked;
  return rule(set, false, available, rate, quality, reason, null, into);
}

/** Source rule of an account record on a date under the withdrawal settings. */
export function withdrawalSourceRule(
  account: FireAccountBalance, date: string, settings?: FireWithdrawalSourceSettings | null,
): FireWithdrawalSourceRule {
  return sourceRuleOf(toBookAccount(account, true), ruleDateOf(date), indexSourceSettings(settings));
}

export function sourceEntryOf(index: SourceSettingsIndex, accountId: string): FireWithdrawalSourceEntry | undefined {
  return index.entries.get(accountId)?.entry;
}
