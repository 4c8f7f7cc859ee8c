import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { decideConsent, LANGUAGE_COOKIE, openCookieSettings, readConsent } from '../../platform/storage/consent';
import { readCookie } from '../../platform/storage/browserStorage';
import { resetBrowserState } from '../../platform/storage/testSupport';
import { ThemeProvider, useTheme } from '../../platform/theme/ThemeProvider';
import { I18nProvider } from '../../i18n';
import { CookieConsent } from './CookieConsent';

beforeEach(resetBrowserState);
afterEach(() => {
  cleanup();
  resetBrowserState();
  document.documentElement.removeAttribute('data-theme');
});

function DarkThemeButton() {
  const { theme, setTheme } = useTheme();
  return (
    <button type="button" data-theme-now={theme} onClick={() => setTheme('dark')}>
      dark
    </button>
  );
}

function mount(path = '/privacy') {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <I18nProvider>
        <ThemeProvider>
          <CookieConsent />
          <DarkThemeButton />
        </ThemeProvider>
      </I18nProvider>
    </MemoryRouter>,
  );
}

const banner = () => screen.queryByRole('region', { name: 'Your privacy in Brannoway' });

describe('cookie banner', () => {
  it('shows at the first visit of a legal page; "Reject optional" records the refusal and hides it', () => {
    mount('/privacy');
    expect(banner()).not.toBeNull();
    expect(within(banner()!).getByRole('link', { name: 'Cookie policy' }).getAttribute('href')).toBe('/cookies');
    fireEvent.click(within(banner()!).getByRole('button', { name: 'Reject optional' }));
    expect(readConsent()?.preferences).toBe(false);
    expect(banner()).toBeNull();
    expect(screen.queryByRole('button', { name: 'Cookie settings' })).toBeNull();
  });

  it('opens the dialog without a close button from the banner, with one from the settings', () => {
    mount('/terms');
    fireEvent.click(screen.getByRole('button', { name: 'Customise' }));
    const first = screen.getByRole('dialog', { name: 'Your privacy in Brannoway' });
    expect(within(first).queryByRole('button', { name: 'Close cookie settings' })).toBeNull();
    expect((within(first).getByRole('checkbox') as HTMLInputElement).checked).toBe(false);
    fireEvent.click(within(first).getByRole('checkbox'));
    fireEvent.click(within(first).getByRole('button', { name: 'Save choice' }));
    expect(readConsent()?.preferences).toBe(true);
    expect(screen.queryByRole('dialog')).toBeNull();

    act(() => openCookieSettings());
    const later = screen.getByRole('dialog', { name: 'Your privacy in Brannoway' });
    expect((within(later).getByRole('checkbox') as HTMLInputElement).checked).toBe(true);
    fireEvent.click(within(later).getByRole('button', { name: 'Close cookie settings' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(readConsent()?.preferences).toBe(true);
  });

  it('keeps the dark theme chosen before accepting across a reload, and stores the language cookie', () => {
    const first = mount('/cookies');
    fireEvent.click(screen.getByRole('button', { name: 'dark' }));
    fireEvent.click(screen.getByRole('button', { name: 'Accept preferences' }));
    expect(readConsent()?.preferences).toBe(true);
    expect(readCookie(LANGUAGE_COOKIE)).toBe('en');
    first.unmount();
    document.documentElement.removeAttribute('data-theme');

    mount('/cookies');
    expect(screen.getByRole('button', { name: 'dark' }).getAttribute('data-theme-now')).toBe('dark');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(banner()).toBeNull();
  });

  it('offers the floating settings button only on the home path once decided', () => {
    decideConsent(false);
    const other = mount('/login');
    expect(screen.queryByRole('button', { name: 'Cookie settings' })).toBeNull();
    other.unmount();
    mount('/');
    fireEvent.click(screen.getByRole('button', { name: 'Cookie settings' }));
    expect(screen.getByRole('dialog', { name: 'Your privacy in Brannoway' })).not.toBeNull();
  });
});
