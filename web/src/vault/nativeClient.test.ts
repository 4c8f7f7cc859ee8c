import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.fn();
const invokeRaw = vi.fn();
let desktop = true;
vi.mock('../desktop/native.ts', () => ({
  invoke: (...args: unknown[]) => invoke(...args),
  invokeRaw: (...args: unknown[]) => invokeRaw(...args),
  isDesktopApp: () => desktop,
}));

const client = await import('./nativeClient.ts');

beforeEach(() => {
  desktop = true;
  invoke.mockReset();
  invokeRaw.mockReset();
  client.resetNativeVaultClientForTests();
  localStorage.clear();
});
afterEach(() => vi.useRealTimers());

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('native vault client', () => {
  it('shares one read between concurrent callers, each with its own copy', async () => {
    const answer = deferred<unknown>();
    invoke.mockReturnValueOnce(answer.promise);
    const a = client.nativeRead('w1');
    const b = client.nativeRead('w1');
    answer.resolve({ workspace: { id: 'w1' }, list: [1] });
    const [first, second] = (await Promise.all([a, b])) as Array<{ list: number[] }>;
    first.list.push(2);
    expect(second.list).toEqual([1]);
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it('a read started before a write is not handed to a read started after it', async () => {
    const old = deferred<unknown>();
    invoke.mockReturnValueOnce(old.promise).mockResolvedValueOnce(null).mockResolvedValueOnce({ v: 'new' });
    const before = client.nativeRead('w1');
    await client.nativeWrite({ workspace: { id: 'w1' } }, 'r1');
    const after = client.nativeRead('w1');
    old.resolve({ v: 'old' });
    expect(await before).toEqual({ v: 'old' });
    expect(await after).toEqual({ v: 'new' });
    expect(invoke.mock.calls[1]).toEqual(['private_vault_write', { vault: { workspace: { id: 'w1' } }, expectedUpdatedAt: 'r1' }]);
  });

  it('falls back for good when the shell does not know the descriptor command', async () => {
    invoke.mockRejectedValueOnce('Unknown command: private_vault_descriptor').mockResolvedValue('2026-01-01T00:00:00.000Z');
    expect(await client.nativeDescriptor('w1')).toEqual({ revision: '2026-01-01T00:00:00.000Z', readOnly: false });
    expect(await client.nativeDescriptor('w1')).toEqual({ revision: '2026-01-01T00:00:00.000Z', readOnly: false });
    expect(invoke.mock.calls.map((c) => c[0])).toEqual(['private_vault_descriptor', 'private_vault_revision', 'private_vault_revision']);
  });

  it.each([
    ['Command private_vault_descriptor not found', 'fallback'],
    ['Unknown command:\nprivate_vault_descriptor', 'fallback'],
    ['PRIVATE_VAULT_UNAVAILABLE', 'PRIVATE_VAULT_UNAVAILABLE'],
  ])('descriptor failure "%s"', async (text, outcome) => {
    invoke.mockRejectedValueOnce(text).mockResolvedValue('r');
    const result = await client.nativeDescriptor('w1').then(() => 'fallback', (e) => e);
    expect(result).toBe(outcome);
  });

  it('refuses a malformed descriptor without giving up the command', async () => {
    invoke.mockResolvedValueOnce({ revision: 5, readOnly: false }).mockResolvedValueOnce({ revision: 'r', readOnly: true });
    await expect(client.nativeDescriptor('w1')).rejects.toMatchObject({ code: 'INVALID_VAULT_DESCRIPTOR' });
    expect(await client.nativeDescriptor('w1')).toEqual({ revision: 'r', readOnly: true });
  });

  it('raw transfers: byte buffers only, the expected revision header only when given, the two raw codes mapped', async () => {
    invokeRaw.mockResolvedValue(null);
    await client.nativeWriteRaw('w1', new ArrayBuffer(2));
    expect(invokeRaw.mock.calls[0][2]).toEqual({ headers: { 'x-tallowmere-workspace-id': 'w1' } });
    await expect(client.nativeWriteRaw('w1', 'text' as unknown as ArrayBuffer)).rejects.toMatchObject({ code: 'PRIVATE_VAULT_RAW_BODY_REQUIRED' });
    invoke.mockResolvedValueOnce({ not: 'bytes' }).mockRejectedValueOnce('PRIVATE_VAULT_RAW_IPC_UNSUPPORTED');
    await expect(client.nativeReadRaw('w1')).rejects.toMatchObject({ code: 'PRIVATE_VAULT_RAW_BODY_REQUIRED' });
    await expect(client.nativeReadRaw('w1')).rejects.toMatchObject({ code: 'PRIVATE_VAULT_RAW_IPC_UNSUPPORTED' });
  });

  it('announces an unlock only after it succeeded', async () => {
    const seen = vi.fn();
    window.addEventListener(client.NATIVE_VAULT_UNLOCKED_EVENT, seen);
    invoke.mockImplementation((name: string) => (name === 'unlock_private_vault' ? Promise.reject('Private Vault password verification failed.') : Promise.resolve(null)));
    await expect(client.unlockNativeVault('u', 'bad')).rejects.toBe('Private Vault password verification failed.');
    expect(seen).not.toHaveBeenCalled();
    invoke.mockResolvedValue(null);
    await client.unlockNativeVault('u', 'good');
    expect(seen).toHaveBeenCalledTimes(1);
    // The session-reset hook locks the native session before the unlock command.
    const names = invoke.mock.calls.map((c) => c[0]);
    expect(names.slice(-2)).toEqual(['lock_private_vault', 'unlock_private_vault']);
    window.removeEventListener(client.NATIVE_VAULT_UNLOCKED_EVENT, seen);
  });

  it('sends the unlock only once the session reset’s lock was answered, so the lock cannot land after it', async () => {
    const lock = deferred<null>();
    const sent: string[] = [];
    invoke.mockImplementation((name: string) => {
      sent.push(name);
      return name === 'lock_private_vault' && sent.length === 1 ? lock.promise : Promise.resolve(null);
    });
    const unlocking = client.unlockNativeVault('u', '');
    await Promise.resolve();
    await Promise.resolve();
    expect(sent).toEqual(['lock_private_vault']);
    lock.resolve(null);
    await unlocking;
    expect(sent).toEqual(['lock_private_vault', 'unlock_private_vault']);
  });

  it('keeps the pending identity deletion until it succeeds', async () => {
    client.markPendingIdentityDeletion('u1');
    invoke.mockRejectedValueOnce('Private Vault lock is unavailable.').mockResolvedValue(null);
    invoke.mockImplementation((name: string) => (name === 'private_vault_delete_identity' ? Promise.reject('failed') : Promise.resolve(null)));
    await expect(client.deleteNativeIdentity('u1')).rejects.toBe('failed');
    expect(client.pendingIdentityDeletion()).toBe('u1');
    invoke.mockResolvedValue(null);
    await client.deleteNativeIdentity('u1');
    expect(client.pendingIdentityDeletion()).toBeNull();
  });

  it('outside the desktop program answers without native code', async () => {
    desktop = false;
    expect(await client.nativeIdentityExists('u')).toBe(false);
    expect(await client.nativeRequiresPassphrase('u')).toBe(false);
    expect(await client.isNativeVaultUnlocked('u')).toBe(false);
    expect(client.pendingIdentityDeletion()).toBeNull();
    await client.unlockNativeVault('u', 'p');
    expect(invoke).not.toHaveBeenCalled();
  });
});
