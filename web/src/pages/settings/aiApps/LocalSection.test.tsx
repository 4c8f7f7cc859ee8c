import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../../i18n/I18nProvider';
import type { LocalMcpClientView, LocalMcpStatus } from '../../../mcp';

// A small model of the desktop program's connector: consent, pairing, revocation.
let state: LocalMcpStatus;
let desktop = true;
let pairCount = 0;
const copy = (): LocalMcpStatus => structuredClone(state);

vi.mock('../../../desktop/native', () => ({ isDesktopApp: () => desktop, desktopServerOrigin: () => undefined }));
vi.mock('../../../mcp', () => {
  const localMcp = {
    status: vi.fn(async () => copy()),
    enable: vi.fn(async (_user: string, workspaceId: string, workspaceName: string) => {
      state.consents.push({ workspaceId, workspaceName, version: 'v', acceptedAt: '2026-12-01T10:00:00Z', allowScenarioWrite: false });
      state.enabled = true;
      state.running = true;
      state.port = state.busyPort ? 47816 : 47815;
      return copy();
    }),
    start: vi.fn(async () => copy()),
    disable: vi.fn(async () => ({ ...copy(), enabled: false, running: false, port: null })),
    withdrawConsent: vi.fn(async () => copy()),
    pair: vi.fn(async (_user: string, workspaceId: string, name: string) => {
      pairCount += 1;
      const client: LocalMcpClientView = { id: `c${pairCount}`, name, workspaceId, workspaceName: 'Vault', createdAt: '2026-12-01T10:00:00Z', lastUsedAt: null };
      state.clients.push(client);
      return { token: `tmv_secret_${pairCount}`, client, status: copy() };
    }),
    revoke: vi.fn(async (_user: string, clientId: string | null) => {
      state.clients = clientId === null ? [] : state.clients.filter((c) => c.id !== clientId);
      return copy();
    }),
    setScenarioWrite: vi.fn(async () => copy()),
  };
  return {
    localMcp,
    localMcpSupported: async () => (desktop ? localMcp.status() : null),
    LOCAL_MCP_DEFAULT_PORT: 47815,
  };
});

const { LocalSection } = await import('./LocalSection');

declare module '../../../mcp' {
  interface LocalMcpStatus {
    busyPort?: boolean;
  }
}

const vault = { id: 'w1', name: 'Vault', storageMode: 'PRIVATE' as const, role: 'OWNER' as const, fireAccess: true };

beforeEach(() => {
  desktop = true;
  pairCount = 0;
  state = { supported: true, enabled: false, running: false, port: null, preferredPort: 47815, error: null, clients: [], consents: [], log: [] };
});
afterEach(cleanup);

const show = (workspace = vault) =>
  render(
    <I18nProvider initialLanguage="en">
      <MemoryRouter>
        <LocalSection userId="u1" workspace={workspace} />
      </MemoryRouter>
    </I18nProvider>,
  );

const codeBlocks = () => Array.from(document.querySelectorAll('.mcp-code code, .mcp-code pre')).map((node) => node.textContent ?? '');

async function giveConsent() {
  fireEvent.click(await screen.findByRole('button', { name: 'Turn on for Vault' }));
  const dialog = screen.getByRole('dialog');
  const confirm = within(dialog).getByRole('button', { name: 'Turn on local connector' });
  expect(confirm).toHaveProperty('disabled', true);
  fireEvent.click(within(dialog).getByRole('checkbox'));
  fireEvent.click(confirm);
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
}

describe('local connector', () => {
  it('pairs an app, fills its code into the steps, and forgets it when that app is revoked', async () => {
    show();
    await giveConsent();
    expect(screen.getByText('On · port 47815')).toBeTruthy();
    expect(codeBlocks().some((text) => text.includes('"TALLOWMERE_AUTH_HEADER": "Bearer <your-pairing-code>"'))).toBe(true);

    fireEvent.click(screen.getByRole('button', { name: 'Create pairing code for Claude Desktop' }));
    expect(await screen.findByText('Pairing code for Claude Desktop')).toBeTruthy();
    expect(codeBlocks().some((text) => text.includes('"Bearer tmv_secret_1"'))).toBe(true);

    // A second app keeps its own code; revoking the first forgets only the first one's.
    fireEvent.click(screen.getByRole('button', { name: 'Other app' }));
    fireEvent.click(screen.getByRole('button', { name: 'Create pairing code for Other app' }));
    expect(await screen.findByText('Enter a name for the app.')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Name shown in Brannoway'), { target: { value: '  My agent  ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create pairing code for Other app' }));
    expect(await screen.findByText('Pairing code for My agent')).toBeTruthy();
    expect(codeBlocks()).toContain('Authorization: Bearer tmv_secret_2');

    const paired = screen.getByRole('list', { name: 'Paired apps' });
    const first = within(paired).getByText('Claude Desktop').closest('li')!;
    fireEvent.click(within(first).getByRole('button', { name: 'Revoke access' }));
    fireEvent.click(within(first).getByRole('button', { name: 'Revoke now' }));
    expect(await screen.findByText('Pairing code revoked. The app can no longer read this vault.')).toBeTruthy();
    expect(within(screen.getByRole('list', { name: 'Paired apps' })).queryByText('Claude Desktop')).toBeNull();
    expect(codeBlocks()).toContain('Authorization: Bearer tmv_secret_2');

    fireEvent.click(screen.getByRole('button', { name: 'Claude Desktop' }));
    expect(screen.queryByText('Pairing code for Claude Desktop')).toBeNull();
    expect(codeBlocks().some((text) => text.includes('"Bearer <your-pairing-code>"'))).toBe(true);
    expect(codeBlocks().some((text) => text.includes('tmv_secret_1'))).toBe(false);
  });

  it('shows the port actually used and the note when the preferred port was busy', async () => {
    state.busyPort = true;
    show();
    await giveConsent();
    expect(screen.getByText('On · port 47816')).toBeTruthy();
    expect(screen.getByText(/Port 47815 was busy, so the connector uses port 47816/)).toBeTruthy();
    expect(codeBlocks()).toContain('http://127.0.0.1:47816/mcp');
  });

  it('shows the busy-ports message and "Turn on" when no port could be taken', async () => {
    state = { ...state, enabled: true, running: false, error: 'PORT_BUSY: 47815-47824', consents: [{ workspaceId: 'w1', workspaceName: 'Vault', version: 'v', acceptedAt: '2026-12-01T10:00:00Z', allowScenarioWrite: false }] };
    show();
    expect(await screen.findByText(/Ports from 47815 upwards are busy/)).toBeTruthy();
    expect(screen.getByText('Not running')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Turn on' })).toBeTruthy();
  });

  it('outside the desktop program offers the download', async () => {
    desktop = false;
    show();
    expect(screen.getByText(/^Available in the Brannoway desktop app\./)).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Download the desktop app' }).getAttribute('href')).toBe('/download');
  });
});
