import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CONSENT_CHANGED_EVENT,
  decideConsent,
  hasPreferenceConsent,
  onOpenCookieSettings,
  openCookieSettings,
  persistAppearanceAfterConsent,
  readConsent,
  readLanguageCookie,
  readPreference,
  writeLanguageCookie,
  writePreference,
} from './consent';
import { pretendDesktop, resetBrowserState } from './testSupport';

beforeEach(resetBrowserState);
afterEach(resetBrowserState);

const encoded = (record: unknown) => encodeURIComponent(JSON.stringify(record));

// One key of every class the application stores.
const PREFERENCES_PURGED = [
  'tallowmere-fire-value-mode',
  'tallowmere:table-columns:transactions',
  'tallowmere:table-freeze:holdings',
  'tallowmere.chart-range.net-worth',
  'tallowmere.dashboard.layout:w1',
  'tallowmere.dashboard.ai-insights.dismissed-week:w1',
  'tallowmere.history.chart-view',
  'tallowmere:add-transaction:accountId',
  'tallowmere.fire.ai-analysis.dismissed-version:w1',
  'tallowmere.fire.scenarios:w1',
  'tallowmere.benchmarks.ai-analysis.dismissed-version:w1',
  'tallowmere.assets.ai-analysis.dismissed-version:w1',
];
const PREFERENCES_KEPT = [
  'tallowmere.vaultWorker',
  'tallowmere.navPrefetch',
  'tallowmere.debug.perf',
  'tallowmere.ai-invitation.hidden:fire:w1',
  'tallowmere.history-analysis.u1.range',
];
const ALWAYS_ALLOWED = ['tallowmere:language', 'tallowmere:theme', 'tallowmere:font-size', 'tallowmere:accent', 'tallowmere:accent-brannoway-migrated'];
const WORKING_STATE = [
  'tallowmere:last-selected-workspace',
  'tallowmere:last-selected-workspace-name',
  'tallowmere:last-selected-workspace-storage-mode',
  'tallowmere:last-selected-workspace-role',
  'tallowmere:last-selected-workspace-fire-access',
  'tallowmere:signed-in',
  'tallowmere:pending-native-identity-deletion',
  'tallowmere:amount-privacy:v1',
  'tallowmere:widget-scope',
  'tallowmere:help-returns',
  'tallowmere:help-search-recent',
  'tallowmere:whats-new:acknowledged-version',
  'tallowmere:allocation-shopping:w1',
  'tallowmere:ai-chat:conversations:w1',
  'tallowmere:ai-chat:layout',
  'tallowmere:ai-chat:sound',
  'tallowmere.private-vault-worker-log.requests',
  'other-site-key',
];

describe('the preference gate', () => {
  it('before any decision, preference keys are neither read nor written; always-allowed keys are', () => {
    localStorage.setItem('tallowmere.navPrefetch', '0');
    expect(readPreference('tallowmere.navPrefetch')).toBeNull();
    writePreference('tallowmere.chart-range.x', '1Y');
    expect(localStorage.getItem('tallowmere.chart-range.x')).toBeNull();
    writePreference('tallowmere:theme', 'dark');
    expect(readPreference('tallowmere:theme')).toBe('dark');
  });

  it('after acceptance preference keys are read and written', () => {
    decideConsent(true);
    localStorage.setItem('tallowmere.navPrefetch', '0');
    expect(readPreference('tallowmere.navPrefetch')).toBe('0');
    writePreference('tallowmere.chart-range.x', '1Y');
    expect(localStorage.getItem('tallowmere.chart-range.x')).toBe('1Y');
  });

  it('storage failures never surface', () => {
    decideConsent(true);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('blocked', 'SecurityError');
    });
    expect(() => writePreference('tallowmere:theme', 'dark')).not.toThrow();
    expect(readPreference('tallowmere:theme')).toBeNull();
  });
});

describe('withdrawing consent', () => {
  it('removes exactly the purged preference keys and the language cookie, and keeps everything else', () => {
    decideConsent(true);
    writeLanguageCookie('pl');
    const all = [...PREFERENCES_PURGED, ...PREFERENCES_KEPT, ...ALWAYS_ALLOWED, ...WORKING_STATE];
    for (const key of all) localStorage.setItem(key, 'x');
    sessionStorage.setItem('tallowmere:ai-chat:open', '1');
    const seen = vi.fn();
    window.addEventListener(CONSENT_CHANGED_EVENT, seen);

    const record = decideConsent(false);

    window.removeEventListener(CONSENT_CHANGED_EVENT, seen);
    const remaining = Object.keys(localStorage).sort();
    expect(remaining).toEqual([...PREFERENCES_KEPT, ...ALWAYS_ALLOWED, ...WORKING_STATE].sort());
    expect(sessionStorage.getItem('tallowmere:ai-chat:open')).toBe('1');
    expect(document.cookie).not.toContain('tallowmere_language');
    expect(record).toMatchObject({ version: 1, preferences: false });
    expect(record.decidedAt).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    expect((seen.mock.calls[0][0] as CustomEvent).detail).toEqual(record);
    expect(readConsent()).toEqual(record);
    expect(hasPreferenceConsent()).toBe(false);
  });

  it('the kept switches are no longer read while consent is missing', () => {
    localStorage.setItem('tallowmere.vaultWorker', '1');
    decideConsent(false);
    expect(localStorage.getItem('tallowmere.vaultWorker')).toBe('1');
    expect(readPreference('tallowmere.vaultWorker')).toBeNull();
  });
});

describe('the consent record', () => {
  it.each([
    ['another version', encoded({ version: 2, preferences: true, decidedAt: '2024-01-01T00:00:00.000Z' })],
    ['a non-boolean choice', encoded({ version: 1, preferences: 'yes', decidedAt: '2024-01-01T00:00:00.000Z' })],
    ['a missing date', encoded({ version: 1, preferences: true })],
    ['broken encoding', '%E0%A4%A'],
    ['not JSON', 'accepted'],
  ])('counts %s as no decision', (_label, text) => {
    document.cookie = `tallowmere_cookie_consent=${text}; Path=/`;
    expect(readConsent()).toBeNull();
  });

  it('is written as a cookie with its attributes', () => {
    const writes: string[] = [];
    const descriptor = Object.getOwnPropertyDescriptor(Document.prototype, 'cookie')!;
    vi.spyOn(document, 'cookie', 'set').mockImplementation((value: string) => {
      writes.push(value);
      descriptor.set!.call(document, value);
    });
    const record = decideConsent(true);
    expect(writes).toEqual([`tallowmere_cookie_consent=${encoded(record)}; Path=/; Max-Age=15552000; SameSite=Lax`]);
  });

  it('inside the desktop program a decision survives the loss of the cookie', () => {
    pretendDesktop();
    const record = decideConsent(true);
    document.cookie = 'tallowmere_cookie_consent=; Path=/; Max-Age=0';
    expect(readConsent()).toEqual(record);
  });

  it('inside the desktop program a valid cookie is copied into local storage', () => {
    pretendDesktop();
    const text = encoded({ version: 1, preferences: true, decidedAt: '2024-01-01T00:00:00.000Z' });
    document.cookie = `tallowmere_cookie_consent=${text}; Path=/`;
    expect(readConsent()?.preferences).toBe(true);
    expect(localStorage.getItem('tallowmere:native-cookie-consent')).toBe(text);
  });

  it('in a browser the desktop copy is ignored', () => {
    localStorage.setItem('tallowmere:native-cookie-consent', encoded({ version: 1, preferences: true, decidedAt: 'x' }));
    expect(readConsent()).toBeNull();
  });
});

describe('after acceptance', () => {
  it('stores the appearance the document shows and the language cookie', () => {
    const root = document.documentElement;
    root.setAttribute('lang', 'fr');
    root.setAttribute('data-theme', 'dark');
    root.setAttribute('data-accent', 'teal');
    decideConsent(true);
    persistAppearanceAfterConsent();
    expect(localStorage.getItem('tallowmere:language')).toBe('fr');
    expect(localStorage.getItem('tallowmere:theme')).toBe('dark');
    expect(localStorage.getItem('tallowmere:accent')).toBe('teal');
    expect(localStorage.getItem('tallowmere:font-size')).toBeNull();
    expect(readLanguageCookie()).toBe('fr');
    root.removeAttribute('data-theme');
    root.removeAttribute('data-accent');
  });

  it('the language cookie is neither written nor read without consent', () => {
    writeLanguageCookie('de');
    expect(document.cookie).not.toContain('tallowmere_language');
    document.cookie = 'tallowmere_language=de; Path=/';
    expect(readLanguageCookie()).toBeNull();
  });
});

describe('cookie settings requests', () => {
  it('reach subscribers until they unsubscribe', () => {
    const listener = vi.fn();
    const stop = onOpenCookieSettings(listener);
    openCookieSettings();
    stop();
    openCookieSettings();
    expect(listener).toHaveBeenCalledTimes(1);
  });
});
