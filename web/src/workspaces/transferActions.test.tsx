import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetBrowserState } from '../platform/storage/testSupport';
import { registerDeviceVaultService, type DeviceVaultService } from '../platform/deviceServices';
import { I18nProvider } from '../i18n/I18nProvider';
import { createInitialVaultDocument, type Rec } from '../vault/document';
import { convertWorkspaceBackup, parseVaultTransfer, serializeVaultTransfer } from '../vault/transfer';

const calls: { method: string; path: string; body: unknown }[] = [];
let answers: Record<string, unknown> = {};
let desktop = false;

vi.mock('../api/client', () => ({
  api: vi.fn(async (path: string, init: RequestInit = {}) => {
    const method = (init.method ?? 'GET').toUpperCase();
    const body = init.body instanceof FormData ? init.body : init.body ? JSON.parse(String(init.body)) : undefined;
    calls.push({ method, path, body });
    const answer = answers[`${method} ${path}`];
    if (answer === undefined) throw new Error(`unexpected ${method} ${path}`);
    if (answer instanceof Error) throw answer;
    return typeof answer === 'function' ? answer(body) : answer;
  }),
  downloadApiFile: vi.fn(async (path: string) => {
    calls.push({ method: 'GET', path, body: undefined });
    return { blob: new Blob(['{"format":"tallowmere-workspace-backup"}']), filename: '../../etc/tallowmere-Dom-2026-12-01.tallowbk' };
  }),
}));
const vault = {
  exportPrivateVault: vi.fn(async (_id: string): Promise<Rec> => ({})),
  importPrivateVault: vi.fn(async (_document: Rec) => {}),
};
vi.mock('../vault/store', () => vault);
const saved: { blob: Blob; name: string }[] = [];
vi.mock('./setupDefaults', async (original) => ({
  ...(await original<typeof import('./setupDefaults')>()),
  saveBlob: (blob: Blob, name: string) => saved.push({ blob, name }),
}));
vi.mock('../desktop/native', async (original) => ({ ...(await original<typeof import('../desktop/native')>()), isDesktopApp: () => desktop }));
vi.mock('../auth/AuthProvider', () => ({
  useAuth: () => ({ session: { accessToken: 'token-1', user: { id: 'user-1' } } }),
}));

const { WorkspaceBackupCard } = await import('./WorkspaceBackupCard');
const { ImportWorkspaceDialog } = await import('./ImportWorkspaceDialog');
const { selectedWorkspaceId } = await import('../platform/selectedWorkspace');
const { normalizeWorkspace } = await import('./types');

const TODAY = new Date().toISOString().slice(0, 10);
const workspace = (patch: Rec = {}) => normalizeWorkspace({ id: 'w1', name: 'Dom Żak', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'CLOUD', role: 'OWNER', ...patch })!;

const BACKUP = {
  formatVersion: 1,
  workspace: { id: 'w1', name: 'Dom Żak', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', cashAssetClass: 'Cash' },
  instruments: [{ id: 'i1', exchangeCode: 'WSE', ticker: 'PKO', currency: 'PLN', name: 'PKO BP', assetClass: 'Akcje' }],
  portfolios: [{ id: 'p1', name: 'Main' }],
  accounts: [{ id: 'a1', name: 'Broker', portfolioId: 'p1' }],
  assetClasses: [],
  propertyTypes: [],
  properties: [],
  benchmarks: [],
  transactions: [{ id: 't1', accountId: 'a1', type: 'BUY', occurredAt: '2026-05-01T10:00:00.000Z', quantity: '3', instrumentId: 'i1' }],
};

/** A device document as the vault store hands it out. */
function deviceDocument(): Rec {
  const document = createInitialVaultDocument({ id: 'w-old', name: 'Dom', baseCurrency: 'EUR', timezone: 'Europe/Berlin', storageMode: 'PRIVATE' });
  document.portfolios = [{ id: 'p1', name: 'Main', createdAt: '2026-01-01T00:00:00.000Z' }];
  document.history = { state: 'RUNNING', invalidatedFrom: '2026-01-01', scheduledFor: null, startedAt: '2026-01-02T00:00:00.000Z' };
  return document;
}

const device = (state: { unlocked: boolean; identity: boolean; passphrase: boolean }): DeviceVaultService & { unlocks: string[] } => {
  const unlocks: string[] = [];
  return {
    unlocks,
    isUnlocked: async () => state.unlocked,
    identityExists: async () => state.identity,
    requiresPassphrase: async () => state.passphrase,
    unlock: async (_user, passphrase) => {
      unlocks.push(passphrase);
    },
    lock: async () => {},
    deleteIdentity: async () => {},
  };
};

const wrap = (node: React.ReactNode) =>
  render(
    <I18nProvider initialLanguage="en">
      <MemoryRouter>{node}</MemoryRouter>
    </I18nProvider>,
  );

const chooseFile = (name: string, file: File) => fireEvent.change(document.querySelector(`input[name="${name}"]`)!, { target: { files: [file] } });

beforeEach(() => {
  resetBrowserState();
  calls.length = 0;
  saved.length = 0;
  answers = {};
  desktop = false;
  registerDeviceVaultService(null);
  vault.exportPrivateVault.mockReset();
  vault.importPrivateVault.mockReset();
});
afterEach(cleanup);

describe('workspace backup card', () => {
  it('saves the server backup under a safe name and a CLOUD full export as a CSV transfer file', async () => {
    answers['GET /workspace-backups/w1/json'] = BACKUP;
    wrap(<WorkspaceBackupCard workspace={workspace()} accessToken="token-1" />);
    fireEvent.click(screen.getByRole('button', { name: 'Download workspace backup' }));
    await waitFor(() => expect(saved).toHaveLength(1));
    expect(saved[0].name).toBe('tallowmere-Dom-2026-12-01.tallowbk');
    expect(calls[0].path).toBe('/workspace-backups/w1');

    fireEvent.change(screen.getByLabelText('Export format'), { target: { value: 'csv' } });
    fireEvent.click(screen.getByRole('button', { name: 'Download full export' }));
    await waitFor(() => expect(saved).toHaveLength(2));
    expect(saved[1].name).toBe(`tallowmere-Dom-Z-ak-${TODAY}.csv`);
    expect(saved[1].blob.type).toBe('text/csv;charset=utf-8');
    const exported = parseVaultTransfer(await saved[1].blob.text());
    const converted = convertWorkspaceBackup(BACKUP);
    expect(exported.transactions).toEqual(converted.transactions);
    expect(exported.transactions[0]).toMatchObject({ ticker: 'PKO', instrumentId: 'WSE:PKO:PLN' });
  });

  it('exports a PRIVATE workspace from the device document, without a server backup', async () => {
    const document = deviceDocument();
    vault.exportPrivateVault.mockResolvedValue(document);
    wrap(<WorkspaceBackupCard workspace={workspace({ storageMode: 'PRIVATE' })} accessToken="token-1" />);
    expect(screen.queryByRole('button', { name: 'Download workspace backup' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Download full export' }));
    await waitFor(() => expect(saved).toHaveLength(1));
    expect(vault.exportPrivateVault).toHaveBeenCalledWith('w1');
    expect(calls).toEqual([]);
    expect(saved[0].name).toBe(`tallowmere-Dom-Z-ak-${TODAY}.json`);
    expect(parseVaultTransfer(await saved[0].blob.text())).toEqual(document);
  });

  it('offers nothing to a member who is not the owner, and reports a failed export', async () => {
    wrap(<WorkspaceBackupCard workspace={workspace({ role: 'ADMIN' })} accessToken="token-1" />);
    expect(screen.getByText('Only the workspace owner can download backups and exports.')).toBeTruthy();
    expect(screen.queryAllByRole('button')).toHaveLength(0);
    cleanup();
    answers['GET /workspace-backups/w1/json'] = { formatVersion: 1, workspace: {}, instruments: [], transactions: [{ instrumentId: 'missing' }] };
    wrap(<WorkspaceBackupCard workspace={workspace()} accessToken="token-1" />);
    fireEvent.click(screen.getByRole('button', { name: 'Download full export' }));
    expect(await screen.findByText('Could not transfer the vault data.')).toBeTruthy();
    expect(saved).toEqual([]);
  });
});

describe('import workspace dialog', () => {
  it('restores a backup file as a new, selected workspace', async () => {
    answers['POST /workspace-backups/import'] = { id: 'w-restored', name: 'Dom', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'CLOUD', role: 'OWNER' };
    const imported = vi.fn();
    wrap(<ImportWorkspaceDialog onClose={() => {}} onImported={imported} />);
    // Outside the desktop program only the backup option is offered.
    expect(document.querySelector('input[name="vaultTransferFile"]')).toBeNull();
    chooseFile('workspaceBackupFile', new File(['backup'], 'dom.tallowbk'));
    fireEvent.click(screen.getByRole('button', { name: 'Restore backup' }));
    await waitFor(() => expect(imported).toHaveBeenCalled());
    const form = calls[0].body as FormData;
    expect(await (form.get('file') as File).text()).toBe('backup');
    expect(imported.mock.calls[0][0].id).toBe('w-restored');
    expect(selectedWorkspaceId()).toBe('w-restored');
  });

  it('imports a full export into a new Private Vault named as a copy, ready for the new workspace', async () => {
    desktop = true;
    const service = device({ unlocked: false, identity: true, passphrase: false });
    registerDeviceVaultService(service);
    answers['POST /workspaces'] = (body: Rec) => ({ id: 'w-new', ...body, role: 'OWNER' });
    const imported = vi.fn();
    wrap(<ImportWorkspaceDialog onClose={() => {}} onImported={imported} />);
    chooseFile('vaultTransferFile', new File([serializeVaultTransfer(deviceDocument() as never, 'csv')], 'dom.csv'));
    fireEvent.click(screen.getByRole('button', { name: 'Import into Private Vault' }));
    await waitFor(() => expect(imported).toHaveBeenCalled());
    expect(service.unlocks).toEqual(['']);
    expect(calls).toEqual([{ method: 'POST', path: '/workspaces', body: { name: 'Dom (copy)', baseCurrency: 'EUR', timezone: 'Europe/Berlin', storageMode: 'PRIVATE' } }]);
    const stored = vault.importPrivateVault.mock.calls[0][0];
    expect(stored.workspace).toMatchObject({ id: 'w-new', name: 'Dom (copy)', storageMode: 'PRIVATE' });
    expect(stored.history).toMatchObject({ state: 'PENDING', startedAt: null });
    expect(stored.portfolios).toEqual(deviceDocument().portfolios);
  });

  const failures: Array<[string, { unlocked: boolean; identity: boolean; passphrase: boolean }, () => File, Rec | null, string, string[]]> = [
    ['an unreadable file', { unlocked: true, identity: true, passphrase: false }, () => new File(['"section","kind"'], 'x.csv'), null, 'Invalid or unsupported Brannoway JSON/CSV export.', []],
    ['a locked vault with a passphrase', { unlocked: false, identity: true, passphrase: true }, () => new File([serializeVaultTransfer(deviceDocument() as never, 'json')], 'x.json'), null, 'Unlock Private Vault before importing.', []],
    ['a registration that is not PRIVATE', { unlocked: true, identity: true, passphrase: false }, () => new File([serializeVaultTransfer(deviceDocument() as never, 'json')], 'x.json'), { storageMode: 'CLOUD' }, 'Invalid or unsupported Brannoway JSON/CSV export.', ['POST /workspaces', 'DELETE /workspaces/w-new']],
  ];
  it.each(failures)('stops on %s and leaves no registration behind', async (_name, state, file, answerPatch, message, expected) => {
    desktop = true;
    registerDeviceVaultService(device(state));
    answers['POST /workspaces'] = (body: Rec) => ({ id: 'w-new', ...body, role: 'OWNER', ...answerPatch });
    answers['DELETE /workspaces/w-new'] = {};
    wrap(<ImportWorkspaceDialog onClose={() => {}} onImported={() => {}} />);
    chooseFile('vaultTransferFile', file());
    fireEvent.click(screen.getByRole('button', { name: 'Import into Private Vault' }));
    expect(await screen.findByText(message)).toBeTruthy();
    expect(calls.map((c) => `${c.method} ${c.path}`)).toEqual(expected);
    expect(vault.importPrivateVault).not.toHaveBeenCalled();
  });

  it('deletes the new registration when the device write fails and shows the store error', async () => {
    desktop = true;
    registerDeviceVaultService(device({ unlocked: true, identity: true, passphrase: false }));
    answers['POST /workspaces'] = (body: Rec) => ({ id: 'w-new', ...body, role: 'OWNER' });
    answers['DELETE /workspaces/w-new'] = new Error('gone already');
    vault.importPrivateVault.mockRejectedValue(new Error('A Private Vault already exists for this workspace.'));
    wrap(<ImportWorkspaceDialog onClose={() => {}} onImported={() => {}} />);
    chooseFile('vaultTransferFile', new File([serializeVaultTransfer(deviceDocument() as never, 'json')], 'x.json'));
    fireEvent.click(screen.getByRole('button', { name: 'Import into Private Vault' }));
    expect(await screen.findByText('A Private Vault already exists for this workspace.')).toBeTruthy();
    expect(calls.at(-1)).toEqual({ method: 'DELETE', path: '/workspaces/w-new', body: { workspaceName: 'Dom (copy)' } });
  });
});
