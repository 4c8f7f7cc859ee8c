// Form rows and the delete step shared by the account dialog and the standalone account editor.

import { useState } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { Field, SwitchRow } from '../../ui/basics';
import type { TranslationKey } from '../../i18n/dictionary';
import { INVESTMENT_TYPES, LIQUIDITY_LEVELS, type Person, type Portfolio } from './model';
import { apiMessage, workspaceCall } from './shared';

export function PortfolioSelect({ value, portfolios, onChange }: { value: string; portfolios: readonly Portfolio[]; onChange: (portfolioId: string) => void }) {
  const { t } = useI18n();
  return (
    <Field label={t('accounts.portfolio')}>
      <select name="portfolioId" required value={value} onChange={(e) => onChange(e.target.value)}>
        <option value="">{t('accounts.choosePortfolio')}</option>
        {portfolios.map((p) => (
          <option key={p.id} value={p.id}>
            {p.name}
          </option>
        ))}
      </select>
    </Field>
  );
}

export function OwnerSelect({ value, people, onChange }: { value: string | null; people: readonly Person[]; onChange: (personId: string | null) => void }) {
  const { t } = useI18n();
  return (
    <Field label={t('accounts.owner')}>
      <select name="ownerPersonId" value={value ?? ''} onChange={(e) => onChange(e.target.value || null)}>
        <option value="">{t('accounts.noOwner')}</option>
        {people.map((p) => (
          <option key={p.id} value={p.id}>
            {p.name}
          </option>
        ))}
      </select>
    </Field>
  );
}

/**
 * The type of an investment account. A stored account keeps whether it is a crypto spot account
 * (its trades are valued as crypto), so an existing account of another type cannot become one.
 */
export function InvestmentTypeSelect({
  value,
  storedType = null,
  typeLabel,
  onChange,
}: {
  value: string;
  /** The stored account's type; null for an account not created yet. */
  storedType?: string | null;
  typeLabel: (type: string) => string;
  onChange: (type: string) => void;
}) {
  const { t } = useI18n();
  const cryptoLocked = storedType !== null && storedType !== 'CRYPTO';
  return (
    <Field label={t('accounts.investmentTypeLabel')} hint={cryptoLocked ? t('accounts.cryptoExistingNote') : undefined}>
      <select name="investmentAccountType" value={value} onChange={(e) => onChange(e.target.value)}>
        {INVESTMENT_TYPES.map((type) => (
          <option key={type} value={type} disabled={cryptoLocked && type === 'CRYPTO'}>
            {typeLabel(type)}
          </option>
        ))}
      </select>
    </Field>
  );
}

/** The liquidity of an account or of one of its balance positions. */
export function LiquiditySelect<L extends string>({ name, value, onChange }: { name: string; value: L; onChange: (level: L) => void }) {
  const { t } = useI18n();
  return (
    <Field label={t('accounts.liquidity')}>
      <select name={name} value={value} onChange={(e) => onChange(e.target.value as L)}>
        {LIQUIDITY_LEVELS.map((level) => (
          <option key={level} value={level}>
            {t(`accounts.liquidity.${level}` as TranslationKey)}
          </option>
        ))}
      </select>
    </Field>
  );
}

/** The fractional-shares and currency-conversion switches of an investment account. */
export function TradingSwitches({
  fractional,
  conversion,
  onChange,
}: {
  fractional: boolean;
  conversion: boolean;
  onChange: (patch: { fractionalSharesEnabled?: boolean; currencyConversionEnabled?: boolean }) => void;
}) {
  const { t } = useI18n();
  const stateLabels = { on: t('accounts.on'), off: t('accounts.off') };
  return (
    <>
      <SwitchRow
        title={t('accounts.fractionalTitle')}
        description={t('accounts.fractionalCopy')}
        checked={fractional}
        onChange={(checked) => onChange({ fractionalSharesEnabled: checked })}
        stateLabels={stateLabels}
      />
      <SwitchRow
        title={t('accounts.currencyConversionTitle')}
        description={t('accounts.currencyConversionCopy')}
        checked={conversion}
        onChange={(checked) => onChange({ currencyConversionEnabled: checked })}
        stateLabels={stateLabels}
      />
    </>
  );
}

/**
 * "Delete account" in two presses: the first only asks, the second deletes
 * the account and then runs `deleted`; a failure shows its message and asks
 * again on the next press. `busy` and `error` are the form's own.
 */
export function useAccountDelete(options: {
  workspaceId: string;
  token: string | null;
  accountId: string | null;
  setBusy: (busy: 'delete' | null) => void;
  setError: (error: string | null) => void;
  deleted: () => void;
}) {
  const { t } = useI18n();
  const [confirming, setConfirming] = useState(false);
  const { workspaceId, token, accountId, setBusy, setError, deleted } = options;
  const press = async () => {
    if (!accountId) return;
    if (!confirming) {
      setConfirming(true);
      return;
    }
    setBusy('delete');
    setError(null);
    try {
      await workspaceCall(workspaceId, 'DELETE', `/accounts/${encodeURIComponent(accountId)}`, undefined, token);
      deleted();
    } catch (failure) {
      setError(apiMessage(failure, t('accounts.deleteFailed')));
      setConfirming(false);
    } finally {
      setBusy(null);
    }
  };
  return { confirming, press };
}
