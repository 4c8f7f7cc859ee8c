import { useI18n } from '../../i18n/I18nProvider';
import { dispatchAmountPrivacy, useAmountsHidden } from '../../money/amountPrivacy';

/** The eye button: pressed while amounts are hidden. */
export function AmountPrivacyToggle({ className }: { className?: string }) {
  const { t } = useI18n();
  const hidden = useAmountsHidden();
  const action = hidden ? t('privacy.showAmounts') : t('privacy.hideAmounts');
  return (
    <button
      type="button"
      className={className ? `amount-privacy-toggle ${className}` : 'amount-privacy-toggle'}
      aria-pressed={hidden}
      aria-label={action}
      title={t('privacy.toggleTitle', { action })}
      onClick={() => dispatchAmountPrivacy({ type: 'toggle' })}
    >
      <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true" focusable="false">
        <path
          d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12Z"
          fill="none"
          stroke="currentColor"
          strokeWidth="1.8"
          strokeLinejoin="round"
        />
        <circle cx="12" cy="12" r="3" fill="none" stroke="currentColor" strokeWidth="1.8" />
        {hidden ? <path d="M4 4l16 16" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" /> : null}
      </svg>
    </button>
  );
}
