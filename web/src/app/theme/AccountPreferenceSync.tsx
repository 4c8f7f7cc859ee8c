// Keeps the signed-in user's theme, accent and language on the account so they
// follow the user to other devices; the text size is read from the account and
// saved by the settings page.

import { useEffect, useRef, useState } from 'react';
import { useLocation } from 'react-router';
import { api } from '../../api/client';
import { useAuth } from '../../auth/AuthProvider';
import { useI18n } from '../../i18n/I18nProvider';
import { isLanguage, isPublicPath, type Language } from '../../platform/languages';
import { showToast } from '../../ui/toast';
import { DEFAULT_ACCENT, isFontSize, normalizeAccent, type Accent, type Theme } from '../../platform/theme/theme';
import { useTheme } from '../../platform/theme/ThemeProvider';

export const PREFERENCE_SYNC_DELAY_MS = 400;

/** The interface preferences as the account answers them. */
export interface AccountPreferences {
  themePreference?: unknown;
  accentPreference?: unknown;
  fontSizePreference?: unknown;
  languagePreference?: unknown;
}

export interface PreferencePatch {
  themePreference?: 'LIGHT' | 'DARK';
  accentPreference?: Accent;
  languagePreference?: Language;
}

/** The values last known to be stored on the account (null: not stored there). */
interface Baseline {
  theme: Theme | null;
  accent: Accent | null;
  language: Language | null;
}

interface Current {
  theme: Theme;
  accent: Accent;
  language: Language;
}

const themeField = (theme: Theme): 'LIGHT' | 'DARK' => (theme === 'dark' ? 'DARK' : 'LIGHT');

function savePreferences(patch: PreferencePatch): Promise<unknown> {
  return api('/auth/me/preferences', { method: 'PATCH', body: JSON.stringify(patch), invalidate: false });
}

/** The fields of the current values that differ from the baseline. */
export function preferenceChanges(baseline: Baseline, current: Current, includeLanguage: boolean): PreferencePatch {
  const patch: PreferencePatch = {};
  if (current.theme !== baseline.theme) patch.themePreference = themeField(current.theme);
  if (current.accent !== baseline.accent) patch.accentPreference = current.accent;
  if (includeLanguage && current.language !== baseline.language) patch.languagePreference = current.language;
  return patch;
}

/** Mounted once inside the session provider; it renders nothing. */
export function AccountPreferenceSync() {
  const { session } = useAuth();
  const { theme, setTheme, accent, setAccent, setFontSize } = useTheme();
  const { language, setLanguage, t } = useI18n();
  const { pathname } = useLocation();
  const publicPage = isPublicPath(pathname);
  const userId = session?.user.id ?? null;
  const signedIn = Boolean(userId && session?.accessToken);

  const current = useRef<Current>({ theme, accent, language });
  current.current = { theme, accent, language };
  const baseline = useRef<Baseline | null>(null);
  const remembered = useRef<Language | null>(null);
  // The language on screen when the account's was asked for: the switch waits for its texts, and
  // until the language changes, the one still shown is not the user's choice and is not sent.
  const switchingFrom = useRef<Language | null>(null);
  const [ready, setReady] = useState(0);
  const [languageJoined, setLanguageJoined] = useState(false);
  const timer = useRef<number | null>(null);
  const failureText = useRef('');
  failureText.current = t('appearance.syncFailed');

  const send = (patch: PreferencePatch, previous: Baseline) => {
    savePreferences(patch).catch(() => {
      // The next change sends these fields again.
      baseline.current = previous;
      showToast(failureText.current, 'error');
    });
  };

  // 1. Read the account's preferences for each signed-in user.
  useEffect(() => {
    baseline.current = null;
    remembered.current = null;
    switchingFrom.current = null;
    setLanguageJoined(false);
    if (!signedIn) return undefined;
    let cancelled = false;
    api<AccountPreferences>('/auth/me')
      .then((me) => {
        if (cancelled || !me) return;
        const upload: PreferencePatch = {};
        const font = typeof me.fontSizePreference === 'string' ? me.fontSizePreference.toLowerCase() : null;
        if (isFontSize(font)) setFontSize(font);

        let appliedTheme = current.current.theme;
        let accountTheme: Theme | null = null;
        if (me.themePreference === 'LIGHT' || me.themePreference === 'DARK') {
          appliedTheme = me.themePreference === 'DARK' ? 'dark' : 'light';
          accountTheme = appliedTheme;
          setTheme(appliedTheme);
        } else upload.themePreference = themeField(appliedTheme);

        let appliedAccent = current.current.accent;
        let accountAccent: Accent | null = null;
        const accountAccentId = normalizeAccent(me.accentPreference);
        if (accountAccentId) {
          appliedAccent = accountAccentId;
          setAccent(accountAccentId);
          if (me.accentPreference !== accountAccentId) upload.accentPreference = accountAccentId;
          else accountAccent = accountAccentId;
        } else if (appliedAccent !== DEFAULT_ACCENT) upload.accentPreference = appliedAccent;
        else accountAccent = appliedAccent;

        if (isLanguage(me.languagePreference)) remembered.current = me.languagePreference;
        baseline.current = { theme: appliedTheme, accent: appliedAccent, language: null };
        if (Object.keys(upload).length > 0) {
          // Should the upload fail, the account keeps what it had and a later change sends the fields again.
          send(upload, { theme: accountTheme, accent: accountAccent, language: null });
        }
        setReady((value) => value + 1);
      })
      .catch(() => {
        // A failed read leaves everything as it is.
      });
    return () => {
      cancelled = true;
      baseline.current = null;
      if (timer.current !== null) window.clearTimeout(timer.current);
      timer.current = null;
    };
    // setters are stable; only a new user starts over
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [signedIn, userId]);

  // 2. Outside public pages, the account's language is applied once.
  useEffect(() => {
    if (!baseline.current || languageJoined || publicPage) return;
    const accountLanguage = remembered.current;
    baseline.current = { ...baseline.current, language: accountLanguage ?? current.current.language };
    setLanguageJoined(true);
    if (accountLanguage && accountLanguage !== current.current.language) {
      switchingFrom.current = current.current.language;
      setLanguage(accountLanguage);
    }
  }, [ready, languageJoined, publicPage, setLanguage]);

  // Any language shown after that is the account's or one chosen since: from then on it is sent.
  useEffect(() => {
    if (switchingFrom.current !== null && language !== switchingFrom.current) switchingFrom.current = null;
  }, [language]);

  // 3. Later changes are sent 400 ms after the last one, only the fields that differ.
  const includeLanguage = languageJoined && !publicPage;
  useEffect(() => {
    if (!baseline.current) return undefined;
    if (timer.current !== null) window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => {
      timer.current = null;
      const previous = baseline.current;
      if (!previous) return;
      const values = current.current;
      const withLanguage = includeLanguage && switchingFrom.current === null;
      const patch = preferenceChanges(previous, values, withLanguage);
      if (Object.keys(patch).length === 0) return;
      baseline.current = { theme: values.theme, accent: values.accent, language: withLanguage ? values.language : previous.language };
      send(patch, previous);
    }, PREFERENCE_SYNC_DELAY_MS);
    return undefined;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [theme, accent, language, includeLanguage]);

  useEffect(
    () => () => {
      if (timer.current !== null) window.clearTimeout(timer.current);
    },
    [],
  );

  return null;
}
