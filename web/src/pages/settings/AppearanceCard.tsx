// The "UI" tab's blocks: theme, accent, text size, a preview of amounts in
// the current language, and the language. Theme, accent and language reach
// the account through the preference synchroniser; the text size is saved
// here, one request at a time.

import { useState } from 'react';
import { api } from '../../api/client';
import { useAuth } from '../../auth/AuthProvider';
import { useTheme } from '../../platform/theme/ThemeProvider';
import { ACCENTS, FONT_SIZE_PIXELS, FONT_SIZES, isFontSize, THEMES, type Accent, type FontSize, type Theme } from '../../platform/theme/theme';
import { LanguageControl, useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { LOCALE_TAGS } from '../../platform/languages';
import { formatMoney, formatSignedPercent } from '../../money/formatters';
import { Card, SegmentedControl } from '../../ui/basics';
import { showToast } from '../../ui/toast';

interface PreferencesAnswer {
  fontSizePreference?: unknown;
}

/** Saves the text size on the account and answers the size the account now holds. */
export async function saveFontSize(fontSize: FontSize): Promise<FontSize> {
  const answer = await api<PreferencesAnswer | null>('/auth/me/preferences', {
    method: 'PATCH',
    body: JSON.stringify({ fontSizePreference: fontSize.toUpperCase() }),
    invalidate: false,
  });
  const stored = typeof answer?.fontSizePreference === 'string' ? answer.fontSizePreference.toLowerCase() : null;
  return isFontSize(stored) ? stored : fontSize;
}

function SavedNote() {
  const { t } = useI18n();
  return <p className="appearance-saved-note">{t('appearance.savedToAccount')}</p>;
}

function AppearancePreview() {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const rows: [TranslationKey, string][] = [
    ['netWorth.group.INVESTMENTS', '1234.56'],
    ['netWorth.group.CASH_AND_SAVINGS', '123.45'],
  ];
  return (
    <div className="appearance-preview" data-testid="appearance-preview">
      <div className="appearance-preview-figures">
        <span className="appearance-preview-label">{t('appearance.previewNetWorth')}</span>
        <strong className="appearance-preview-amount">{formatMoney('1234567.89', 'PLN', locale)}</strong>
        <span className="appearance-preview-change positive-value">
          {t('appearance.previewReturn')} {formatSignedPercent('1.25', locale)}
        </span>
      </div>
      <table className="rd-table appearance-preview-table">
        <thead>
          <tr>
            <th scope="col">{t('appearance.previewGroup')}</th>
            <th scope="col">{t('appearance.previewValue')}</th>
          </tr>
        </thead>
        <tbody>
          {rows.map(([key, amount]) => (
            <tr key={key}>
              <td>{t(key)}</td>
              <td>{formatMoney(amount, 'PLN', locale)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function AppearanceCard() {
  const { t } = useI18n();
  const { session } = useAuth();
  const { theme, setTheme, accent, setAccent, fontSize, setFontSize } = useTheme();
  const [savingSize, setSavingSize] = useState(false);
  const signedIn = Boolean(session?.accessToken);

  const chooseFontSize = (next: FontSize) => {
    if (next === fontSize || savingSize) return;
    const previous = fontSize;
    setFontSize(next);
    if (!signedIn) return;
    setSavingSize(true);
    saveFontSize(next)
      .then((stored) => setFontSize(stored))
      .catch((failure: unknown) => {
        setFontSize(previous);
        const message = failure instanceof Error && failure.message ? failure.message : t('appearance.textSizeFailed');
        showToast(message, 'error');
      })
      .finally(() => setSavingSize(false));
  };

  return (
    <>
      <Card title={t('settings.appearanceTitle')} className="appearance-card">
        <section className="appearance-block">
          <h3>{t('settings.theme')}</h3>
          <SegmentedControl<Theme>
            ariaLabel={t('settings.theme')}
            value={theme}
            onChange={setTheme}
            options={THEMES.map((value) => ({ value, label: t(`settings.theme.${value}` as TranslationKey) }))}
          />
          <SavedNote />
        </section>
        <section className="appearance-block">
          <h3>{t('settings.accent')}</h3>
          <div className="appearance-accents" role="group" aria-label={t('settings.accent')}>
            {ACCENTS.map((value: Accent) => (
              <button
                key={value}
                type="button"
                className={value === accent ? 'appearance-accent is-active' : 'appearance-accent'}
                aria-pressed={value === accent}
                onClick={() => setAccent(value)}
              >
                <span className="appearance-accent-swatch" data-accent-swatch={value} aria-hidden="true" />
                <span>{t(`settings.accent.${value}` as TranslationKey)}</span>
              </button>
            ))}
          </div>
          <SavedNote />
        </section>
        <section className="appearance-block">
          <h3>{t('settings.textSize')}</h3>
          <SegmentedControl<FontSize>
            ariaLabel={t('settings.textSize')}
            value={fontSize}
            onChange={chooseFontSize}
            options={FONT_SIZES.map((value) => ({
              value,
              label: `${t(`settings.textSize.${value}` as TranslationKey)} · ${FONT_SIZE_PIXELS[value]}`,
              disabled: savingSize,
            }))}
          />
          <SavedNote />
        </section>
        <section className="appearance-block">
          <h3>{t('appearance.preview')}</h3>
          <AppearancePreview />
        </section>
      </Card>
      <Card title={t('common.language')}>
        <LanguageControl />
        <SavedNote />
      </Card>
    </>
  );
}
