export type { Entry, Namespace, TranslationKey } from './dictionary';
export { hasTexts, installTexts, isLanguageReady, isTranslationKey, loadLanguage, loadTexts, requireTexts } from './texts';
export { TEXT_GROUPS, textGroupOf, type TextGroup } from './textGroups';
export { fillPlaceholders, type TranslationVariables } from './placeholders';
export { translate } from './translate';
export {
  exactlyOneKey,
  formatYearsMonths,
  pickPlural,
  pluralCategory,
  pluralKey,
  polishPluralForm,
  type PluralForm,
} from './plural';
export {
  DATE_SUFFIX_LEAD,
  ERROR_CODE_TEXTS,
  GENERIC_ERROR_TEXT,
  isKnownErrorCode,
  type ErrorCode,
  type LanguageTexts,
} from './errorCodes';
export { localizeApiError } from './localizeApiError';
export {
  I18nProvider,
  pageNavigation,
  LanguageControl,
  PublicLanguageFollower,
  TranslatedText,
  useI18n,
  type I18nContextValue,
  type I18nProviderProps,
  type TranslatedTextProps,
} from './I18nProvider';
export { renderRichText } from './richText';
