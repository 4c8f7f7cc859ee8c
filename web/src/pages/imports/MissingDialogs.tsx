// The dialogs that create the accounts and asset classes a spreadsheet file names but the
// workspace does not have yet, one after the other.

import { useState, type FormEvent } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import type { MissingAccount } from '../../imports/loaders';
import { Button, Callout, Field, Modal } from '../../ui';
import { INVESTMENT_TYPES, LIQUIDITY_LEVELS, type Liquidity, type Person, type Portfolio } from '../accounts/model';

export function MissingListDialog({
  kind,
  items,
  noPortfolio,
  onCancel,
  onCreate,
}: {
  kind: 'accounts' | 'classes';
  items: ReadonlyArray<{ name: string; detail?: string }>;
  noPortfolio?: boolean;
  onCancel: () => void;
  onCreate: () => void;
}) {
  const { t } = useI18n();
  return (
    <Modal
      onClose={onCancel}
      title={t(kind === 'accounts' ? 'imports.missingAccountsTitle' : 'imports.missingClassesTitle')}
      footer={
        <>
          <Button variant="secondary" onClick={onCancel}>
            {t('imports.cancel')}
          </Button>
          <Button onClick={onCreate} disabled={kind === 'accounts' && noPortfolio}>
            {t(kind === 'accounts' ? 'imports.createMissingAccounts' : 'imports.createMissingClasses')}
          </Button>
        </>
      }
    >
      <p>{t(kind === 'accounts' ? 'imports.missingAccountsText' : 'imports.missingClassesText')}</p>
      <ul className="import-missing-list">
        {items.map((item) => (
          <li key={item.name}>
            <strong>{item.name}</strong>
            {item.detail ? <span className="muted"> · {item.detail}</span> : null}
          </li>
        ))}
      </ul>
      {kind === 'accounts' && noPortfolio ? <Callout tone="warning">{t('imports.needPortfolio')}</Callout> : null}
    </Modal>
  );
}

export interface NewAccountBody {
  name: string;
  ownerPersonId: string | null;
  liquidity: Liquidity;
  includeInFire: boolean;
  portfolioId: string;
  supportedCurrencies: string[];
  kind: 'INVESTMENT';
  investmentAccountType: string;
}

function Steps({ names, current }: { names: readonly string[]; current: number }) {
  const { t } = useI18n();
  return (
    <>
      <progress className="import-steps-progress" max={names.length} value={current} />
      <ol className="import-steps">
        {names.map((name, index) => (
          <li key={`${name}-${index}`} data-state={index < current ? 'done' : index === current ? 'now' : 'waiting'}>
            <span>{name}</span>
            <span className="muted">{index < current ? t('imports.stepDone') : index === current ? t('imports.stepNow') : t('imports.stepWaiting')}</span>
          </li>
        ))}
      </ol>
    </>
  );
}

export function AccountStepDialog({
  missing,
  index,
  created,
  portfolios,
  people,
  lastPortfolioId,
  onCancel,
  onSubmit,
}: {
  missing: readonly MissingAccount[];
  index: number;
  created: string | null;
  portfolios: readonly Portfolio[];
  people: readonly Person[];
  lastPortfolioId: string | null;
  onCancel: () => void;
  onSubmit: (body: NewAccountBody) => Promise<string | null>;
}) {
  const { t } = useI18n();
  const item = missing[index];
  const [name, setName] = useState(item.name);
  const [owner, setOwner] = useState('');
  const [portfolioId, setPortfolioId] = useState(lastPortfolioId ?? portfolios[0]?.id ?? '');
  const [type, setType] = useState('STANDARD');
  const [liquidity, setLiquidity] = useState<Liquidity>('HIGH');
  const [fire, setFire] = useState(true);
  const [currencies, setCurrencies] = useState(item.currencies.join(', '));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const codes = [...new Set(currencies.split(/[\s,;]+/).map((code) => code.trim().toUpperCase()).filter((code) => /^[A-Z]{3}$/.test(code)))];
  const last = index === missing.length - 1;
  const ready = name.trim() !== '' && portfolioId !== '' && codes.length > 0 && !saving;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!ready) return;
    setSaving(true);
    setError(null);
    const failure = await onSubmit({
      name: name.trim(),
      ownerPersonId: owner || null,
      liquidity,
      includeInFire: fire,
      portfolioId,
      supportedCurrencies: codes,
      kind: 'INVESTMENT',
      investmentAccountType: type,
    });
    setSaving(false);
    if (failure) setError(failure);
  };

  return (
    <Modal onClose={onCancel} canClose={!saving} title={t('accounts.addTitle')} subtitle={t('imports.accountStep', { current: index + 1, total: missing.length })}>
      <form className="import-step-form" onSubmit={submit}>
        <Steps names={missing.map((m) => m.name)} current={index} />
        {created ? <Callout tone="success">{t('imports.accountCreatedNext', { name: created })}</Callout> : null}
        <Field label={t('accounts.name')}>
          <input name="accountName" required maxLength={120} value={name} onChange={(event) => setName(event.target.value)} />
        </Field>
        <Field label={t('accounts.owner')}>
          <select name="owner" value={owner} onChange={(event) => setOwner(event.target.value)}>
            <option value="">{t('accounts.noOwner')}</option>
            {people.map((person) => (
              <option key={person.id} value={person.id}>
                {person.name}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t('accounts.portfolio')}>
          <select name="portfolioId" value={portfolioId} onChange={(event) => setPortfolioId(event.target.value)}>
            {portfolios.map((portfolio) => (
              <option key={portfolio.id} value={portfolio.id}>
                {portfolio.name}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t('accounts.purpose')}>
          <select name="purpose" value="INVESTMENT" disabled>
            <option value="INVESTMENT">{t('accounts.kindInvestment')}</option>
          </select>
        </Field>
        <Field label={t('imports.investmentAccountType')}>
          <select name="investmentAccountType" value={type} onChange={(event) => setType(event.target.value)}>
            {INVESTMENT_TYPES.map((value) => (
              <option key={value} value={value}>
                {t(`accounts.investmentType.${value}`)}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t('accounts.liquidity')}>
          <select name="liquidity" value={liquidity} onChange={(event) => setLiquidity(event.target.value as Liquidity)}>
            {LIQUIDITY_LEVELS.map((value) => (
              <option key={value} value={value}>
                {t(`accounts.liquidity.${value}`)}
              </option>
            ))}
          </select>
        </Field>
        <label className="import-check">
          <input type="checkbox" name="includeInFire" checked={fire} onChange={(event) => setFire(event.target.checked)} />
          {t('accounts.includeInFire')}
        </label>
        <Field label={t('accounts.currencies')}>
          <input name="supportedCurrencies" value={currencies} onChange={(event) => setCurrencies(event.target.value)} />
        </Field>
        {error ? <Callout tone="danger">{error}</Callout> : null}
        <div className="import-step-actions">
          <Button variant="secondary" onClick={onCancel} disabled={saving}>
            {t('imports.cancel')}
          </Button>
          <Button type="submit" disabled={!ready}>
            {saving ? t('accounts.saving') : t(last ? 'imports.createFinalAccount' : 'imports.createAndContinue')}
          </Button>
        </div>
      </form>
    </Modal>
  );
}

export function AssetClassStepDialog({
  missing,
  index,
  onCancel,
  onSubmit,
}: {
  missing: readonly string[];
  index: number;
  onCancel: () => void;
  onSubmit: (name: string) => Promise<string | null>;
}) {
  const { t } = useI18n();
  const [name, setName] = useState(missing[index]);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const last = index === missing.length - 1;
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (name.trim() === '' || saving) return;
    setSaving(true);
    setError(null);
    const failure = await onSubmit(name.trim());
    setSaving(false);
    if (failure) setError(failure);
  };
  return (
    <Modal onClose={onCancel} canClose={!saving} title={t('imports.addAssetClass')} subtitle={t('imports.classStep', { current: index + 1, total: missing.length })}>
      <form className="import-step-form" onSubmit={submit}>
        <Steps names={missing} current={index} />
        <Field label={t('imports.assetClassName')}>
          <input name="assetClassName" required maxLength={80} value={name} onChange={(event) => setName(event.target.value)} />
        </Field>
        {error ? <Callout tone="danger">{error}</Callout> : null}
        <div className="import-step-actions">
          <Button variant="secondary" onClick={onCancel} disabled={saving}>
            {t('imports.cancel')}
          </Button>
          <Button type="submit" disabled={name.trim() === '' || saving}>
            {saving ? t('accounts.saving') : t(last ? 'imports.createFinalClass' : 'imports.createAndContinue')}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
