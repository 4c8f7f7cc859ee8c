// Withdrawal source rules: whether an account may be drawn on a date, whether the
// access is preferred (tax-free or reduced), at which tax or cost rate, and why.

import { type BookAccount, type ContributionFacts, contributionFacts, toBookAccount } from './book';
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

/** The code of a rule's reason: its text in Polish is the rule's `reason`, its dictionary text is `fireReasons.<code>`. */
export type FireReasonCode = keyof RuleTexts;

/** The figures a reason's text quotes, as the rule set gives them. */
export function reasonParams(set: FireTaxRuleSet): Record<string, string> {
  return {
    rate: percent(set.standardCapitalGainsTaxRate),
    ikzeAge: String(set.ikzePreferredAge),
    ikzeRate: percent(set.ikzePreferredTaxRate),
    ppkAge: String(set.ppkPreferredAge),
    ppkShare: percent(set.ppkLumpSumShare),
    ppkInstallments: String(set.ppkInstallments),
  };
}

/** The Polish reason texts of a rule set, by code. */
export function reasonTexts(set: FireTaxRuleSet): Readonly<Record<FireReasonCode, string>> {
  return textsOf(set);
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
  entries: Map<string, SourceSettingsEntry>;
}

export interface SourceSettingsEntry { entry: FireWithdrawalSourceEntry; position: number }

/** The account's entry in the settings, looked up once per account and settings index. */
export function settingsEntryOf(account: BookAccount, index: SourceSettingsIndex): SourceSettingsEntry | undefined {
  if (account.settingsIndex !== index) {
    account.settingsIndex = index;
    account.settingsEntry = index.entries.get(account.accountId);
  }
  return account.settingsEntry;
}

const DEFAULT_INDEX = buildIndex(undefined);

function buildIndex(settings: FireWithdrawalSourceSettings | undefined): SourceSettingsIndex {
  const entries = new Map<string, SourceSettingsEntry>();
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

/**
 * A source rule as the allocation works with it. The rate and the statutory limit are
 * plain numbers with a flag for "none", so that the record a hot loop reuses stores
 * them in place instead of boxing a number on every write.
 */
export interface SourceRule {
  preferred: boolean;
  available: boolean;
  hasRate: boolean;
  rate: number;
  quality: FireQuality;
  reasonCode: FireReasonCode;
  /** The rule set's reason texts: the reason's text is looked up only where a result shows it. */
  texts: Readonly<Record<FireReasonCode, string>>;
  ruleSet: FireTaxRuleSet;
  hasLimit: boolean;
  limit: number;
}

/** The Polish text of a rule's reason. */
export function ruleReason(rule: SourceRule): string {
  return rule.texts[rule.reasonCode];
}

export function newSourceRule(): SourceRule {
  return {
    preferred: false, available: false, hasRate: false, rate: Number.NaN, quality: 'EXACT', reasonCode: 'other',
    texts: textsOf(FIRE_TAX_RULE_SETS[0]), ruleSet: FIRE_TAX_RULE_SETS[0], hasLimit: false, limit: Number.NaN,
  };
}

/** The rule as a record: rate and limit null when none. */
export function sourceRuleRecord(rule: SourceRule): FireWithdrawalSourceRule {
  return {
    preferred: rule.preferred,
    available: rule.available,
    effectiveTaxRate: rule.hasRate ? rule.rate : null,
    quality: rule.quality,
    reason: ruleReason(rule),
    reasonCode: rule.reasonCode,
    ruleEffectiveFrom: rule.ruleSet.effectiveFrom,
    ruleVersion: rule.ruleSet.id,
    statutoryMonthlyLimit: rule.hasLimit ? rule.limit : null,
  };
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

/**
 * Source rule of a working account on a date, written into `into` (a fresh record
 * without it). Every branch only sets the locals below; the record is filled once at
 * the end.
 */
export function sourceRuleOf(
  account: BookAccount, when: RuleDate, index: SourceSettingsIndex, into: SourceRule = newSourceRule(),
): SourceRule {
  const set = when.ruleSet;
  let preferred = false;
  let available = false;
  let hasRate = false;
  let rate = 0;
  let quality: FireQuality = 'EXACT';
  let reason: FireReasonCode;
  let hasLimit = false;
  let limit = 0;

  const entry = settingsEntryOf(account, index)?.entry;
  const value = account.value;
  const type = account.accountType;
  if (entry && entry.enabled === false) {
    reason = 'disabled';
  } else if (!(value > 0)) {
    reason = 'empty';
  } else {
    const standardRate = set.standardCapitalGainsTaxRate;
    const basis = account.taxBasis;
    const gainKnown = !Number.isNaN(basis);
    const gain = gainKnown ? Math.min(1, Math.max(0, (value - Math.max(0, basis)) / value)) : 0;
    const basisQuality = (account.taxBasisQuality ?? (gainKnown ? 'ESTIMATE' : 'MISSING')) as FireQuality;

    if (type === 'STANDARD') {
      preferred = true;
      available = true;
      hasRate = true;
      if (gainKnown) {
        rate = gain * standardRate;
        quality = basisQuality;
        reason = 'standardWithBasis';
      } else {
        rate = standardRate;
        quality = 'MISSING';
        reason = 'standardNoBasis';
      }
    } else if (type !== 'IKE' && type !== 'OIPE' && type !== 'IKZE' && type !== 'PPK') {
      preferred = true;
      available = true;
      hasRate = true;
      rate = 0;
      quality = 'MISSING';
      reason = 'other';
    } else {
      const age = ownerAge(account, when.month);
      const ageKnown = age !== null;
      const early = index.allowEarly;

      if (type === 'PPK') {
        if (ageKnown && age >= set.ppkPreferredAge) {
          const lump = index.ppkLumpSumMode ? ppkLumpSum(account, set) : 0;
          const n = Math.max(1, ppkInstallments(account, set));
          preferred = true;
          available = true;
          hasRate = true;
          rate = 0;
          quality = 'EXACT';
          reason = index.ppkLumpSumMode ? 'ppkLumpSum' : 'ppkInstallments';
          hasLimit = true;
          limit = lump + (value - lump) / n;
        } else {
          available = early && ageKnown;
          const employer = account.record.ppkEmployerShare;
          const state = account.record.ppkStateShare;
          const sharesKnown = isFiniteNumber(employer) && isFiniteNumber(state);
          if (sharesKnown) {
            const employerShare = Number.isNaN(account.ppkEmployerPart) ? employer : account.ppkEmployerPart / value;
            const stateShare = Number.isNaN(account.ppkStatePart) ? state : account.ppkStatePart / value;
            // Forfeited state money, the employer part sent back and the gain tax can add up
            // to more than the withdrawal; the cost is capped just below the whole amount.
            hasRate = true;
            rate = Math.min(MAX_COST_RATE, clamp(stateShare, 0, 1) + 0.3 * clamp(employerShare, 0, 1) + gain * standardRate);
          }
          quality = !ageKnown || !sharesKnown || !gainKnown ? 'MISSING' : 'ESTIMATE';
          reason = !ageKnown ? 'ppkNoBirth'
            : available ? (sharesKnown ? 'ppkEarly' : 'ppkNoSplit')
              : 'ppkLocked';
        }
      } else {
        const facts = contributionFacts(account);
        const yearsKnown = facts.distinctYears > 0;
        const fiveYears = facts.distinctYears >= 5;

        if (type === 'IKZE') {
          if (ageKnown && age >= set.ikzePreferredAge && fiveYears) {
            preferred = true;
            available = true;
            hasRate = true;
            rate = set.ikzePreferredTaxRate;
            quality = !yearsKnown ? 'MISSING' : 'EXACT';
            reason = 'ikzePreferred';
          } else {
            available = early && ageKnown;
            hasRate = early;
            rate = early ? index.ikzeEarlyRate : 0;
            quality = !ageKnown || !yearsKnown ? 'MISSING' : 'REQUIRES_VERIFICATION';
            reason = !ageKnown ? 'ikzeNoBirth' : !yearsKnown ? 'ikzeNoYears'
              : available ? 'ikzeEarly' : 'ikzeLocked';
          }
        } else {
          // IKE and OIPE
          const oldMoney = hasOldMoney(facts, when.year);
          const ageMet = ageKnown
            && (age >= set.ikePreferredAge || (age >= set.ikeEarlyRetirementAge && account.record.ownerHasEarlyRetirementRights === true));
          if (ageMet && (fiveYears || oldMoney)) {
            preferred = true;
            available = true;
            hasRate = true;
            rate = 0;
            quality = !yearsKnown ? 'MISSING' : 'EXACT';
            reason = fiveYears ? 'ikePreferredFiveYears' : 'ikePreferredOldMoney';
          } else {
            available = type === 'IKE' && early && ageKnown;
            hasRate = gainKnown;
            rate = gainKnown ? gain * standardRate : 0;
            quality = !ageKnown || !yearsKnown || !gainKnown ? 'MISSING' : basisQuality;
            reason = !ageKnown ? 'ikeNoBirth' : !yearsKnown ? 'ikeNoYears'
              : type === 'OIPE' ? 'oipeNotPreferred'
                : available ? 'ikeEarly' : 'ikeLocked';
          }
        }
      }
    }
  }

  into.preferred = preferred;
  into.available = available;
  into.hasRate = hasRate;
  into.rate = rate;
  into.quality = quality;
  into.reasonCode = reason;
  into.texts = when.texts;
  into.ruleSet = set;
  into.hasLimit = hasLimit;
  into.limit = limit;
  return into;
}

/** Source rule of an account record on a date under the withdrawal settings. */
export function withdrawalSourceRule(
  account: FireAccountBalance, date: string, settings?: FireWithdrawalSourceSettings | null,
): FireWithdrawalSourceRule {
  return sourceRuleRecord(sourceRuleOf(toBookAccount(account, true), ruleDateOf(date), indexSourceSettings(settings)));
}

export function sourceEntryOf(index: SourceSettingsIndex, accountId: string): FireWithdrawalSourceEntry | undefined {
  return index.entries.get(accountId)?.entry;
}
