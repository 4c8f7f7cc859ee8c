import { cleanup, render } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../i18n/I18nProvider';
import { normalizeWorkspace } from './types';

// The section's effect calls the client synchronously when it loads members,
// so what was called right after the first render is the whole story.
const api = vi.fn(async () => ({ members: [], invitations: [] }));
vi.mock('../api/client', () => ({ api }));
vi.mock('../auth/AuthProvider', () => ({
  useAuth: () => ({ session: { accessToken: 'token', user: { id: 'u1', email: 'o@example.com' }, mode: 'ONLINE' } }),
}));
const { SharingSection } = await import('./SharingSection');

afterEach(() => {
  cleanup();
  api.mockClear();
});

const workspace = (storageMode: 'CLOUD' | 'PRIVATE') =>
  normalizeWorkspace({ id: 'w1', name: 'Home', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode, role: 'OWNER', canAccessFire: true })!;

describe('sharing section', () => {
  it.each([
    ['PRIVATE', []],
    ['CLOUD', ['/workspaces/w1/members']],
  ] as const)("a %s workspace owner's section requests %j", (mode, expected) => {
    render(
      <I18nProvider initialLanguage="en">
        <MemoryRouter>
          <SharingSection workspace={workspace(mode)} onChange={() => {}} />
        </MemoryRouter>
      </I18nProvider>,
    );
    expect(api.mock.calls.map((call) => (call as unknown[])[0])).toEqual(expected);
  });
});
