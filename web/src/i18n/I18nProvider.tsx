import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from 'react';
import { useLocation } from 'react-router';
import { writeLanguageCookie } from '../platform/storage/consent';
import { storageSet } from '../platform/storage/browserStorage';
import { LANGUAGE_STORAGE_KEY } from '../platform/storage/storageKeys';
import { isAmountsHidden, subscribeAmountPrivacy } from '../money/amountPrivacy';
import { getValueFormatState, subscribeValueFormat } from '../money/valueFormat';
import type { TranslationKey } from './dictionary';
import { detectLanguage, isLanguage, isPublicPath, LANGUAGE_OPTIONS, type Language } from '../platform/languages';
import type { TranslationVariables } from './placeholders';
import { hasTexts, isLanguageReady, loadLanguage, setShownLanguage } from './texts';
import { translate } from './translate';

export interface I18nContextValue {
  language: Language;
  setLanguage: (language: Language) => void;
  t: (key: TranslationKey, variables?: TranslationVariables) => string;
}

const I18nContext = createContext<I18nContextValue | null>(null);

/** Stores the language (key always, cookie with consent) and sets the document's lang. */
function persistLanguage(language: Language): void {
  storageSet(LANGUAGE_STORAGE_KEY, language);
  writeLanguageCookie(language);
  if (typeof document !== 'undefined') document.documentElement.setAttribute('lang', language);
}

/** How the page is loaded again; replaceable in tests, where navigation does not exist. */
export const pageNavigation = {
  assign(url: string): void {
    window.location.assign(url);
  },
};

function reloadWithLanguage(language: Language): void {
  const url = new URL(window.location.href);
  url.searchParams.set('lang', language);
  pageNavigation.assign(url.toString());
}

export interface I18nProviderProps {
  children?: ReactNode;
  initialLanguage?: Language;
}

export function I18nProvider({ children, initialLanguage }: I18nProviderProps) {
  const [language, setCurrent] = useState<Language>(() => initialLanguage ?? detectLanguage());
  const languageRef = useRef(language);
  languageRef.current = language;
  // The language last asked for: a switch waits for its texts, and only the latest one is carried out.
  const requestedRef = useRef(language);
  // The provider holds back only for the texts every page needs; a deferred page waits for its own (app/lazyPage.tsx).
  const ready = hasTexts(language, 'start');
  const [, settled] = useState(0);
  if (ready) setShownLanguage(language);

  useEffect(() => {
    if (ready) return;
    // The start-up normally brings the texts before the first render; this covers a language whose texts it did not bring.
    let live = true;
    void loadLanguage(language).then(() => live && settled((count) => count + 1));
    return () => {
      live = false;
    };
  }, [language, ready]);

  useEffect(() => {
    persistLanguage(language);
  }, [language]);

  /** Shows `next` once its texts are there (at once when they are); `then` runs when it is shown. */
  const switchTo = useCallback((next: Language, then?: () => void) => {
    requestedRef.current = next;
    const apply = () => {
      if (requestedRef.current !== next) return;
      // A page opened meanwhile may have put another group in use: it comes too before the switch.
      if (!isLanguageReady(next)) {
        void loadLanguage(next).then(apply);
        return;
      }
      languageRef.current = next;
      setShownLanguage(next);
      setCurrent(next);
      then?.();
    };
    apply();
  }, []);

  const firstInitial = useRef(initialLanguage);
  useEffect(() => {
    if (firstInitial.current === initialLanguage) return;
    firstInitial.current = initialLanguage;
    const chosen = detectLanguage();
    if (chosen !== languageRef.current) switchTo(chosen);
  }, [initialLanguage, switchTo]);

  const setLanguage = useCallback((next: Language) => {
    if (!isLanguage(next)) return;
    const previous = languageRef.current;
    switchTo(next, () => {
      if (next !== previous && typeof window !== 'undefined' && isPublicPath(window.location.pathname)) {
        persistLanguage(next);
        reloadWithLanguage(next);
      }
    });
  }, [switchTo]);

  const value = useMemo<I18nContextValue>(
    () => ({
      language,
      setLanguage,
      t: (key, variables) => translate(language, key, variables),
    }),
    [language, setLanguage],
  );

  return <I18nContext.Provider value={value}>{ready ? children : null}</I18nContext.Provider>;
}

/**
 * The current language, its setter and `t`. Components using it also re-render
 * when the workspace value format or the amount-privacy state changes, so
 * formatted amounts and masks follow at once.
 */
export function useI18n(): I18nContextValue {
  const context = useContext(I18nContext);
  useSyncExternalStore(subscribeValueFormat, () => getValueFormatState().version, () => 0);
  useSyncExternalStore(subscribeAmountPrivacy, () => isAmountsHidden(), () => false);
  if (!context) throw new Error('useI18n must be used within I18nProvider');
  return context;
}

export interface TranslatedTextProps {
  translationKey: TranslationKey;
  variables?: TranslationVariables;
}

/** Renders the text of one key. */
export function TranslatedText({ translationKey, variables }: TranslatedTextProps) {
  const { t } = useI18n();
  return <>{t(translationKey, variables)}</>;
}

/** Language select with a visually hidden label: a compact field of the kit. */
export function LanguageControl({ compact = false }: { compact?: boolean }) {
  const { language, setLanguage, t } = useI18n();
  return (
    <label className={compact ? 'ui-field ui-field-compact language-control language-control-compact' : 'ui-field ui-field-compact language-control'}>
      <span className="ui-field-label visually-hidden">{t('common.language')}</span>
      <select
        value={language}
        onChange={(event) => {
          if (isLanguage(event.target.value)) setLanguage(event.target.value);
        }}
      >
        {LANGUAGE_OPTIONS.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </label>
  );
}

/** On public pages, adopts the language named by the `lang` query parameter (mounted inside the router). */
export function PublicLanguageFollower() {
  const { language, setLanguage } = useI18n();
  const { pathname, search } = useLocation();
  useEffect(() => {
    if (!isPublicPath(pathname)) return;
    const requested = new URLSearchParams(search).get('lang');
    if (isLanguage(requested) && requested !== language) setLanguage(requested);
  }, [pathname, search, language, setLanguage]);
  return null;
}
