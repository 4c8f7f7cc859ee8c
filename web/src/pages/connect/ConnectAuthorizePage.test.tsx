import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n/I18nProvider';

const REQUEST = 'r'.repeat(24);
const api = vi.fn(async (path: string, _options?: { method?: string; body?: string }) => {
  if (path.endsWith('/approve')) return { redirectUrl: '#approved' };
  return {
    client: { name: 'Claude', redirectHost: 'claude.ai' },
    workspaces: [
      { id: 'w1', name: 'Family' },
      { id: 'w2', name: 'Business' },
    ],
    consentVersion: 'v1',
  };
});
let session = { accessToken: 'token-1', user: { id: 'u1', email: 'ann@example.com' } };

vi.mock('../../api/client', () => ({ api: (path: string, options: { method?: string; body?: string }) => api(path, options) }));
vi.mock('../../auth/AuthProvider', () => ({ useAuth: () => ({ session, loading: false, logout: async () => {} }) }));
vi.mock('../../platform/theme/ThemeProvider', () => ({ useTheme: () => ({ theme: 'light', setTheme: () => {} }) }));

const { ConnectAuthorizePage } = await import('./ConnectAuthorizePage');

const page = () => (
  <I18nProvider>
    <MemoryRouter initialEntries={[`/connect/authorize?request=${REQUEST}`]}>
      <ConnectAuthorizePage />
    </MemoryRouter>
  </I18nProvider>
);

afterEach(() => {
  cleanup();
  api.mockClear();
});

describe('ConnectAuthorizePage', () => {
  it('keeps the chosen workspace when the access token is refreshed and approves that workspace', async () => {
    const view = render(page());
    const business = await screen.findByRole('radio', { name: /Business/ });
    expect((screen.getByRole('radio', { name: /Family/ }) as HTMLInputElement).checked).toBe(true);
    fireEvent.click(business);

    session = { ...session, accessToken: 'token-2' };
    view.rerender(page());
    expect(api.mock.calls.filter(([path]) => !path.endsWith('/approve'))).toHaveLength(1);
    expect((screen.getByRole('radio', { name: /Business/ }) as HTMLInputElement).checked).toBe(true);

    fireEvent.click(screen.getByRole('checkbox', { name: /I agree that the data of the selected workspace/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Allow read-only access' }));
    expect(await screen.findByText('Returning to Claude…')).toBeTruthy();
    expect(window.location.hash).toBe('#approved');
    const approve = api.mock.calls.find(([path]) => path.endsWith('/approve'))!;
    expect(JSON.parse(approve[1]!.body!)).toEqual({ workspaceId: 'w2', consentVersion: 'v1', allowScenarioWrite: false });
  });
});
