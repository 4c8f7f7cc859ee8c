import { act, cleanup, render } from '@testing-library/react';
import { useEffect } from 'react';
import { MemoryRouter, useNavigate } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider, useI18n } from '../../i18n/I18nProvider';
import { resetBrowserState } from '../../platform/storage/testSupport';
import { AccountPreferenceSync } from './AccountPreferenceSync';
import { ThemeProvider, useTheme, type ThemeContextValue } from '../../platform/theme/ThemeProvider';

const calls: { path: string; method: string; body: unknown }[] = [];
let account: Record<string, unknown> = {};
let failPatch = false;
let failRead = false;
let session: { accessToken: string; user: { id: string } } | null = null;

vi.mock('../../api/client', () => ({
  api: vi.fn(async (path: string, options: RequestInit = {}) => {
    const method = options.method ?? 'GET';
    calls.push({ path, method, body: options.body ? JSON.parse(String(options.body)) : undefined });
    if (method === 'GET') {
      if (failRead) throw new Error('offline');
      return account;
    }
    if (failPatch) throw new Error('offline');
    return {};
  }),
}));
vi.mock('../../auth/AuthProvider', () => ({ useAuth: () => ({ session }) }));

// A language whose texts are still downloading: its switch waits until `release`.
const slowTexts = vi.hoisted(() => ({ held: null as null | { language: string; promise: Promise<void>; release: () => void } }));
vi.mock('../../i18n/texts', async (original) => {
  const actual = await original<typeof import('../../i18n/texts')>();
  return {
    ...actual,
    isLanguageReady: (language: Parameters<typeof actual.isLanguageReady>[0]) =>
      slowTexts.held?.language === language ? false : actual.isLanguageReady(language),
    loadLanguage: (language: Parameters<typeof actual.loadLanguage>[0]) =>
      slowTexts.held?.language === language ? slowTexts.held.promise : actual.loadLanguage(language),
  };
});

function holdTexts(language: string) {
  let release = () => {};
  const promise = new Promise<void>((resolve) => {
    release = () => {
      slowTexts.held = null;
      resolve();
    };
  });
  slowTexts.held = { language, promise, release };
  return () => release();
}

let theme: ThemeContextValue;
let i18n: ReturnType<typeof useI18n>;
let navigate: (to: string) => void;

function Probe() {
  theme = useTheme();
  i18n = useI18n();
  const go = useNavigate();
  useEffect(() => {
    navigate = go;
  }, [go]);
  return null;
}

function mount(start = '/app') {
  return render(
    <MemoryRouter initialEntries={[start]}>
      <I18nProvider initialLanguage="en">
        <ThemeProvider initialTheme="light">
          <Probe />
          <AccountPreferenceSync />
        </ThemeProvider>
      </I18nProvider>
    </MemoryRouter>,
  );
}

const flush = () => act(async () => {});
const patches = () => calls.filter((call) => call.method === 'PATCH').map((call) => call.body);

beforeEach(() => {
  resetBrowserState();
  vi.useFakeTimers();
  calls.length = 0;
  account = {};
  failPatch = false;
  failRead = false;
  session = { accessToken: 't', user: { id: 'ann' } };
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('account preference synchronisation', () => {
  it('uploads the device theme when the account has none and applies the account text size', async () => {
    account = { themePreference: null, accentPreference: null, fontSizePreference: 'LARGE' };
    mount();
    await flush();
    expect(patches()).toEqual([{ themePreference: 'LIGHT' }]);
    expect(theme.fontSize).toBe('large');
  });

  it('switches the device to the account theme and accent, and uploads a renamed accent id', async () => {
    account = { themePreference: 'DARK', accentPreference: 'sapphire' };
    mount();
    await flush();
    expect([theme.theme, theme.accent]).toEqual(['dark', 'brannoway']);
    expect(patches()).toEqual([{ accentPreference: 'brannoway' }]);
  });

  it('sends three quick accent changes as one request with the last accent', async () => {
    account = { themePreference: 'LIGHT', accentPreference: 'brannoway' };
    mount();
    await flush();
    for (const accent of ['teal', 'indigo', 'orange'] as const) {
      act(() => theme.setAccent(accent));
      act(() => vi.advanceTimersByTime(150));
    }
    expect(patches()).toEqual([]);
    act(() => vi.advanceTimersByTime(400));
    await flush();
    expect(patches()).toEqual([{ accentPreference: 'orange' }]);
  });

  it('applies the account language only outside public pages', async () => {
    account = { themePreference: 'LIGHT', accentPreference: 'brannoway', languagePreference: 'de' };
    mount('/login');
    await flush();
    expect(i18n.language).toBe('en');
    act(() => navigate('/app'));
    await flush();
    expect(i18n.language).toBe('de');
    act(() => vi.advanceTimersByTime(500));
    await flush();
    expect(patches()).toEqual([]);
    act(() => i18n.setLanguage('pl'));
    act(() => vi.advanceTimersByTime(400));
    await flush();
    expect(patches()).toEqual([{ languagePreference: 'pl' }]);
  });

  it('while the account language downloads, the language still shown is not sent; a choice made meanwhile is', async () => {
    account = { themePreference: 'LIGHT', accentPreference: 'brannoway', languagePreference: 'pl' };
    const release = holdTexts('pl');
    mount();
    await flush();
    act(() => vi.advanceTimersByTime(1000));
    await flush();
    expect(i18n.language).toBe('en');
    expect(patches()).toEqual([]);
    release();
    await flush();
    act(() => vi.advanceTimersByTime(1000));
    await flush();
    expect(i18n.language).toBe('pl');
    expect(patches()).toEqual([]);
    cleanup();

    const releaseAgain = holdTexts('pl');
    mount();
    await flush();
    act(() => i18n.setLanguage('fr'));
    act(() => vi.advanceTimersByTime(400));
    await flush();
    releaseAgain();
    await flush();
    act(() => vi.advanceTimersByTime(1000));
    await flush();
    expect(i18n.language).toBe('fr');
    expect(patches()).toEqual([{ languagePreference: 'fr' }]);
  });

  it('a failed save keeps the choice on the device and sends the fields again with the next change', async () => {
    account = { themePreference: 'LIGHT', accentPreference: 'brannoway' };
    mount();
    await flush();
    failPatch = true;
    act(() => theme.setTheme('dark'));
    act(() => vi.advanceTimersByTime(400));
    await flush();
    expect(theme.theme).toBe('dark');
    expect(patches()).toEqual([{ themePreference: 'DARK' }]);
    failPatch = false;
    act(() => theme.setAccent('teal'));
    act(() => vi.advanceTimersByTime(400));
    await flush();
    expect(patches()).toEqual([{ themePreference: 'DARK' }, { themePreference: 'DARK', accentPreference: 'teal' }]);
  });

  it('a failed account read changes nothing and nobody signed in reads nothing', async () => {
    failRead = true;
    const first = mount();
    await flush();
    act(() => theme.setTheme('dark'));
    act(() => vi.advanceTimersByTime(400));
    await flush();
    expect(calls.map((call) => call.method)).toEqual(['GET']);
    first.unmount();
    calls.length = 0;
    session = null;
    mount();
    await flush();
    expect(calls).toEqual([]);
  });
});
