// The reasons of the withdrawal rules in the interface language, and the
// whole-retirement table of the resilience trace.

import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { FireTraceAccount } from '../../fire/engine/resilience';
import { FIRE_TAX_RULE_SETS, reasonParams, reasonTexts, type FireReasonCode } from '../../fire/engine/taxRules';
import type { TranslationKey } from '../../i18n/dictionary';
import { I18nProvider } from '../../i18n/I18nProvider';
import { LANGUAGES } from '../../platform/languages';
import { translate } from '../../i18n/translate';
import { TraceAccountsTable } from './FireResilienceView';
import { fireAccountName } from '../../fire/reasonTexts';

afterEach(cleanup);

describe('reason codes of the withdrawal rules', () => {
  const cases = FIRE_TAX_RULE_SETS.flatMap((set) => (Object.keys(reasonTexts(set)) as FireReasonCode[]).map((code) => [set.id, code] as const));

  it.each(cases)('%s %s reads in Polish as the engine\'s text and has its own text in every other language', (version, code) => {
    const set = FIRE_TAX_RULE_SETS.find((candidate) => candidate.id === version)!;
    const texts = Object.fromEntries(LANGUAGES.map((language) => [language, translate(language, `fireReasons.${code}` as TranslationKey, reasonParams(set))]));
    expect(texts.pl).toBe(reasonTexts(set)[code]);
    for (const language of LANGUAGES) {
      expect(texts[language]).not.toMatch(/\{\{|fireReasons\./);
      if (language !== 'pl') expect(texts[language]).not.toBe(texts.pl);
    }
  });
});

const account = (accountId: string, accountName: string, extra: Partial<FireTraceAccount>): FireTraceAccount => ({
  accountId, accountName, accountType: 'STANDARD',
  grossWithdrawalToday: 1000, taxOrCostToday: 0, netWithdrawalToday: 1000,
  grossWithdrawalNominal: 2000, taxOrCostNominal: 0, netWithdrawalNominal: 2000,
  quality: 'EXACT', reason: '', endingBalanceToday: 0, endingBalanceNominal: 0,
  ...extra,
});

describe('whole-retirement table of the trace', () => {
  it('names the made-up accounts, shows each rule in the interface language and a stored reason without code as it is', () => {
    const set = FIRE_TAX_RULE_SETS[FIRE_TAX_RULE_SETS.length - 1];
    render(
      <I18nProvider initialLanguage="en">
        <TraceAccountsTable
          today={false}
          currency="PLN"
          accounts={[
            account('__FIRE_RESILIENCE_OTHER__', '__FIRE_RESILIENCE_OTHER__', { accountType: 'OTHER', reason: reasonTexts(set).other, reasonCode: 'other', ruleVersion: set.id }),
            account('__FIRE_RESILIENCE_UNASSIGNED_STANDARD__', '__FIRE_RESILIENCE_UNASSIGNED_STANDARD__', { reason: reasonTexts(set).standardWithBasis, reasonCode: 'standardWithBasis', ruleVersion: set.id }),
            account('ike-1', 'IKE Ala', { reason: 'Tekst zapisanego wyniku.' }),
          ]}
        />
      </I18nProvider>,
    );
    expect(document.querySelector('.fire-trace-accounts-title')?.textContent).toBe('Whole retirement, by account');
    expect([...document.querySelectorAll('.fire-trace-accounts thead th')].map((cell) => cell.textContent)).toEqual([
      'Account', 'Net withdrawn', 'Ending balance of this path', 'Gross withdrawn', 'Tax or cost', 'Rule',
    ]);
    const rows = [...document.querySelectorAll('.fire-trace-accounts tbody tr')].map((row) => [row.querySelector('th')?.textContent, row.querySelector('.fire-note')?.textContent]);
    expect(rows).toEqual([
      ['Other FIRE capital', 'No supported tax rule; a withdrawal without cost is assumed and needs checking.'],
      ['Unassigned contributions', `Available at any time; ${reasonParams(set).rate}% tax applies to the modelled part that is gain.`],
      ['IKE Ala', 'Tekst zapisanego wyniku.'],
    ]);
  });
});

describe('names of the accounts the FIRE engine makes up', () => {
  it.each([
    ['__FIRE_OTHER_ASSETS__', 'Other FIRE capital', 'Pozostały kapitał FIRE'],
    ['__FIRE_RESILIENCE_OTHER__', 'Other FIRE capital', 'Pozostały kapitał FIRE'],
    ['__FIRE_RESILIENCE_UNASSIGNED_STANDARD__', 'Unassigned contributions', null],
    ['ike-1', 'IKE Ala', 'IKE Ala'],
  ])('%s reads %s', (accountId, english, polish) => {
    const name = (language: 'en' | 'pl') => fireAccountName((key, variables) => translate(language, key, variables), { accountId, accountName: accountId === 'ike-1' ? 'IKE Ala' : accountId });
    expect(name('en')).toBe(english);
    expect(name('pl')).not.toMatch(/__/);
    if (polish) expect(name('pl')).toBe(polish);
  });
});
