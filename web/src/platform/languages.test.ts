import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { decideConsent, writeLanguageCookie } from './storage/consent';
import { detectLanguage, isPublicPath } from './languages';
import { preferLanguages, pretendDesktop, resetBrowserState } from './storage/testSupport';

beforeEach(resetBrowserState);
afterEach(resetBrowserState);

describe('detectLanguage', () => {
  it.each([
    ['de-AT then en', ['de-AT', 'en'], 'de'],
    ['only es', ['es'], 'en'],
    ['es then FR-ca', ['es', 'FR-ca'], 'fr'],
    ['nothing', [], 'en'],
  ])('browser preferring %s starts in the first supported language', (_label, list, expected) => {
    preferLanguages(list);
    expect(detectLanguage()).toBe(expected);
  });

  it('uses the single browser language when the list is empty', () => {
    preferLanguages([], 'pl-PL');
    expect(detectLanguage()).toBe('pl');
  });

  it('on a public page the lang parameter wins over the stored choice, inside the desktop program it does not', () => {
    localStorage.setItem('tallowmere:language', 'pl');
    window.history.replaceState(null, '', '/login?lang=fr');
    expect(detectLanguage()).toBe('fr');
    pretendDesktop();
    expect(detectLanguage()).toBe('pl');
  });

  it('on a public page without a usable parameter the stored choice and the browser come next, not the served document language', () => {
    preferLanguages(['pl-PL', 'en']);
    document.documentElement.setAttribute('lang', 'en');
    window.history.replaceState(null, '', '/login');
    expect(detectLanguage()).toBe('pl');
    localStorage.setItem('tallowmere:language', 'de');
    window.history.replaceState(null, '', '/privacy/?lang=es');
    expect(detectLanguage()).toBe('de');
    window.history.replaceState(null, '', '/dashboard?lang=fr');
    expect(detectLanguage()).toBe('de');
  });

  it('reads the language cookie only with preference consent, after the stored key', () => {
    preferLanguages(['en']);
    decideConsent(true);
    writeLanguageCookie('fr');
    expect(detectLanguage()).toBe('fr');
    localStorage.setItem('tallowmere:language', 'de');
    expect(detectLanguage()).toBe('de');
    localStorage.removeItem('tallowmere:language');
    document.cookie = 'tallowmere_cookie_consent=' + encodeURIComponent(JSON.stringify({ version: 1, preferences: false, decidedAt: 'x' })) + '; Path=/';
    expect(detectLanguage()).toBe('en');
  });

  it('ignores stored values that are not one of the four languages', () => {
    preferLanguages(['de']);
    localStorage.setItem('tallowmere:language', 'es');
    expect(detectLanguage()).toBe('de');
  });
});

describe('isPublicPath', () => {
  it.each([
    ['/', true],
    ['', true],
    ['/login', true],
    ['/login/', true],
    ['/download/macos', true],
    ['/download/linux', false],
    ['/dashboard', false],
    ['/login//', false],
  ])('%s → %s', (path, expected) => {
    expect(isPublicPath(path)).toBe(expected);
  });

  it('nothing is a public page inside the desktop program', () => {
    pretendDesktop();
    expect(isPublicPath('/login')).toBe(false);
  });
});
