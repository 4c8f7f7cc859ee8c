import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Suspense } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetBrowserState } from '../platform/storage/testSupport';

// Fresh modules: the texts downloaded so far are only what each test downloads (the test set-up installs every
// language into the modules the other tests use).
async function freshModules() {
  vi.resetModules();
  const texts = await import('../i18n/texts');
  const { I18nProvider, useI18n } = await import('../i18n/I18nProvider');
  const { lazyPage } = await import('./lazyPage');
  const { dictionary } = await import('../i18n/dictionary');
  return { texts, I18nProvider, useI18n, lazyPage, dictionary };
}

beforeEach(resetBrowserState);
afterEach(() => {
  cleanup();
  resetBrowserState();
  localStorage.clear();
});

describe('downloaded texts', () => {
  it('a language is shown only once its texts are there; a page opened later brings its group, and a switch brings every group in use', async () => {
    const { texts, I18nProvider, useI18n, lazyPage } = await freshModules();
    await texts.loadLanguage('en');
    expect([texts.hasTexts('en', 'start'), texts.hasTexts('en', 'app'), texts.hasTexts('pl', 'start')]).toEqual([true, false, false]);

    function Probe() {
      const { setLanguage, t } = useI18n();
      return (
        <div>
          <span data-testid="start">{t('privacy.hideAmounts')}</span>
          <button type="button" onClick={() => setLanguage('pl')}>pl</button>
          <button type="button" onClick={() => setLanguage('de')}>de</button>
        </div>
      );
    }
    function AppText() {
      const { t } = useI18n();
      return <span data-testid="app">{t('nav.dashboard')}</span>;
    }
    const Page = lazyPage(async () => ({ AppText }), 'AppText');

    render(
      <I18nProvider initialLanguage="en">
        <Probe />
      </I18nProvider>,
    );
    expect(screen.getByTestId('start').textContent).toBe('Hide amounts');

    // The old language stays on screen until the new one's texts are there.
    fireEvent.click(screen.getByText('pl'));
    expect(screen.getByTestId('start').textContent).toBe('Hide amounts');
    expect(await screen.findByText('Ukryj kwoty')).toBeTruthy();
    expect(texts.hasTexts('pl', 'app')).toBe(false);

    cleanup();
    render(
      <I18nProvider initialLanguage="pl">
        <Probe />
        <Suspense fallback={<span data-testid="loading" />}>
          <Page />
        </Suspense>
      </I18nProvider>,
    );
    expect(await screen.findByText('Pulpit')).toBeTruthy();

    fireEvent.click(screen.getByText('de'));
    expect([screen.getByTestId('start').textContent, screen.getByTestId('app').textContent]).toEqual(['Ukryj kwoty', 'Pulpit']);
    expect(await screen.findByText('Übersicht')).toBeTruthy();
    expect(screen.getByTestId('start').textContent).toBe('Beträge ausblenden');
    expect([texts.hasTexts('de', 'console'), texts.hasTexts('fr', 'start')]).toEqual([false, false]);
  });

  it('each group module holds exactly its keys in its language', async () => {
    const { texts, dictionary } = await freshModules();
    const { textGroupOf } = await import('../i18n/textGroups');
    await act(async () => {
      await Promise.all((['start', 'app', 'console'] as const).map((group) => texts.loadTexts('fr', group)));
    });
    for (const [key, entry] of dictionary) expect(texts.textOf('fr', key), key).toBe(entry.fr);
    const { default: start } = await import('virtual:texts/fr/start');
    expect(Object.keys(start).every((key) => textGroupOf(key) === 'start')).toBe(true);
    expect(texts.textOf('en', 'nav.dashboard')).toBeUndefined();
  });
});
