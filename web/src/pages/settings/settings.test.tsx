import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { StaticEnvironmentFeatures } from '../../app/EnvironmentFeaturesProvider';
import { decideConsent } from '../../platform/storage/consent';
import { resetBrowserState } from '../../platform/storage/testSupport';
import { I18nProvider } from '../../i18n/I18nProvider';
import { normalizeWorkspace } from '../../workspaces/types';

const calls: { method: string; path: string; body: unknown }[] = [];
let answers: Record<string, unknown> = {};

vi.mock('../../api/client', () => ({
  api: vi.fn(async (path: string, init: RequestInit = {}) => {
    const method = (init.method ?? 'GET').toUpperCase();
    calls.push({ method, path, body: init.body ? JSON.parse(String(init.body)) : undefined });
    const key = `${method} ${path}`;
    if (!(key in answers)) throw new Error(`unexpected ${key}`);
    const answer = answers[key];
    if (answer instanceof Error) throw answer;
    return answer;
  }),
}));
const vault = { exportPrivateVault: vi.fn(async () => ({ version: 1, workspace: { id: 'w1' } })), deletePrivateVault: vi.fn(async () => {}) };
vi.mock('../../vault/store', () => vault);

const { canDeleteAccount } = await import('./AccountDeletionCard');
const { convertToCloud } = await import('./CloudConversionCard');
const { TwoFactorCard } = await import('./SecurityCards');
const { AiFeaturesTab, aiInvitationVisibility } = await import('./aiSettings');

beforeEach(() => {
  resetBrowserState();
  calls.length = 0;
  answers = {};
  vault.deletePrivateVault.mockClear();
});
afterEach(cleanup);

const wrap = (node: React.ReactNode, features: string[] = []) =>
  render(
    <I18nProvider initialLanguage="en">
      <StaticEnvironmentFeatures enabled={features}>
        <MemoryRouter>{node}</MemoryRouter>
      </StaticEnvironmentFeatures>
    </I18nProvider>,
  );

describe('account deletion final step', () => {
  it.each([
    ['  Ann@Example.COM ', 'ann@example.com', [true], true],
    ['ann@example.com', 'ann@example.com', [true, false], false],
    ['ann@example.org', 'ann@example.com', [true], false],
  ])('%j with boxes %j', (typed, email, boxes, expected) => {
    expect(canDeleteAccount(typed, email, boxes)).toBe(expected);
  });
});

describe('moving a Private Vault to the cloud', () => {
  it('deletes the device document only when the answer is the same workspace in CLOUD mode', async () => {
    answers['POST /workspaces/w1/enable-cloud-sync'] = { id: 'w1', name: 'Home', storageMode: 'CLOUD', role: 'OWNER' };
    await convertToCloud('w1', 't');
    expect(calls[0]!.body).toEqual({ vault: { version: 1, workspace: { id: 'w1' } } });
    expect(vault.deletePrivateVault).toHaveBeenCalledWith('w1');

    for (const answer of [{ id: 'other', storageMode: 'CLOUD' }, { id: 'w1', storageMode: 'PRIVATE' }, null]) {
      vault.deletePrivateVault.mockClear();
      answers['POST /workspaces/w1/enable-cloud-sync'] = answer;
      await expect(convertToCloud('w1', 't')).rejects.toThrow();
      expect(vault.deletePrivateVault).not.toHaveBeenCalled();
    }
  });
});

describe('two-factor set-up', () => {
  it('shows the answer’s recovery codes once and counts them from the answer', async () => {
    answers['GET /auth/2fa/status'] = { enabled: false, setupPending: false, recoveryCodesRemaining: 0 };
    answers['POST /auth/2fa/setup'] = { otpauthUri: 'otpauth://totp/B:a?secret=JBSWY3DPEHPK3PXP', secret: 'JBSWY3DPEHPK3PXP' };
    answers['POST /auth/2fa/confirm'] = { recoveryCodes: ['aaaa-1111', 'bbbb-2222', 'cccc-3333'] };
    wrap(<TwoFactorCard accessToken="t" />);
    fireEvent.click(await screen.findByRole('button', { name: 'Set up 2FA' }));
    fireEvent.change(await screen.findByLabelText('Six-digit code'), { target: { value: '12a3456' } });
    fireEvent.click(screen.getByRole('button', { name: 'Enable 2FA' }));
    await screen.findByText('aaaa-1111');
    expect(calls.find((c) => c.path === '/auth/2fa/confirm')!.body).toEqual({ code: '123456' });
    expect(screen.getByText(/3 recovery codes remaining/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'I saved these codes' }));
    expect(screen.queryByText('aaaa-1111')).toBeNull();
    expect(screen.queryByTestId('recovery-codes')).toBeNull();
  });
});

describe('AI features', () => {
  const workspace = (patch: Record<string, unknown> = {}) =>
    normalizeWorkspace({ id: 'w1', name: 'Home', storageMode: 'CLOUD', role: 'OWNER', aiConsentDisclosureVersion: 'v7', ...patch })!;

  it('switching on asks for consent first and sends the version; switching off never asks', async () => {
    answers['PATCH /workspaces/w1/ai-settings'] = { aiInsightsEnabled: true };
    answers['PATCH /workspaces/w1/ai-invitation-preferences'] = { hideAiInsightsInvitation: false };
    const merge = vi.fn();
    wrap(<AiFeaturesTab workspace={workspace()} accessToken="t" signedIn onMerge={merge} />, ['AI_PORTFOLIO_INSIGHTS']);
    fireEvent.click(screen.getAllByRole('switch')[0]!);
    const enable = await screen.findByRole('button', { name: 'Consent and enable' });
    expect((enable as HTMLButtonElement).disabled).toBe(true);
    expect(calls.filter((c) => c.path.endsWith('/ai-settings'))).toEqual([]);
    fireEvent.click(screen.getByRole('checkbox', { name: /I consent/ }));
    fireEvent.click(enable);
    await waitFor(() => expect(merge).toHaveBeenCalledWith({ aiInsightsEnabled: true }));
    expect(calls.find((c) => c.path.endsWith('/ai-settings'))!.body).toEqual({ enabled: true, consentVersion: 'v7' });

    cleanup();
    calls.length = 0;
    answers['PATCH /workspaces/w1/ai-settings'] = { aiInsightsEnabled: false };
    wrap(<AiFeaturesTab workspace={workspace({ aiInsightsEnabled: true })} accessToken="t" signedIn onMerge={merge} />, ['AI_PORTFOLIO_INSIGHTS']);
    fireEvent.click(screen.getAllByRole('switch')[0]!);
    await waitFor(() => expect(calls.some((c) => c.path.endsWith('/ai-settings'))).toBe(true));
    expect(screen.queryByRole('button', { name: 'Consent and enable' })).toBeNull();
    expect(calls.find((c) => c.path.endsWith('/ai-settings'))!.body).toEqual({ enabled: false });
  });

  it('a VIEWER sees every switch disabled and the manager-only line', () => {
    wrap(<AiFeaturesTab workspace={workspace({ role: 'VIEWER' })} accessToken="t" signedIn onMerge={() => {}} />, ['AI_PORTFOLIO_INSIGHTS', 'AI_ACCOUNT_CHAT']);
    const switches = screen.getAllByRole('switch') as HTMLInputElement[];
    expect(switches.every((s) => s.disabled)).toBe(true);
    expect(screen.getAllByText('Only the workspace owner or administrator can change this setting.')).toHaveLength(2);
  });

  it('a device-only hidden choice moves to the workspace and the device key goes', async () => {
    decideConsent(true);
    localStorage.setItem('tallowmere.ai-invitation.hidden:portfolio:w1', 'true');
    answers['PATCH /workspaces/w1/ai-invitation-preferences'] = { hideAiInsightsInvitation: true };
    wrap(<AiFeaturesTab workspace={workspace()} accessToken="t" signedIn onMerge={() => {}} />, ['AI_PORTFOLIO_INSIGHTS']);
    await waitFor(() => expect(calls.find((c) => c.path.endsWith('/ai-invitation-preferences'))?.body).toEqual({ hideAiInsightsInvitation: true }));
    expect(localStorage.getItem('tallowmere.ai-invitation.hidden:portfolio:w1')).toBeNull();
    expect(await aiInvitationVisibility('portfolio', 'w1', 't').save(true)).toBe(true);
  });
});
