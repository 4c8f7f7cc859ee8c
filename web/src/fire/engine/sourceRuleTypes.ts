// The records the withdrawal source rules hand to the account book and the
// allocation: a rule as the allocation works with it and the withdrawal
// settings in the form it reads them. Both taxRules.ts and book.ts use them.

import type { FireQuality, FireTaxRuleSet, FireWithdrawalSourceEntry } from './types';

export interface RuleTexts {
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

/** The withdrawal settings in the form the allocation reads them. */
export interface SourceSettingsIndex {
  manual: boolean;
  allowEarly: boolean;
  ikzeEarlyRate: number;
  ppkLumpSumMode: boolean;
  entries: Map<string, SourceSettingsEntry>;
}

export interface SourceSettingsEntry { entry: FireWithdrawalSourceEntry; position: number }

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
