// The interface texts of the withdrawal rules' reasons and of the accounts the
// resilience analysis makes up: a reason with a code reads as the code's text
// in the interface language with the rule set's figures; a stored result
// without a code keeps the text it carries.

import type { TranslationKey } from '../i18n/dictionary';
import { fireReasons } from '../i18n/dictionary/fireReasons';
import { FIRE_TAX_RULE_SETS, reasonParams } from './engine/taxRules';
import { OTHER_ASSETS_ID } from './engine/book';
import { RESILIENCE_OTHER_ID, RESILIENCE_UNASSIGNED_ID } from './engine/resilience';

type Translate = (key: TranslationKey, variables?: Record<string, string | number>) => string;

export interface ReasonRecord {
  reason?: string | null;
  reasonCode?: string | null;
  ruleVersion?: string | null;
}

/** The reason of a rule result or trace account in the interface language. */
export function reasonText(t: Translate, record: ReasonRecord): string {
  const code = record.reasonCode;
  if (typeof code !== 'string' || !Object.prototype.hasOwnProperty.call(fireReasons, code)) return record.reason ?? '';
  const set = FIRE_TAX_RULE_SETS.find((candidate) => candidate.id === record.ruleVersion) ?? FIRE_TAX_RULE_SETS[FIRE_TAX_RULE_SETS.length - 1];
  return t(`fireReasons.${code}` as TranslationKey, reasonParams(set));
}

/** The name an account of the analysis is shown by: the made-up ones have names of their own. */
export function fireAccountName(t: Translate, account: { accountId: string; accountName?: string | null }): string {
  if (account.accountId === RESILIENCE_OTHER_ID || account.accountId === OTHER_ASSETS_ID) return t('fire.traceOtherAccount');
  if (account.accountId === RESILIENCE_UNASSIGNED_ID) return t('fire.traceUnassignedAccount');
  return account.accountName || account.accountId;
}
