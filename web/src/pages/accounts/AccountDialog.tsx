// The account editor dialog of the set-up page: purpose, owner, currencies,
// purchase switches, retirement fields and, for a balance account, its
// positions. Saving runs the account, deletion and position requests in order
// and remembers the answers, so "Save" after a failure sends only what is missing.

import { useId, useRef, useState, type FormEvent } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { OipeFeeFields } from '../../retirement/OipeFeeFields';
import { Button, Callout, CloseButton, Field, SwitchRow } from '../../ui/basics';
import { DatePicker } from '../../ui/DatePicker';
import { Modal } from '../../ui/Modal';
import { SupportedCurrencyEditor } from '../../workspaces/SupportedCurrencyEditor';
import { IkzeVariantField, saveIkzeDefaultVariant, useIkzeDefaultVariant } from './IkzeVariantField';
import {
  CREDIT_TYPES,
  INVESTMENT_TYPES,
  LOAN_TYPES,
  PAYMENT_FREQUENCIES,
  POSITION_TYPES,
  draftFromAccount,
  emptyProgress,
  newAccountDraft,
  newPosition,
  saveAccountDraft,
  withKind,
  withPositionType,
  type Account,
  type AccountDraft,
  type DraftPosition,
  type LoanProfile,
  type Person,
  type Portfolio,
  type SaveProgress,
} from './model';
import { InvestmentTypeSelect, OwnerSelect, PortfolioSelect, LiquiditySelect, TradingSwitches, useAccountDelete } from './AccountFields';
import { apiMessage, workspaceCall } from './shared';
import './accounts.css';

export interface AccountDialogProps {
  account: Account | null;
  portfolioId: string | null;
  portfolios: readonly Portfolio[];
  people: readonly Person[];
  baseCurrency: string;
  workspaceId: string;
  token: string | null;
  onClose: () => void;
  onSaved: () => void;
}

export const investmentTypeLabel = (t: (key: TranslationKey) => string, type: string | null | undefined) =>
  (INVESTMENT_TYPES as readonly string[]).includes(type ?? '') ? t(`accounts.investmentType.${type}` as TranslationKey) : t('accounts.investmentType.UNKNOWN');

export const positionTypeLabel = (t: (key: TranslationKey) => string, type: string) =>
  (POSITION_TYPES as readonly string[]).includes(type) ? t(`accounts.type.${type}` as TranslationKey) : type;

export function AccountDialog({ account, portfolioId, portfolios, people, baseCurrency, workspaceId, token, onClose, onSaved }: AccountDialogProps) {
  const { t } = useI18n();
  const titleId = useId();
  const [draft, setDraft] = useState<AccountDraft>(() =>
    account ? draftFromAccount(account) : newAccountDraft(portfolioId ?? portfolios[0]?.id ?? '', baseCurrency),
  );
  const [busy, setBusy] = useState<'save' | 'delete' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const deletion = useAccountDelete({
    workspaceId,
    token,
    accountId: account?.id ?? null,
    setBusy,
    setError,
    deleted: () => {
      onSaved();
      onClose();
    },
  });
  const [confirmRemoval, setConfirmRemoval] = useState<string[]>([]);
  const progress = useRef<SaveProgress>(emptyProgress(account?.id ?? null));
  // A save that failed part-way may still have changed the store: closing then reloads the lists too.
  // Any write that was sent counts, answered or not: a lost or failed answer may follow a stored change.
  const wrote = useRef(false);
  // The type an account created by an earlier attempt of this save was stored with.
  const createdType = useRef<string | null>(null);
  const close = () => {
    if (wrote.current) onSaved();
    onClose();
  };
  const existing = account !== null || progress.current.accountId !== null;

  const owner = people.find((p) => p.id === draft.ownerPersonId) ?? null;
  const ownerName = owner?.name ?? null;
  const isIkze = draft.kind === 'INVESTMENT' && draft.investmentAccountType === 'IKZE';
  const ikze = useIkzeDefaultVariant(account !== null && isIkze, workspaceId, token, {
    id: account?.id ?? '',
    ownerPersonId: draft.ownerPersonId,
    ownerName: draft.ownerPersonId ? null : draft.ownerName,
  });

  const update = (patch: Partial<AccountDraft>) => setDraft((current) => ({ ...current, ...patch }));
  const updatePosition = (id: string, change: (position: DraftPosition) => DraftPosition) =>
    setDraft((current) => ({ ...current, positions: current.positions.map((p) => (p.id === id ? change(p) : p)) }));

  const removePosition = (position: DraftPosition) => {
    if (position.balances.length > 0 && !confirmRemoval.includes(position.id)) {
      setConfirmRemoval((ids) => [...ids, position.id]);
      return;
    }
    setConfirmRemoval((ids) => ids.filter((id) => id !== position.id));
    setDraft((current) => ({ ...current, positions: current.positions.filter((p) => p.id !== position.id) }));
  };

  const balanceInvalid = draft.kind === 'BALANCE' && (draft.positions.length === 0 || draft.positions.some((p) => p.name.trim() === ''));
  const saveDisabled = busy !== null || draft.name.trim() === '' || !draft.portfolioId || balanceInvalid;

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (saveDisabled) return;
    if (!portfolios.some((p) => p.id === draft.portfolioId)) {
      setError(t('accounts.selectPortfolio'));
      return;
    }
    if (account && isIkze && ikze.value === null) {
      setError(t('limits.loadFailed'));
      return;
    }
    setBusy('save');
    setError(null);
    try {
      const send = async (method: 'GET' | 'POST' | 'PATCH' | 'DELETE', path: string, body?: unknown) => {
        try {
          return await workspaceCall(workspaceId, method, path, body, token);
        } finally {
          if (method !== 'GET') wrote.current = true;
        }
      };
      if (progress.current.accountId === null) createdType.current = draft.investmentAccountType;
      await saveAccountDraft(draft, account, progress.current, send, async () => {
        if (account && isIkze && ikze.value) await saveIkzeDefaultVariant(workspaceId, ikze.ownerKey, ikze.value, token);
      });
      onSaved();
      onClose();
    } catch (failure) {
      setError(apiMessage(failure, t(existing ? 'accounts.updateFailed' : 'accounts.createFailed')));
    } finally {
      setBusy(null);
    }
  };


  return (
    <Modal onClose={close} canClose={busy === null} closeOnBackdrop ariaLabelledBy={titleId} className="account-dialog">
      <form onSubmit={save} className="account-form">
        <header className="modal-header">
          <h2 id={titleId}>{t(account ? 'accounts.editTitle' : 'accounts.addTitle')}</h2>
          <CloseButton onClick={close} disabled={busy !== null} />
        </header>
        <div className="modal-body account-form-body">
          <div className="account-form-grid">
            <Field label={t('accounts.name')}>
              <input name="name" required maxLength={120} value={draft.name} placeholder={t('accounts.namePlaceholder')} onChange={(e) => update({ name: e.target.value })} />
            </Field>
            <PortfolioSelect value={draft.portfolioId} portfolios={portfolios} onChange={(portfolioId) => update({ portfolioId })} />
            <Field label={t('accounts.purpose')}>
              <select
                name="kind"
                value={draft.kind}
                disabled={existing}
                onChange={(e) => setDraft((current) => withKind(current, e.target.value as AccountDraft['kind'], t('accounts.mainBalance'), ownerName))}
              >
                <option value="INVESTMENT">{t('accounts.kindInvestment')}</option>
                <option value="BALANCE">{t('accounts.kindBalance')}</option>
              </select>
            </Field>
            <OwnerSelect value={draft.ownerPersonId} people={people} onChange={(ownerPersonId) => update({ ownerPersonId })} />
            <LiquiditySelect name="liquidity" value={draft.liquidity} onChange={(liquidity) => update({ liquidity })} />
            {draft.kind === 'INVESTMENT' ? (
              <InvestmentTypeSelect
                value={draft.investmentAccountType}
                storedType={account ? (account.investmentAccountType ?? 'UNKNOWN') : progress.current.accountId !== null ? createdType.current : null}
                typeLabel={(type) => investmentTypeLabel(t, type)} onChange={(investmentAccountType) => update({ investmentAccountType })} />
            ) : null}
          </div>
          <SwitchRow
            title={t('accounts.includeInFire')}
            checked={draft.includeInFire}
            onChange={(checked) => update({ includeInFire: checked })}
            stateLabels={{ on: t('accounts.included'), off: t('accounts.excluded') }}
          />
          <SupportedCurrencyEditor
            label={t('accounts.currencies')}
            value={draft.supportedCurrencies}
            usedCurrencies={account?.usedCurrencies ?? []}
            onChange={(codes) => update({ supportedCurrencies: codes })}
            name="supportedCurrencies"
          />
          {draft.kind === 'INVESTMENT' ? (
            <>
              <TradingSwitches fractional={draft.fractionalSharesEnabled} conversion={draft.currencyConversionEnabled} onChange={update} />
              {draft.investmentAccountType === 'OIPE' ? (
                <OipeFeeFields
                  fee={draft.managementFeeAnnualPercent}
                  includedInReturn={draft.managementFeeIncludedInReturn}
                  onFeeChange={(fee) => update({ managementFeeAnnualPercent: fee })}
                  onIncludedInReturnChange={(included) => update({ managementFeeIncludedInReturn: included })}
                  helpHref="/help/oipe#fees"
                />
              ) : null}
              {account && isIkze ? <IkzeVariantField state={ikze} disabled={busy !== null} /> : null}
            </>
          ) : (
            <PositionList
              draft={draft}
              ownerName={ownerName}
              baseCurrency={baseCurrency}
              confirmRemoval={confirmRemoval}
              onAdd={() => setDraft((current) => ({ ...current, positions: [...current.positions, newPosition('', ownerName?.trim() || null)] }))}
              onChange={updatePosition}
              onRemove={removePosition}
              onCancelRemoval={(id) => setConfirmRemoval((ids) => ids.filter((x) => x !== id))}
            />
          )}
          {error ? (
            <p className="form-error" role="alert">
              {error}
            </p>
          ) : null}
          {deletion.confirming && account ? (
            <p className="account-delete-confirm" role="status">
              {t('accounts.deleteConfirm', { name: account.name })}
            </p>
          ) : null}
        </div>
        <footer className="modal-footer">
          {account ? (
            <Button variant="danger" className="account-delete" disabled={busy !== null} onClick={deletion.press}>
              {busy === 'delete' ? t('accounts.deleting') : deletion.confirming ? t('accounts.deletePermanently') : t('accounts.delete')}
            </Button>
          ) : null}
          <span className="modal-footer-spacer" />
          <Button variant="secondary" onClick={close} disabled={busy !== null}>
            {t('accounts.cancel')}
          </Button>
          <Button type="submit" disabled={saveDisabled}>
            {busy === 'save' ? t('accounts.saving') : t('accounts.save')}
          </Button>
        </footer>
      </form>
    </Modal>
  );
}

interface PositionListProps {
  draft: AccountDraft;
  ownerName: string | null;
  baseCurrency: string;
  confirmRemoval: readonly string[];
  onAdd: () => void;
  onChange: (id: string, change: (position: DraftPosition) => DraftPosition) => void;
  onRemove: (position: DraftPosition) => void;
  onCancelRemoval: (id: string) => void;
}

function PositionList({ draft, ownerName, baseCurrency, confirmRemoval, onAdd, onChange, onRemove, onCancelRemoval }: PositionListProps) {
  const { t } = useI18n();
  return (
    <section className="account-positions" aria-label={t('accounts.positions')}>
      <div className="account-positions-head">
        <h3>{t('accounts.positions')}</h3>
        <Button variant="secondary" onClick={onAdd}>
          + {t('accounts.addPosition')}
        </Button>
      </div>
      {draft.positions.length === 0 ? <Callout tone="warning">{t('accounts.positionRequired')}</Callout> : null}
      <ol className="account-position-list">
        {draft.positions.map((position, index) => (
          <PositionRow
            key={position.id}
            index={index}
            position={position}
            ownerName={ownerName}
            baseCurrency={baseCurrency}
            currencies={draft.supportedCurrencies}
            confirming={confirmRemoval.includes(position.id)}
            onChange={(change) => onChange(position.id, change)}
            onRemove={() => onRemove(position)}
            onCancelRemoval={() => onCancelRemoval(position.id)}
          />
        ))}
      </ol>
    </section>
  );
}

interface PositionRowProps {
  index: number;
  position: DraftPosition;
  ownerName: string | null;
  baseCurrency: string;
  currencies: readonly string[];
  confirming: boolean;
  onChange: (change: (position: DraftPosition) => DraftPosition) => void;
  onRemove: () => void;
  onCancelRemoval: () => void;
}

function PositionRow({ index, position, ownerName, baseCurrency, currencies, confirming, onChange, onRemove, onCancelRemoval }: PositionRowProps) {
  const { t } = useI18n();
  const set = (patch: Partial<DraftPosition>) => onChange((p) => ({ ...p, ...patch }));
  const setLoan = (patch: Partial<LoanProfile>) => onChange((p) => (p.loanProfile ? { ...p, loanProfile: { ...p.loanProfile, ...patch } } : p));
  const loan = LOAN_TYPES.includes(position.type) ? position.loanProfile : null;
  const loanCurrencies = loan && !currencies.includes(loan.currency) ? [loan.currency, ...currencies] : currencies;
  return (
    <li className="account-position" data-position-index={index}>
      <div className="account-form-grid">
        <Field label={t('accounts.positionName')}>
          <input
            name={`positions.${index}.name`}
            required
            maxLength={120}
            value={position.name}
            placeholder={t('accounts.positionNamePlaceholder')}
            onChange={(e) => set({ name: e.target.value })}
          />
        </Field>
        <Field label={t('accounts.positionType')}>
          <select name={`positions.${index}.type`} value={position.type} onChange={(e) => onChange((p) => withPositionType(p, e.target.value, baseCurrency))}>
            {POSITION_TYPES.map((type) => (
              <option key={type} value={type}>
                {positionTypeLabel(t, type)}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t('accounts.includedAs')}>
          <select name={`positions.${index}.effect`} value={position.effect} onChange={(e) => set({ effect: e.target.value as DraftPosition['effect'] })}>
            <option value="ASSET">{t('accounts.effect.ASSET')}</option>
            <option value="LIABILITY">{t('accounts.effect.LIABILITY')}</option>
          </select>
        </Field>
        <Field label={t('accounts.positionOwner')}>
          <input
            name={`positions.${index}.ownerName`}
            maxLength={120}
            value={position.ownerName ?? ''}
            placeholder={ownerName ?? t('accounts.positionOwnerPlaceholder')}
            onChange={(e) => set({ ownerName: e.target.value === '' ? null : e.target.value })}
          />
        </Field>
        <LiquiditySelect name={`positions.${index}.liquidity`} value={position.liquidity} onChange={(liquidity) => set({ liquidity })} />
        {CREDIT_TYPES.includes(position.type) ? (
          <Field label={t('accounts.creditLimit')}>
            <input
              name={`positions.${index}.creditLimit`}
              type="number"
              min={0}
              step="any"
              value={position.creditLimit ?? ''}
              onChange={(e) => set({ creditLimit: e.target.value === '' ? null : e.target.value })}
            />
          </Field>
        ) : null}
      </div>
      <SwitchRow
        title={t('accounts.includeInFire')}
        checked={position.includeInFire}
        onChange={(checked) => set({ includeInFire: checked })}
        stateLabels={{ on: t('accounts.included'), off: t('accounts.excluded') }}
      />
      {position.linkedPosition ? (
        <p className="muted">
          {t('accounts.linkedPosition')}: {position.linkedPosition.name}
        </p>
      ) : null}
      {loan ? (
        <div className="account-form-grid account-loan">
          <Field label={t('accounts.loanCurrency')}>
            <select name={`positions.${index}.loanCurrency`} value={loan.currency} onChange={(e) => setLoan({ currency: e.target.value })}>
              {loanCurrencies.map((code) => (
                <option key={code} value={code}>
                  {code}
                </option>
              ))}
            </select>
          </Field>
          <Field label={t('accounts.originalPrincipal')}>
            <input type="number" min={0.01} step="any" value={loan.originalPrincipal ?? ''} onChange={(e) => setLoan({ originalPrincipal: e.target.value || null })} />
          </Field>
          <Field label={t('accounts.paymentAmount')}>
            <input
              name={`positions.${index}.paymentAmount`}
              type="number"
              required
              min={0.01}
              step="any"
              value={loan.paymentAmount === '0' ? '' : loan.paymentAmount}
              onChange={(e) => setLoan({ paymentAmount: e.target.value === '' ? '0' : e.target.value })}
            />
          </Field>
          <Field label={t('accounts.paymentFrequency')}>
            <select value={loan.paymentFrequency} onChange={(e) => setLoan({ paymentFrequency: e.target.value as LoanProfile['paymentFrequency'] })}>
              {PAYMENT_FREQUENCIES.map((f) => (
                <option key={f} value={f}>
                  {t(`accounts.frequency.${f}` as TranslationKey)}
                </option>
              ))}
            </select>
          </Field>
          <Field label={t('accounts.interestRate')}>
            <input type="number" min={0} max={100} step="any" value={loan.annualInterestRate ?? ''} onChange={(e) => setLoan({ annualInterestRate: e.target.value || null })} />
          </Field>
          <Field label={t('accounts.rateType')}>
            <select value={loan.rateType ?? ''} onChange={(e) => setLoan({ rateType: (e.target.value || null) as LoanProfile['rateType'] })}>
              <option value="">{t('accounts.rateType.none')}</option>
              <option value="FIXED">{t('accounts.rateType.FIXED')}</option>
              <option value="VARIABLE">{t('accounts.rateType.VARIABLE')}</option>
            </select>
          </Field>
          <Field label={t('accounts.startDate')}>
            <DatePicker ariaLabel={t('accounts.startDate')} value={loan.startDate ?? null} onChange={(date) => setLoan({ startDate: date })} />
          </Field>
          <Field label={t('accounts.maturityDate')}>
            <DatePicker ariaLabel={t('accounts.maturityDate')} value={loan.maturityDate ?? null} onChange={(date) => setLoan({ maturityDate: date })} />
          </Field>
        </div>
      ) : null}
      {confirming ? (
        <p className="account-position-confirm" role="status">
          {t('accounts.positionHistoryWarning', { count: position.balances.length })}
        </p>
      ) : null}
      <div className="account-position-actions">
        {confirming ? (
          <Button variant="secondary" onClick={onCancelRemoval}>
            {t('accounts.cancel')}
          </Button>
        ) : null}
        <Button variant="ghost" className="account-position-remove" onClick={onRemove}>
          {confirming ? t('accounts.removeWithHistory') : t('accounts.removePosition')}
        </Button>
      </div>
    </li>
  );
}
