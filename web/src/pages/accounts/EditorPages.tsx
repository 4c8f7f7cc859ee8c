// The standalone editor pages: add or edit an account, add or rename a
// portfolio. They send only the fields they show; the server keeps the rest.

import { useEffect, useMemo, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { useNavigate, useParams } from 'react-router';
import { useI18n } from '../../i18n/I18nProvider';
import { BackLink, Button, Callout, Field, PageHeading } from '../../ui/basics';
import { SupportedCurrencyEditor } from '../../workspaces/SupportedCurrencyEditor';
import { useWorkspaceAccounts, useWorkspacePeople, useWorkspacePortfolios } from '../../workspaces/hooks';
import { investmentTypeLabel } from './AccountDialog';
import { InvestmentTypeSelect, OwnerSelect, PortfolioSelect, TradingSwitches, useAccountDelete } from './AccountFields';
import { IkzeVariantField, saveIkzeDefaultVariant, useIkzeDefaultVariant } from './IkzeVariantField';
import { type Account, type Person, type Portfolio } from './model';
import { apiMessage, useWorkspaceRecord, workspaceCall } from './shared';
import './accounts.css';

const SETUP_PATH = '/portfolios-accounts';
const LABELLED_TYPES = ['STANDARD', 'CRYPTO', 'UNKNOWN', 'OTHER'];

function EditorFrame({ title, children }: { title: string; children: ReactNode }) {
  const { t } = useI18n();
  return (
    <div className="editor-page">
      <BackLink to={SETUP_PATH}>{t('accounts.backToSetup')}</BackLink>
      <PageHeading title={title} />
      {children}
    </div>
  );
}

const ErrorLine = ({ text }: { text: string | null }) =>
  text ? (
    <p className="form-error" role="alert">
      {text}
    </p>
  ) : null;

interface AccountFields {
  portfolioId: string;
  name: string;
  ownerPersonId: string | null;
  investmentAccountType: string;
  fractionalSharesEnabled: boolean;
  currencyConversionEnabled: boolean;
  supportedCurrencies: string[];
}

function AccountFieldset({
  fields,
  onChange,
  portfolios,
  people,
  investment,
  usedCurrencies,
  typeLabel,
  storedType = null,
}: {
  fields: AccountFields;
  onChange: (patch: Partial<AccountFields>) => void;
  portfolios: readonly Portfolio[];
  people: readonly Person[];
  investment: boolean;
  usedCurrencies: readonly string[];
  typeLabel: (type: string) => string;
  /** The stored account's type; null for a new account. */
  storedType?: string | null;
}) {
  const { t } = useI18n();
  return (
    <>
      <div className="account-form-grid">
        <PortfolioSelect value={fields.portfolioId} portfolios={portfolios} onChange={(portfolioId) => onChange({ portfolioId })} />
        <Field label={t('accounts.name')}>
          <input name="name" required value={fields.name} placeholder={t('accounts.namePlaceholder')} onChange={(e) => onChange({ name: e.target.value })} />
        </Field>
        <OwnerSelect value={fields.ownerPersonId} people={people} onChange={(ownerPersonId) => onChange({ ownerPersonId })} />
        {investment ? <InvestmentTypeSelect value={fields.investmentAccountType} storedType={storedType} typeLabel={typeLabel} onChange={(investmentAccountType) => onChange({ investmentAccountType })} /> : null}
      </div>
      {investment ? <TradingSwitches fractional={fields.fractionalSharesEnabled} conversion={fields.currencyConversionEnabled} onChange={onChange} /> : null}
      <SupportedCurrencyEditor
        label={t('accounts.currencies')}
        value={fields.supportedCurrencies}
        usedCurrencies={usedCurrencies}
        onChange={(codes) => onChange({ supportedCurrencies: codes })}
        name="supportedCurrencies"
      />
    </>
  );
}

export function AddAccountPage() {
  const { t } = useI18n();
  const navigate = useNavigate();
  const portfolios = useWorkspacePortfolios<Portfolio>();
  const people = useWorkspacePeople<Person>();
  const { baseCurrency, record } = useWorkspaceRecord();
  const [fields, setFields] = useState<AccountFields>({
    portfolioId: '',
    name: '',
    ownerPersonId: null,
    investmentAccountType: 'STANDARD',
    fractionalSharesEnabled: false,
    currencyConversionEnabled: false,
    supportedCurrencies: [],
  });
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const filled = useRef(false);
  useEffect(() => {
    if (filled.current || !record) return;
    filled.current = true;
    setFields((current) => (current.supportedCurrencies.length > 0 ? current : { ...current, supportedCurrencies: [baseCurrency] }));
  }, [record, baseCurrency]);
  const change = (patch: Partial<AccountFields>) => setFields((current) => ({ ...current, ...patch }));
  const typeLabel = (type: string) => (LABELLED_TYPES.includes(type) ? investmentTypeLabel(t, type) : type);

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (saving || !portfolios.workspaceId) return;
    if (!portfolios.list.some((p) => p.id === fields.portfolioId)) {
      setError(t('accounts.selectPortfolio'));
      return;
    }
    setSaving(true);
    setError(null);
    try {
      await workspaceCall(
        portfolios.workspaceId,
        'POST',
        '/accounts',
        {
          portfolioId: fields.portfolioId,
          name: fields.name,
          fractionalSharesEnabled: fields.fractionalSharesEnabled,
          currencyConversionEnabled: fields.currencyConversionEnabled,
          supportedCurrencies: fields.supportedCurrencies.length > 0 ? fields.supportedCurrencies : [baseCurrency],
          investmentAccountType: fields.investmentAccountType,
          ownerPersonId: fields.ownerPersonId,
        },
        portfolios.token,
      );
      navigate(SETUP_PATH);
    } catch (failure) {
      setError(apiMessage(failure, t('accounts.createFailed')));
    } finally {
      setSaving(false);
    }
  };

  return (
    <EditorFrame title={t('accounts.addTitle')}>
      {portfolios.loading ? <p className="muted">{t('accounts.loadingPortfolios')}</p> : null}
      {!portfolios.loading && portfolios.list.length === 0 ? <Callout tone="warning">{t('accounts.noPortfolio')}</Callout> : null}
      <form onSubmit={save} className="editor-page">
        <AccountFieldset fields={fields} onChange={change} portfolios={portfolios.list} people={people.list} investment usedCurrencies={[]} typeLabel={typeLabel} />
        <ErrorLine text={error} />
        <div className="editor-page-actions">
          <Button type="submit" disabled={saving || fields.name.trim() === ''}>
            {saving ? t('accounts.saving') : t('accounts.save')}
          </Button>
        </div>
      </form>
    </EditorFrame>
  );
}

export function EditAccountPage() {
  const { t } = useI18n();
  const { accountId } = useParams();
  const accounts = useWorkspaceAccounts<Account>();
  const portfolios = useWorkspacePortfolios<Portfolio>();
  const people = useWorkspacePeople<Person>();
  const account = accounts.list.find((a) => a.id === accountId) ?? null;
  const loading = (accounts.loading || portfolios.loading) && !account;
  return (
    <EditorFrame title={account?.name || t('accounts.editTitle')}>
      {loading ? <p className="muted">{t('accounts.loadingAccount')}</p> : null}
      {!loading && !account ? <Callout tone="warning">{t('accounts.accountUnavailable')}</Callout> : null}
      {account && accounts.workspaceId ? (
        <EditAccountForm
          key={account.id}
          account={account}
          portfolios={portfolios.list}
          people={people.list}
          workspaceId={accounts.workspaceId}
          token={accounts.token}
        />
      ) : null}
    </EditorFrame>
  );
}

function EditAccountForm({
  account,
  portfolios,
  people,
  workspaceId,
  token,
}: {
  account: Account;
  portfolios: readonly Portfolio[];
  people: readonly Person[];
  workspaceId: string;
  token: string | null;
}) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const investment = account.kind !== 'BALANCE';
  const [fields, setFields] = useState<AccountFields>(() => ({
    portfolioId: account.portfolioId,
    name: account.name,
    ownerPersonId: account.ownerPersonId ?? null,
    investmentAccountType: account.investmentAccountType ?? 'UNKNOWN',
    fractionalSharesEnabled: account.fractionalSharesEnabled ?? false,
    currencyConversionEnabled: account.currencyConversionEnabled ?? false,
    supportedCurrencies: [...account.supportedCurrencies],
  }));
  const [busy, setBusy] = useState<'save' | 'delete' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const deletion = useAccountDelete({ workspaceId, token, accountId: account.id, setBusy, setError, deleted: () => navigate(SETUP_PATH) });
  const isIkze = investment && fields.investmentAccountType === 'IKZE';
  const ikze = useIkzeDefaultVariant(isIkze, workspaceId, token, {
    id: account.id,
    ownerPersonId: fields.ownerPersonId,
    ownerName: fields.ownerPersonId ? null : account.ownerName,
  });
  const change = (patch: Partial<AccountFields>) => setFields((current) => ({ ...current, ...patch }));
  const typeLabel = useMemo(() => (type: string) => investmentTypeLabel(t, type), [t]);

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    if (isIkze && ikze.value === null) {
      setError(t('limits.loadFailed'));
      return;
    }
    if (!portfolios.some((p) => p.id === fields.portfolioId)) {
      setError(t('accounts.selectPortfolio'));
      return;
    }
    setBusy('save');
    setError(null);
    try {
      const body: Record<string, unknown> = {
        name: fields.name,
        portfolioId: fields.portfolioId,
        supportedCurrencies: fields.supportedCurrencies,
        fractionalSharesEnabled: investment ? fields.fractionalSharesEnabled : false,
        currencyConversionEnabled: investment ? fields.currencyConversionEnabled : false,
        ownerPersonId: fields.ownerPersonId,
      };
      if (investment) body.investmentAccountType = fields.investmentAccountType;
      await workspaceCall(workspaceId, 'PATCH', `/accounts/${encodeURIComponent(account.id)}`, body, token);
      if (isIkze && ikze.value) await saveIkzeDefaultVariant(workspaceId, ikze.ownerKey, ikze.value, token);
      navigate(SETUP_PATH);
    } catch (failure) {
      setError(apiMessage(failure, t('accounts.updateFailed')));
    } finally {
      setBusy(null);
    }
  };


  return (
    <form onSubmit={save} className="editor-page">
      <AccountFieldset
        fields={fields}
        onChange={change}
        portfolios={portfolios}
        people={people}
        investment={investment}
        usedCurrencies={account.usedCurrencies ?? []}
        typeLabel={typeLabel}
        storedType={account.investmentAccountType ?? 'UNKNOWN'}
      />
      {isIkze ? <IkzeVariantField state={ikze} disabled={busy !== null} /> : null}
      <ErrorLine text={error} />
      {deletion.confirming ? (
        <p className="account-delete-confirm" role="status">
          {t('accounts.deleteConfirm', { name: account.name })}
        </p>
      ) : null}
      <div className="editor-page-actions">
        <Button variant="danger" disabled={busy !== null} onClick={deletion.press}>
          {busy === 'delete' ? t('accounts.deleting') : deletion.confirming ? t('accounts.deletePermanently') : t('accounts.delete')}
        </Button>
        <span className="modal-footer-spacer" />
        <Button type="submit" disabled={busy !== null || fields.name.trim() === ''}>
          {busy === 'save' ? t('accounts.saving') : t('accounts.save')}
        </Button>
      </div>
    </form>
  );
}

function PortfolioForm({ initialName, onSubmit, failure }: { initialName: string; onSubmit: (name: string) => Promise<unknown>; failure: string }) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const [name, setName] = useState(initialName);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    setSaving(true);
    setError(null);
    try {
      await onSubmit(name);
      navigate(SETUP_PATH);
    } catch (caught) {
      setError(apiMessage(caught, failure));
    } finally {
      setSaving(false);
    }
  };
  return (
    <form onSubmit={save} className="editor-page">
      <Field label={t('accounts.portfolioName')}>
        <input name="portfolioName" required value={name} placeholder={t('accounts.portfolioNamePlaceholder')} onChange={(e) => setName(e.target.value)} />
      </Field>
      <ErrorLine text={error} />
      <div className="editor-page-actions">
        <Button type="submit" disabled={saving || name.trim() === ''}>
          {saving ? t('accounts.saving') : t('accounts.save')}
        </Button>
      </div>
    </form>
  );
}

export function AddPortfolioPage() {
  const { t } = useI18n();
  const portfolios = useWorkspacePortfolios<Portfolio>();
  return (
    <EditorFrame title={t('accounts.addPortfolio')}>
      <PortfolioForm
        initialName=""
        failure={t('accounts.portfolioCreateFailed')}
        onSubmit={(name) => (portfolios.workspaceId ? workspaceCall(portfolios.workspaceId, 'POST', '/portfolios', { name }, portfolios.token) : Promise.reject(new Error('')))}
      />
    </EditorFrame>
  );
}

export function EditPortfolioPage() {
  const { t } = useI18n();
  const { portfolioId } = useParams();
  const accounts = useWorkspaceAccounts<Account>();
  const member = accounts.list.find((a) => a.portfolioId === portfolioId) ?? null;
  const name = member?.portfolio ?? null;
  return (
    <EditorFrame title={name ?? t('accounts.editPortfolio')}>
      {accounts.loading && !member ? <p className="muted">{t('accounts.loadingPortfolio')}</p> : null}
      {!accounts.loading && !member ? <Callout tone="warning">{t('accounts.portfolioUnavailable')}</Callout> : null}
      {member && accounts.workspaceId ? (
        <PortfolioForm
          key={member.portfolioId}
          initialName={name ?? ''}
          failure={t('accounts.portfolioUpdateFailed')}
          onSubmit={(next) => workspaceCall(accounts.workspaceId!, 'PATCH', `/portfolios/${encodeURIComponent(member.portfolioId)}`, { name: next }, accounts.token)}
        />
      ) : null}
    </EditorFrame>
  );
}
