// The first-time set-up wizard: numbered steps that can be revisited once
// reached; finishing creates everything in order (see setupWizard.ts).

import { useMemo, useState } from 'react';
import { useNavigate } from 'react-router';
import { useAuth } from '../auth/AuthProvider';
import { isDesktopApp } from '../desktop/native';
import { useI18n } from '../i18n/I18nProvider';
import type { TranslationKey } from '../i18n/dictionary';
import { Button, Callout, Field, SwitchRow } from '../ui/basics';
import { MonthPicker } from '../ui/DatePicker';
import { createPrivateVault } from '../vault/store';
import { EMPTY_PASSPHRASE_ENTRY, newPassphraseProblem, preparePrivateVault, type VaultPassphraseEntry } from './privateVaultSetup';
import { SupportedCurrencyEditor } from './SupportedCurrencyEditor';
import { currencyLabel, defaultCurrencyForZone, defaultTimeZone, supportedCurrencies, supportedTimeZones, timeZoneLabel } from './setupDefaults';
import {
  WIZARD_BALANCE_TYPES,
  INVESTMENT_TYPES,
  LIABILITY_TYPES,
  NAME_MAX,
  runWorkspaceSetup,
  SetupValidationError,
  validateSetup,
  type SetupAccount,
  type SetupPerson,
} from './setupWizard';
import { selectWorkspaceRecord, type Workspace } from './types';
import { VaultPassphraseFields } from './VaultPassphraseFields';
import type { DeviceVaultState } from './deviceVault';

type Step = 'name' | 'currency' | 'storage' | 'portfolio' | 'people' | 'account';

const STEP_LABELS: Record<Step, TranslationKey> = {
  name: 'workspaces.stepName',
  currency: 'workspaces.stepCurrency',
  storage: 'workspaces.stepStorage',
  portfolio: 'workspaces.stepPortfolio',
  people: 'workspaces.stepPeople',
  account: 'workspaces.stepAccount',
};

const newId = () => (globalThis.crypto?.randomUUID?.() ?? `p-${Math.random().toString(36).slice(2)}`);

export function SetupWizard({ vault, onCreated }: { vault: DeviceVaultState; onCreated: (workspace: Workspace) => void }) {
  const { t, language } = useI18n();
  const { session } = useAuth();
  const navigate = useNavigate();
  const desktop = isDesktopApp();
  const steps: Step[] = desktop ? ['name', 'currency', 'storage', 'portfolio', 'people', 'account'] : ['name', 'currency', 'portfolio', 'people', 'account'];
  const zones = useMemo(() => supportedTimeZones(), []);
  const currencies = useMemo(() => supportedCurrencies(), []);
  const [stepIndex, setStepIndex] = useState(0);
  const [reached, setReached] = useState(0);
  const [name, setName] = useState('');
  const [timezone, setTimezone] = useState(() => defaultTimeZone(zones));
  const [baseCurrency, setBaseCurrency] = useState(() => defaultCurrencyForZone(defaultTimeZone(zones)));
  const [storageMode, setStorageMode] = useState<'CLOUD' | 'PRIVATE'>(desktop ? 'PRIVATE' : 'CLOUD');
  const [passphrase, setPassphrase] = useState<VaultPassphraseEntry>(EMPTY_PASSPHRASE_ENTRY);
  const [portfolioName, setPortfolioName] = useState('');
  const [people, setPeople] = useState<SetupPerson[]>(() => [{ id: newId(), name: session?.user.displayName ?? '', birthMonth: '' }]);
  const [account, setAccount] = useState<SetupAccount>(() => ({
    name: '',
    ownerId: '',
    kind: 'INVESTMENT',
    investmentType: 'STANDARD',
    balanceType: 'BANK_ACCOUNT',
    effect: 'ASSET',
    liquidity: 'HIGH',
    includeInFire: true,
    supportedCurrencies: [],
  }));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const step = steps[stepIndex]!;
  const ownerId = account.ownerId || people[0]?.id || '';
  const chosenCurrencies = account.supportedCurrencies.length > 0 ? account.supportedCurrencies : [baseCurrency];

  const go = (index: number) => {
    setStepIndex(index);
    setReached((value) => Math.max(value, index));
  };

  const finish = async () => {
    if (!session) return;
    const input = {
      name,
      baseCurrency,
      timezone,
      storageMode,
      portfolioName,
      people,
      account: { ...account, ownerId, supportedCurrencies: chosenCurrencies },
    };
    const problem = validateSetup(input) ?? (storageMode === 'PRIVATE' ? newPassphraseProblem(passphrase) : null);
    if (problem) {
      setError(t(problem));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      if (storageMode === 'PRIVATE') {
        try {
          await preparePrivateVault(session.user.id, passphrase);
        } catch {
          throw new Error(t('workspaces.unlockFailed'));
        }
      }
      await runWorkspaceSetup(input, {
        createDeviceDocument: (workspace) => createPrivateVault(workspace),
        select: selectWorkspaceRecord,
        onCreated,
      });
      navigate('/dashboard');
    } catch (failure) {
      if (failure instanceof SetupValidationError) setError(t(failure.key));
      else setError(failure instanceof Error && failure.message ? failure.message : t('workspaces.setupFailed'));
      setBusy(false);
    }
  };

  const zoneOptions = zones.map((zone) => (
    <option key={zone} value={zone}>
      {timeZoneLabel(zone)}
    </option>
  ));

  return (
    <section className="setup-wizard" aria-labelledby="setup-wizard-title">
      <h1 id="setup-wizard-title">{t('workspaces.wizardTitle')}</h1>
      <p>{t('workspaces.wizardIntro')}</p>
      <ol className="setup-wizard-steps">
        {steps.map((entry, index) => (
          <li key={entry}>
            <button type="button" disabled={index > reached || busy} aria-current={index === stepIndex ? 'step' : undefined} onClick={() => go(index)}>
              {index + 1}. {t(STEP_LABELS[entry])}
            </button>
          </li>
        ))}
      </ol>
      <div className="setup-wizard-step">
        {step === 'name' ? (
          <Field label={t('workspaces.workspaceName')}>
            <input name="workspaceName" maxLength={NAME_MAX} value={name} onChange={(e) => setName(e.target.value)} />
          </Field>
        ) : null}
        {step === 'currency' ? (
          <>
            <Field label={t('workspaces.timeZone')}>
              <select
                name="timezone"
                value={timezone}
                onChange={(e) => {
                  setTimezone(e.target.value);
                  setBaseCurrency(defaultCurrencyForZone(e.target.value));
                }}
              >
                {zoneOptions}
              </select>
            </Field>
            <Field label={t('workspaces.baseCurrency')}>
              <select name="baseCurrency" value={baseCurrency} onChange={(e) => setBaseCurrency(e.target.value)}>
                {currencies.map((code) => (
                  <option key={code} value={code}>
                    {currencyLabel(code, language)}
                  </option>
                ))}
              </select>
            </Field>
            <p className="ui-field-hint">{t('workspaces.timeZoneNote')}</p>
          </>
        ) : null}
        {step === 'storage' ? (
          <>
            <fieldset className="setup-storage-choice">
              <legend>{t('workspaces.storageMode')}</legend>
              {(['PRIVATE', 'CLOUD'] as const).map((mode) => (
                <label key={mode} className={storageMode === mode ? 'setup-storage-card is-selected' : 'setup-storage-card'}>
                  <input type="radio" name="storageMode" value={mode} checked={storageMode === mode} onChange={() => setStorageMode(mode)} />
                  <span>
                    <strong>{mode === 'PRIVATE' ? t('workspaces.modePrivate') : t('workspaces.modeCloud')}</strong>
                    <small>{mode === 'PRIVATE' ? t('workspaces.modePrivateHint') : t('workspaces.modeCloudHint')}</small>
                  </span>
                </label>
              ))}
            </fieldset>
            {storageMode === 'PRIVATE' && !vault.unlocked ? (
              <VaultPassphraseFields identity={vault.identity} needsPassphrase={vault.needsPassphrase} entry={passphrase} onChange={setPassphrase} />
            ) : null}
          </>
        ) : null}
        {step === 'portfolio' ? (
          <Field label={t('workspaces.portfolioName')}>
            <input name="portfolioName" maxLength={NAME_MAX} value={portfolioName} onChange={(e) => setPortfolioName(e.target.value)} />
          </Field>
        ) : null}
        {step === 'people' ? (
          <div className="setup-people">
            {people.map((person, index) => (
              <div key={person.id} className="setup-person">
                <Field label={t('workspaces.personName')}>
                  <input
                    name={`personName${index}`}
                    maxLength={NAME_MAX}
                    value={person.name}
                    onChange={(e) => setPeople((list) => list.map((p) => (p.id === person.id ? { ...p, name: e.target.value } : p)))}
                  />
                </Field>
                <Field label={t('workspaces.birthMonth')}>
                  <MonthPicker
                    name={`birthMonth${index}`}
                    ariaLabel={t('workspaces.birthMonth')}
                    value={person.birthMonth || null}
                    onChange={(month) => setPeople((list) => list.map((p) => (p.id === person.id ? { ...p, birthMonth: month ?? '' } : p)))}
                  />
                </Field>
                {people.length > 1 ? (
                  <Button variant="ghost" onClick={() => setPeople((list) => list.filter((p) => p.id !== person.id))}>
                    {t('workspaces.removePerson')}
                  </Button>
                ) : null}
              </div>
            ))}
            <Button variant="secondary" onClick={() => setPeople((list) => [...list, { id: newId(), name: '', birthMonth: '' }])}>
              {t('workspaces.addPerson')}
            </Button>
          </div>
        ) : null}
        {step === 'account' ? (
          <div className="setup-account">
            <Field label={t('workspaces.accountName')}>
              <input name="accountName" maxLength={NAME_MAX} value={account.name} onChange={(e) => setAccount({ ...account, name: e.target.value })} />
            </Field>
            <Field label={t('workspaces.accountOwner')}>
              <select name="accountOwner" value={ownerId} onChange={(e) => setAccount({ ...account, ownerId: e.target.value })}>
                {people.map((person) => (
                  <option key={person.id} value={person.id}>
                    {person.name || '—'}
                  </option>
                ))}
              </select>
            </Field>
            <Field label={t('workspaces.accountKind')}>
              <select name="accountKind" value={account.kind} onChange={(e) => setAccount({ ...account, kind: e.target.value as SetupAccount['kind'] })}>
                <option value="INVESTMENT">{t('workspaces.kindInvestment')}</option>
                <option value="BALANCE">{t('workspaces.kindBalance')}</option>
              </select>
            </Field>
            {account.kind === 'INVESTMENT' ? (
              <Field label={t('workspaces.investmentType')}>
                <select name="investmentType" value={account.investmentType} onChange={(e) => setAccount({ ...account, investmentType: e.target.value as SetupAccount['investmentType'] })}>
                  {INVESTMENT_TYPES.map((type) => (
                    <option key={type} value={type}>
                      {type === 'STANDARD' ? t('workspaces.typeStandard') : type === 'OTHER' ? t('workspaces.typeOther') : type === 'CRYPTO' ? t('workspaces.typeCrypto') : type}
                    </option>
                  ))}
                </select>
              </Field>
            ) : (
              <>
                <Field label={t('workspaces.balanceType')}>
                  <select
                    name="balanceType"
                    value={account.balanceType}
                    onChange={(e) => {
                      const balanceType = e.target.value as SetupAccount['balanceType'];
                      setAccount({ ...account, balanceType, effect: LIABILITY_TYPES.includes(balanceType) ? 'LIABILITY' : account.effect });
                    }}
                  >
                    {WIZARD_BALANCE_TYPES.map((type) => (
                      <option key={type} value={type}>
                        {t(`workspaces.balance.${type}` as TranslationKey)}
                      </option>
                    ))}
                  </select>
                </Field>
                <Field label={t('workspaces.effect')}>
                  <select name="effect" value={account.effect} onChange={(e) => setAccount({ ...account, effect: e.target.value as SetupAccount['effect'] })}>
                    <option value="ASSET">{t('workspaces.effectAsset')}</option>
                    <option value="LIABILITY">{t('workspaces.effectLiability')}</option>
                  </select>
                </Field>
              </>
            )}
            <Field label={t('workspaces.liquidity')}>
              <select name="liquidity" value={account.liquidity} onChange={(e) => setAccount({ ...account, liquidity: e.target.value as SetupAccount['liquidity'] })}>
                <option value="HIGH">{t('workspaces.liquidityHigh')}</option>
                <option value="MEDIUM">{t('workspaces.liquidityMedium')}</option>
                <option value="LOW">{t('workspaces.liquidityLow')}</option>
              </select>
            </Field>
            <SwitchRow title={t('workspaces.includeInFire')} checked={account.includeInFire} onChange={(includeInFire) => setAccount({ ...account, includeInFire })} />
            <SupportedCurrencyEditor
              label={t('workspaces.supportedCurrencies')}
              name="supportedCurrencies"
              value={chosenCurrencies}
              currencies={currencies}
              onChange={(supportedCurrencies) => setAccount({ ...account, supportedCurrencies })}
            />
          </div>
        ) : null}
      </div>
      {error ? <Callout tone="danger">{error}</Callout> : null}
      <div className="setup-wizard-actions">
        {stepIndex > 0 ? (
          <Button variant="secondary" onClick={() => go(stepIndex - 1)} disabled={busy}>
            {t('common.back')}
          </Button>
        ) : null}
        {stepIndex < steps.length - 1 ? (
          <Button onClick={() => go(stepIndex + 1)} disabled={busy}>
            {t('workspaces.next')}
          </Button>
        ) : (
          <Button onClick={() => void finish()} disabled={busy}>
            {busy ? t('common.saving') : t('workspaces.startUsing')}
          </Button>
        )}
      </div>
    </section>
  );
}
