import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { decideConsent } from '../platform/storage/consent';
import { dispatchAmountPrivacy, reloadAmountPrivacy } from '../money/amountPrivacy';
import { formatMoney } from '../money/formatters';
import { resetValueFormat, setValueFormat } from '../money/valueFormat';
import {
  I18nProvider,
  LanguageControl,
  PublicLanguageFollower,
  TranslatedText,
  pageNavigation,
  renderRichText,
  useI18n,
} from './index';
import { preferLanguages, resetBrowserState } from '../platform/storage/testSupport';

beforeEach(resetBrowserState);
afterEach(() => {
  cleanup();
  resetBrowserState();
  resetValueFormat();
  localStorage.clear();
  reloadAmountPrivacy();
});

function Probe() {
  const { language, setLanguage, t } = useI18n();
  return (
    <div>
      <span data-testid="lang">{language}</span>
      <span data-testid="text">{t('privacy.hideAmounts')}</span>
      <span data-testid="money">{formatMoney(1234.5, 'EUR', language)}</span>
      <button type="button" onClick={() => setLanguage('pl')}>
        pl
      </button>
    </div>
  );
}

describe('I18nProvider', () => {
  it('changes texts in place outside public pages and stores the choice', () => {
    const assign = vi.spyOn(pageNavigation, 'assign').mockImplementation(() => {});
    render(<I18nProvider initialLanguage="en"><Probe /></I18nProvider>);
    expect(document.documentElement.getAttribute('lang')).toBe('en');
    fireEvent.click(screen.getByText('pl'));
    expect(screen.getByTestId('text').textContent).toBe('Ukryj kwoty');
    expect(localStorage.getItem('tallowmere:language')).toBe('pl');
    expect(document.documentElement.getAttribute('lang')).toBe('pl');
    expect(assign).not.toHaveBeenCalled();
  });

  it('reloads a public page with the lang parameter, keeping other parameters and the fragment', () => {
    const assign = vi.spyOn(pageNavigation, 'assign').mockImplementation(() => {});
    window.history.replaceState(null, '', '/login?next=%2Ffire#form');
    render(<I18nProvider initialLanguage="en"><Probe /></I18nProvider>);
    fireEvent.click(screen.getByText('pl'));
    expect(assign).toHaveBeenCalledTimes(1);
    const url = new URL(assign.mock.calls[0][0]);
    expect([url.pathname, url.searchParams.get('lang'), url.searchParams.get('next'), url.hash]).toEqual([
      '/login',
      'pl',
      '/fire',
      '#form',
    ]);
  });

  it('writes the language cookie only with preference consent', () => {
    render(<I18nProvider initialLanguage="de"><Probe /></I18nProvider>);
    expect(document.cookie).not.toContain('tallowmere_language');
    expect(localStorage.getItem('tallowmere:language')).toBe('de');
    cleanup();
    decideConsent(true);
    render(<I18nProvider initialLanguage="fr"><Probe /></I18nProvider>);
    expect(document.cookie).toContain('tallowmere_language=fr');
  });

  it('chooses again by the start rule when the initial language changes', () => {
    preferLanguages(['de']);
    const { rerender } = render(<I18nProvider initialLanguage="en"><Probe /></I18nProvider>);
    expect(screen.getByTestId('lang').textContent).toBe('en');
    localStorage.setItem('tallowmere:language', 'fr');
    rerender(<I18nProvider initialLanguage="pl"><Probe /></I18nProvider>);
    expect(screen.getByTestId('lang').textContent).toBe('fr');
  });

  it('re-renders users of the hook when the value format or amount privacy changes', () => {
    render(<I18nProvider initialLanguage="en"><Probe /></I18nProvider>);
    expect(screen.getByTestId('money').textContent).toBe('1,234.50 EUR');
    act(() => setValueFormat('w1', { numberStyle: 'SPACE_COMMA', currencyPosition: 'BEFORE' }));
    expect(screen.getByTestId('money').textContent).toBe('EUR 1 234,50');
    act(() => dispatchAmountPrivacy({ type: 'toggle' }));
    expect(screen.getByTestId('money').textContent).toBe('•••');
  });

  it('the hook fails outside the provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow('useI18n must be used within I18nProvider');
  });
});

describe('components', () => {
  it('TranslatedText renders the text of its key with variables', () => {
    render(
      <I18nProvider initialLanguage="de">
        <TranslatedText translationKey="privacy.toggleTitle" variables={{ action: 'X' }} />
      </I18nProvider>,
    );
    expect(document.body.textContent).toBe('X · Strg/⌘ Umschalt H');
  });

  it('LanguageControl offers the four languages under a hidden label', () => {
    render(<I18nProvider initialLanguage="fr"><LanguageControl compact /></I18nProvider>);
    const select = screen.getByLabelText('Langue') as HTMLSelectElement;
    expect([...select.options].map((o) => `${o.value}:${o.text}`)).toEqual(['en:English', 'pl:Polski', 'de:Deutsch', 'fr:Français']);
    expect(select.closest('label')!.className).toBe('ui-field ui-field-compact language-control language-control-compact');
    expect(document.querySelector('.ui-field-label')!.className).toBe('ui-field-label visually-hidden');
    fireEvent.change(select, { target: { value: 'de' } });
    expect(screen.getByLabelText('Sprache')).toBeTruthy();
  });

  it('PublicLanguageFollower adopts the lang parameter on public pages only', () => {
    const assign = vi.spyOn(pageNavigation, 'assign').mockImplementation(() => {});
    window.history.replaceState(null, '', '/register?lang=pl');
    const view = (path: string) => (
      <I18nProvider initialLanguage="en">
        <MemoryRouter initialEntries={[path]}>
          <PublicLanguageFollower />
          <Probe />
        </MemoryRouter>
      </I18nProvider>
    );
    render(view('/register?lang=pl'));
    expect(screen.getByTestId('lang').textContent).toBe('pl');
    expect(assign).toHaveBeenCalled();
    cleanup();
    window.history.replaceState(null, '', '/dashboard?lang=pl');
    render(view('/dashboard?lang=pl'));
    expect(screen.getByTestId('lang').textContent).toBe('en');
  });

  it('renderRichText puts elements in place of their tokens', () => {
    const nodes = renderRichText('{link} and use {brand} free for {months} months.', {
      link: <a href="/register">Join</a>,
      brand: <strong>Brannoway</strong>,
    });
    render(<p>{nodes}</p>);
    const paragraph = document.querySelector('p')!;
    expect(paragraph.innerHTML).toBe('<a href="/register">Join</a> and use <strong>Brannoway</strong> free for {months} months.');
  });
});
