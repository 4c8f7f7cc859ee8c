// The "UI" tab's blocks: theme, accent, text size and language.

import { useTheme } from '../../app/theme/ThemeProvider';
import { ACCENTS, FONT_SIZES, THEMES, type Accent, type FontSize, type Theme } from '../../app/theme/theme';
import { LanguageControl, useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { Card, SegmentedControl } from '../../ui/basics';

export function AppearanceCard() {
  const { t } = useI18n();
  const { theme, setTheme, accent, setAccent, fontSize, setFontSize } = useTheme();
  return (
    <>
      <Card title={t('settings.appearanceTitle')} className="appearance-card">
        <SegmentedControl<Theme>
          ariaLabel={t('settings.theme')}
          value={theme}
          onChange={setTheme}
          options={THEMES.map((value) => ({ value, label: t(`settings.theme.${value}` as TranslationKey) }))}
        />
        <SegmentedControl<Accent>
          ariaLabel={t('settings.accent')}
          value={accent}
          onChange={setAccent}
          options={ACCENTS.map((value) => ({ value, label: t(`settings.accent.${value}` as TranslationKey) }))}
        />
        <SegmentedControl<FontSize>
          ariaLabel={t('settings.textSize')}
          value={fontSize}
          onChange={setFontSize}
          options={FONT_SIZES.map((value) => ({ value, label: t(`settings.textSize.${value}` as TranslationKey) }))}
        />
      </Card>
      <Card title={t('common.language')}>
        <LanguageControl />
      </Card>
    </>
  );
}
