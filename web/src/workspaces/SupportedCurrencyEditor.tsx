// The currencies an account supports: the chosen codes as removable tags and
// a select of the remaining currencies. A currency that transactions of the
// account use cannot be removed, and the help line names those currencies.

import { useMemo } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { SearchSelect } from '../ui/SearchSelect';
import { currencyLabel, supportedCurrencies } from './setupDefaults';

export interface SupportedCurrencyEditorProps {
  label: string;
  /** The chosen codes, in the order chosen. */
  value: readonly string[];
  onChange: (codes: string[]) => void;
  /** Codes used by the account's transactions. */
  usedCurrencies?: readonly string[];
  /** Every code that may be chosen; the platform's currencies when not given. */
  currencies?: readonly string[];
  disabled?: boolean;
  name?: string;
}

/** The chosen list with the code added once (upper case), or without it unless it is used or the last one. */
export function addSupportedCurrency(value: readonly string[], code: string): string[] {
  const upper = code.trim().toUpperCase();
  if (!/^[A-Z]{3}$/.test(upper) || value.includes(upper)) return [...value];
  return [...value, upper];
}

export function removeSupportedCurrency(value: readonly string[], code: string, used: readonly string[] = []): string[] {
  if (used.includes(code) || value.length <= 1) return [...value];
  return value.filter((entry) => entry !== code);
}

export function SupportedCurrencyEditor({ label, value, onChange, usedCurrencies = [], currencies, disabled = false, name }: SupportedCurrencyEditorProps) {
  const { t, language } = useI18n();
  const all = useMemo(() => currencies ?? supportedCurrencies(), [currencies]);
  const remaining = useMemo(
    () => all.filter((code) => !value.includes(code)).map((code) => ({ value: code, label: currencyLabel(code, language) })),
    [all, value, language],
  );
  const used = value.filter((code) => usedCurrencies.includes(code));
  return (
    <div className="supported-currency-editor" data-name={name}>
      <span className="supported-currency-label">{label}</span>
      <ul className="supported-currency-tags" aria-label={label}>
        {value.map((code) => {
          const locked = usedCurrencies.includes(code);
          const last = value.length <= 1;
          return (
            <li key={code} className="supported-currency-tag">
              <span>{code}</span>
              <button
                type="button"
                className="supported-currency-remove"
                aria-label={t('currencies.remove', { currency: code })}
                title={locked ? t('currencies.used') : last ? t('currencies.atLeastOne') : t('currencies.remove', { currency: code })}
                disabled={disabled || locked || last}
                onClick={() => onChange(removeSupportedCurrency(value, code, usedCurrencies))}
              >
                ×
              </button>
            </li>
          );
        })}
      </ul>
      <SearchSelect
        label={t('currencies.add')}
        options={remaining}
        value={null}
        placeholder={t('currencies.add')}
        disabled={disabled || remaining.length === 0}
        name={name ? `${name}Add` : undefined}
        onChange={(code) => onChange(addSupportedCurrency(value, code))}
      />
      {used.length > 0 ? <p className="field-help">{t('currencies.usedHelp', { currencies: used.join(', ') })}</p> : null}
    </div>
  );
}
