export {
  ACCENTS,
  DEFAULT_ACCENT,
  DEFAULT_FONT_SIZE,
  FONT_SIZES,
  FONT_SIZE_PIXELS,
  LEGACY_ACCENT,
  THEMES,
  applyAccent,
  applyFontSize,
  applyTheme,
  isAccent,
  isFontSize,
  isTheme,
  normalizeAccent,
  resolveAccent,
  resolveFontSize,
  resolveTheme,
  type Accent,
  type FontSize,
  type Theme,
} from './theme';
export { ThemeProvider, useTheme, type ThemeContextValue, type ThemeProviderProps } from './ThemeProvider';
export { AccountPreferenceSync, PREFERENCE_SYNC_DELAY_MS, preferenceChanges, type AccountPreferences, type PreferencePatch } from './AccountPreferenceSync';
