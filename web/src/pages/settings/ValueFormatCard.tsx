// The workspace's number and currency format: one format for every member.

import { useEffect, useState } from 'react';
import { api } from '../../api/client';
import { useI18n } from '../../i18n/I18nProvider';
import { formatCurrencyAmount, formatNumber } from '../../money/formatters';
import {
  CURRENCY_DISPLAYS,
  CURRENCY_POSITIONS,
  NUMBER_STYLES,
  normalizeValueFormat,
  setValueFormat,
  type ValueFormatSettings,
} from '../../money/valueFormat';
import { Button, Callout, Card } from '../../ui/basics';
import { SearchSelect } from '../../ui/SearchSelect';
import { showToast } from '../../ui/toast';
import type { TranslationKey } from '../../i18n/dictionary';

const SAMPLE = 1234567.89;

export function ValueFormatCard({ workspaceId, accessToken }: { workspaceId: string; accessToken: string }) {
  const { t, language } = useI18n();
  const path = `/workspaces/${encodeURIComponent(workspaceId)}/value-format`;
  const headers = { 'X-Workspace-Id': workspaceId };
  const [loaded, setLoaded] = useState<ValueFormatSettings | null>(null);
  const [edited, setEdited] = useState<ValueFormatSettings | null>(null);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [failed, setFailed] = useState(false);

  const load = async () => {
    setLoading(true);
    setFailed(false);
    try {
      const settings = normalizeValueFormat(await api(path, { headers }, accessToken));
      setLoaded(settings);
      setEdited(settings);
    } catch {
      setFailed(true);
    } finally {
      setLoading(false);
    }
  };
  useEffect(() => {
    void load();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [workspaceId, accessToken]);

  const unchanged = JSON.stringify(loaded) === JSON.stringify(edited);
  const save = async () => {
    if (!edited) return;
    setSaving(true);
    setFailed(false);
    try {
      const saved = normalizeValueFormat(
        await api(path, { method: 'PATCH', headers: { ...headers, 'Content-Type': 'application/json' }, body: JSON.stringify(edited), invalidate: [path] }, accessToken),
      );
      setLoaded(saved);
      setEdited(saved);
      setValueFormat(workspaceId, saved);
      showToast(t('settings.formatSaved'));
    } catch {
      setFailed(true);
    } finally {
      setSaving(false);
    }
  };

  const sample = (settings: ValueFormatSettings, currency: string) => formatCurrencyAmount(SAMPLE, currency, language, {}, settings);

  return (
    <Card title={t('settings.formatTitle')} subtitle={t('settings.formatDescription')} className="value-format-card">
      {failed ? (
        <Callout tone="danger">
          {t('settings.formatFailed')}{' '}
          {!loaded ? (
            <Button variant="secondary" onClick={() => void load()}>
              {t('common.retry')}
            </Button>
          ) : null}
        </Callout>
      ) : null}
      {edited ? (
        <>
          <SearchSelect
            label={t('settings.numberFormat')}
            value={edited.numberStyle}
            onChange={(value) => setEdited({ ...edited, numberStyle: value as ValueFormatSettings['numberStyle'] })}
            options={NUMBER_STYLES.map((style) => ({
              value: style,
              label: `${t(`settings.numberStyle.${style}` as TranslationKey)} · ${formatNumber(SAMPLE, language, { minimumFractionDigits: 2, maximumFractionDigits: 2 }, { ...edited, numberStyle: style })}`,
            }))}
          />
          <SearchSelect
            label={t('settings.currencyLabel')}
            value={edited.currencyDisplay}
            onChange={(value) => setEdited({ ...edited, currencyDisplay: value as ValueFormatSettings['currencyDisplay'] })}
            options={CURRENCY_DISPLAYS.map((display) => ({ value: display, label: t(`settings.currencyDisplay.${display}` as TranslationKey) }))}
          />
          <SearchSelect
            label={t('settings.currencyPosition')}
            value={edited.currencyPosition}
            onChange={(value) => setEdited({ ...edited, currencyPosition: value as ValueFormatSettings['currencyPosition'] })}
            options={CURRENCY_POSITIONS.map((position) => ({ value: position, label: t(`settings.currencyPosition.${position}` as TranslationKey) }))}
          />
          <div className="value-format-preview">
            <span>{t('settings.formatPreview')}</span>
            {['PLN', 'USD', 'CHF'].map((currency) => (
              <output key={currency}>{sample(edited, currency)}</output>
            ))}
          </div>
        </>
      ) : null}
      <Button onClick={() => void save()} disabled={saving || loading || !loaded || unchanged}>
        {saving ? t('common.saving') : t('common.saveChanges')}
      </Button>
    </Card>
  );
}
