import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { data, fakeServer, json, resetClient } from '../api/testing';
import { ThemeProvider } from '../platform/theme/ThemeProvider';
import { I18nProvider } from '../i18n/I18nProvider';
import { AuthProvider } from './AuthProvider';
import { ResetPasswordPage } from './PasswordResetPages';
import { RegisterPage } from './RegisterPage';

function renderAt(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <I18nProvider initialLanguage="en">
        <ThemeProvider>
          <AuthProvider>
            <Routes>
              <Route path="/register" element={<RegisterPage />} />
              <Route path="/reset-password" element={<ResetPasswordPage />} />
            </Routes>
          </AuthProvider>
        </ThemeProvider>
      </I18nProvider>
    </MemoryRouter>,
  );
}

const input = (name: string) => document.querySelector(`input[name="${name}"]`) as HTMLInputElement;

beforeEach(resetClient);
afterEach(() => {
  cleanup();
  resetClient();
});

describe('registration page', () => {
  it('checks the passwords, then the terms, before sending anything', async () => {
    const server = fakeServer(({ path }) => {
      if (path === '/auth/refresh') return json(401, {});
      if (path === '/auth/human-verification') return data({ enabled: false, siteKey: null });
      if (path === '/auth/oauth/providers') return data({ google: true, microsoft: false, apple: true });
      return json(500, {});
    });
    renderAt('/register');
    await screen.findByRole('heading', { name: 'Create your account' });
    fireEvent.change(input('displayName'), { target: { value: 'Ann' } });
    fireEvent.change(input('email'), { target: { value: 'ann@example.com' } });
    fireEvent.change(input('password'), { target: { value: 'a long password 1' } });
    fireEvent.change(input('passwordConfirmation'), { target: { value: 'a long password 2' } });
    fireEvent.submit(input('email').form!);
    expect(await screen.findByText('The passwords do not match.')).toBeTruthy();
    expect(document.activeElement).toBe(input('passwordConfirmation'));
    fireEvent.change(input('passwordConfirmation'), { target: { value: 'a long password 1' } });
    await waitFor(() => expect(server.paths()).toContain('GET /auth/human-verification'));
    fireEvent.submit(input('email').form!);
    expect(
      await screen.findByText('To create an account, accept the Terms of Service and confirm that you have read the Privacy Policy.'),
    ).toBeTruthy();
    expect(server.paths().filter((p) => p.startsWith('POST'))).toEqual(['POST /auth/refresh']);
    expect((screen.getByRole('button', { name: 'Continue with Microsoft' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('password reset page', () => {
  it('a link without a token offers a new one and sends nothing', async () => {
    const server = fakeServer(() => json(401, {}));
    renderAt('/reset-password');
    expect(await screen.findByText('This reset link is incomplete. Request a new one.')).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Request a new reset link' }).getAttribute('href')).toBe('/forgot-password');
    expect(server.paths()).toEqual(['POST /auth/refresh']);
  });
});
