import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetBrowserState } from '../../platform/storage/testSupport';
import { ThemeProvider } from '../../platform/theme/ThemeProvider';
import { I18nProvider } from '../../i18n/I18nProvider';

const calls: { path: string; body: unknown }[] = [];
let answer: () => Promise<unknown> = async () => null;
vi.mock('../../api/client', () => ({
  api: vi.fn(async (path: string, init: RequestInit = {}) => {
    calls.push({ path: `${init.method ?? 'GET'} ${path}`, body: init.body ? JSON.parse(String(init.body)) : undefined });
    return answer();
  }),
}));
vi.mock('../../auth/AuthProvider', () => ({ useAuth: () => ({ session: { accessToken: 'token', user: { id: 'u1' } } }) }));
const { AppearanceCard } = await import('./AppearanceCard');

beforeEach(() => {
  resetBrowserState();
  calls.length = 0;
});
afterEach(cleanup);

const renderCard = (language: 'en' | 'pl' = 'en') =>
  render(
    <I18nProvider initialLanguage={language}>
      <ThemeProvider initialTheme="light">
        <AppearanceCard />
      </ThemeProvider>
    </I18nProvider>,
  );

const fontSize = () => document.documentElement.getAttribute('data-font-size');

describe('appearance section', () => {
  it('lists the five accents with swatches, the sizes with their pixels, and previews amounts in the current language', () => {
    renderCard('pl');
    expect([...document.querySelectorAll('[data-accent-swatch]')].map((swatch) => swatch.getAttribute('data-accent-swatch'))).toEqual([
      'graphite',
      'brannoway',
      'teal',
      'indigo',
      'orange',
    ]);
    expect(screen.getByRole('button', { name: 'Brannoway' })).toBeTruthy();
    expect(screen.getAllByRole('button', { name: /· 1[246]$/ }).map((button) => button.textContent)).toEqual(['Mały · 12', 'Domyślny · 14', 'Duży · 16']);
    const preview = screen.getByTestId('appearance-preview').textContent!.replace(/\s/g, ' ');
    expect(preview).toContain('1 234 567,89 PLN');
    expect(preview).toContain('+1,25%');
    expect(preview).toContain('Inwestycje');
    expect(screen.getAllByText('Zapisywane na Twoim koncie')).toHaveLength(4);
  });

  it('saves a chosen text size on the account and applies the stored answer; a failure restores the previous size', async () => {
    renderCard();
    answer = async () => ({ fontSizePreference: 'LARGE' });
    fireEvent.click(screen.getByRole('button', { name: 'Large · 16' }));
    expect(fontSize()).toBe('large');
    await waitFor(() => expect(screen.getByRole('button', { name: 'Small · 12' }).hasAttribute('disabled')).toBe(false));
    expect(calls).toEqual([{ path: 'PATCH /auth/me/preferences', body: { fontSizePreference: 'LARGE' } }]);

    answer = async () => {
      throw new Error('');
    };
    fireEvent.click(screen.getByRole('button', { name: 'Small · 12' }));
    expect(fontSize()).toBe('small');
    await waitFor(() => expect(fontSize()).toBe('large'));
    expect(localStorage.getItem('tallowmere:font-size')).toBe('large');
  });
});
