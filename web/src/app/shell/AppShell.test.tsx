import { act, cleanup, render } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The desktop program's command bridge is faked: every command the shell's
// parts send is recorded, the cloud sync commands answer, the rest fail.
const invoke = vi.fn();
vi.mock('../../desktop/native.ts', () => ({
  invoke: (...args: unknown[]) => invoke(...args),
  invokeRaw: vi.fn(async () => {
    throw new Error('not in this test');
  }),
  isDesktopApp: () => true,
  desktopServerOrigin: () => undefined,
  listen: vi.fn(() => () => undefined),
}));
vi.mock('../../auth/AuthProvider', async (original) => ({
  ...(await original<object>()),
  useAuth: () => ({
    session: {
      accessToken: 'token',
      mode: 'ONLINE',
      user: { id: 'u1', email: 'u1@example.com', displayName: 'Ula', role: 'USER', hasPassword: true, emailVerificationRequired: false, emailVerificationExpiresAt: null },
    },
    loading: false,
    logout: vi.fn(),
  }),
}));

const { AppShell } = await import('./AppShell');
const { I18nProvider } = await import('../../i18n/I18nProvider');
const { StaticEnvironmentFeatures } = await import('../EnvironmentFeaturesProvider');
const { clearSelectedWorkspace, selectWorkspace } = await import('../../platform/selectedWorkspace');

const syncCommands = () =>
  invoke.mock.calls.map(([command]) => command as string).filter((command) => command === 'icloud_vault_cancel' || command === 'icloud_vault_sync');

async function shellFor(storageMode: 'PRIVATE' | 'CLOUD') {
  selectWorkspace('w1', 'Family', storageMode);
  render(
    <MemoryRouter initialEntries={['/settings']}>
      <I18nProvider initialLanguage="en">
        <StaticEnvironmentFeatures enabled={[]}>
          <AppShell>
            <p>page</p>
          </AppShell>
        </StaticEnvironmentFeatures>
      </I18nProvider>
    </MemoryRouter>,
  );
  await act(() => vi.advanceTimersByTimeAsync(0));
}

beforeEach(() => {
  vi.useFakeTimers();
  invoke.mockReset();
  invoke.mockImplementation(async (command: string) => {
    if (command === 'icloud_vault_cancel') return null;
    if (command === 'private_vault_is_unlocked') return true;
    if (command === 'icloud_vault_sync') return { state: 'UP_TO_DATE', dirty: false, localRevision: null };
    // The shell's other desktop parts: no program link waiting, no widget snapshot.
    if (command === 'plugin:deep-link|get_current' || command === 'plugin:widgets|clear_snapshot') return null;
    throw new Error(`not in this test: ${command}`);
  });
  vi.stubGlobal('fetch', vi.fn(async () => new Response('{}', { status: 503 })));
});

afterEach(() => {
  cleanup();
  clearSelectedWorkspace();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('application shell in the desktop program', () => {
  it('runs the cloud sync loop for a Private Vault workspace: cancel first, then a pass', async () => {
    await shellFor('PRIVATE');
    expect(syncCommands()).toEqual(['icloud_vault_cancel', 'icloud_vault_sync']);
    expect(invoke).toHaveBeenCalledWith('icloud_vault_sync', { workspaceId: 'w1' });
  });

  it('runs no cloud sync for a cloud workspace', async () => {
    await shellFor('CLOUD');
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(syncCommands()).toEqual([]);
  });
});
