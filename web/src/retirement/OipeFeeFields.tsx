// The provider-fee fields of an OIPE account in the account editor: the annual fee, whether the
// assumed return already includes it, and a warning while it is not configured.

import { useId } from 'react';
import { useI18n } from '../i18n/index.ts';
import { Field } from '../ui/basics.tsx';
import { OIPE_FEE_INPUT, isOipeFeeMissing } from './fees.ts';

export interface OipeFeeFieldsProps {
  /** The fee as typed, percent per year; empty while none is entered. */
  fee: string;
  includedInReturn: boolean;
  onFeeChange: (fee: string) => void;
  onIncludedInReturnChange: (included: boolean) => void;
  /** Address of the help article on OIPE fees. */
  helpHref: string;
  /** A validation message of the fee, shown under the input. */
  error?: string | null;
  disabled?: boolean;
}

export function OipeFeeFields({
  fee, includedInReturn, onFeeChange, onIncludedInReturnChange, helpHref, error = null, disabled = false,
}: OipeFeeFieldsProps) {
  const { t } = useI18n();
  const id = useId();
  const helpId = `${id}-help`;
  const errorId = `${id}-error`;
  const missing = isOipeFeeMissing({
    investmentAccountType: 'OIPE',
    managementFeeAnnualPercent: fee,
    managementFeeIncludedInReturn: includedInReturn,
  });
  return (
    <div className="oipe-fee-fields">
      <Field label={t('retirement.oipeFee.label')} htmlFor={`${id}-fee`}>
        <input
          id={`${id}-fee`}
          type="number"
          inputMode="decimal"
          min={OIPE_FEE_INPUT.min}
          max={OIPE_FEE_INPUT.max}
          step={OIPE_FEE_INPUT.step}
          value={fee}
          disabled={disabled}
          aria-describedby={error ? `${helpId} ${errorId}` : helpId}
          aria-invalid={error ? true : undefined}
          onChange={(event) => onFeeChange(event.target.value)}
        />
        <p id={helpId} className="field-help">
          {t('retirement.oipeFee.help')}{' '}
          <a href={helpHref}>{t('retirement.oipeFee.helpLink')}</a>
        </p>
        {error ? (
          <p id={errorId} className="field-error" role="alert">
            {error}
          </p>
        ) : null}
      </Field>
      <label className="checkbox-field">
        <input
          type="checkbox"
          checked={includedInReturn}
          disabled={disabled}
          onChange={(event) => onIncludedInReturnChange(event.target.checked)}
        />
        {t('retirement.oipeFee.includedInReturn')}
      </label>
      {missing ? (
        <p className="notice notice-warning notice-compact" role="status">
          {t('retirement.oipeFee.missing')}
        </p>
      ) : null}
    </div>
  );
}
