// "Amount visibility": the device's default for showing amounts.

import { useI18n } from '../../i18n/I18nProvider';
import { dispatchAmountPrivacy, supportsNetworkRules, useAmountPrivacy, type AmountPrivacySettings } from '../../money/amountPrivacy';
import { Badge, Card, Field, SwitchRow } from '../../ui/basics';

export function AmountVisibilityPanel() {
  const { t } = useI18n();
  const { settings } = useAmountPrivacy();
  const network = supportsNetworkRules();
  const change = (next: Partial<AmountPrivacySettings>) => dispatchAmountPrivacy({ type: 'settings', settings: { ...settings, ...next } });
  return (
    <Card title={t('privacy.panelTitle')} subtitle={t('privacy.panelDescription')} actions={<Badge>{t('privacy.savedOnDevice')}</Badge>} className="amount-visibility-panel">
      {network ? (
        <>
          <Field label={t('privacy.modeLabel')}>
            <select value={settings.mode} onChange={(e) => change({ mode: e.target.value as AmountPrivacySettings['mode'] })}>
              <option value="visible">{t('privacy.modeVisible')}</option>
              <option value="hidden">{t('privacy.modeHidden')}</option>
              <option value="network">{t('privacy.modeNetwork')}</option>
            </select>
          </Field>
          {settings.mode === 'network' ? (
            <>
              {(['wifi', 'cellular'] as const).map((kind) => (
                <Field key={kind} label={t(kind === 'wifi' ? 'privacy.wifi' : 'privacy.cellular')}>
                  <select value={settings[kind] ? 'show' : 'hide'} onChange={(e) => change({ [kind]: e.target.value === 'show' })}>
                    <option value="show">{t('privacy.showAmounts')}</option>
                    <option value="hide">{t('privacy.hideAmounts')}</option>
                  </select>
                </Field>
              ))}
              <p className="ui-field-hint">{t('privacy.networkNote')}</p>
            </>
          ) : null}
        </>
      ) : (
        <SwitchRow title={t('privacy.modeHidden')} checked={settings.mode === 'hidden'} onChange={(hidden) => change({ mode: hidden ? 'hidden' : 'visible' })} />
      )}
      <p className="ui-field-hint">{network ? t('privacy.noteWithNetworkRules') : t('privacy.noteWithoutNetworkRules')}</p>
    </Card>
  );
}
