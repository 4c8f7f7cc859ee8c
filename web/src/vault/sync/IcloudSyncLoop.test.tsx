import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The native client is real; only the desktop bridge underneath is faked.
const invoke = vi.fn();
let desktop = true;
vi.mock('../../desktop/native.ts', () => ({
  invoke: (...args: unknown[]) => invoke(...args),
  invokeRaw: vi.fn(),
  isDesktopApp: () => desktop,
  desktopServerOrigin: () => undefined,
}));

const { IcloudSyncLoop } = await import('./IcloudSyncLoop.tsx');
const { runSessionResetHooks } = await import('../../platform/sessionReset.ts');
const { PRIVATE_VAULT_WRITTEN_EVENT } = await import('../../api/readCache.ts');
const { NATIVE_VAULT_UNLOCKED_EVENT } = await import('../nativeClient.ts');

type Answer = { state: string; dirty: boolean; localRevision: string | null } | Error;

let unlocked = true;
let answers: Answer[] = [];
const notices: Array<Record<string, unknown>> = [];
const onNotice = (event: Event) => notices.push((event as CustomEvent).detail as Record<string, unknown>);

const upToDate = { state: 'UP_TO_DATE', dirty: false, localRevision: null };
const passes = () => invoke.mock.calls.filter(([command]) => command === 'icloud_vault_sync').length;
const cancels = () => invoke.mock.calls.filter(([command]) => command === 'icloud_vault_cancel').length;

function written(domains: string[], source = 'local-service', workspaceId = 'w1') {
  window.dispatchEvent(new CustomEvent(PRIVATE_VAULT_WRITTEN_EVENT, { detail: { workspaceId, updatedAt: 'r', domains, source } }));
}

async function start() {
  render(<IcloudSyncLoop userId="u1" workspaceId="w1" enabled />);
  await act(() => vi.advanceTimersByTimeAsync(0));
}

const elapse = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

beforeEach(() => {
  vi.useFakeTimers();
  desktop = true;
  unlocked = true;
  answers = [];
  notices.length = 0;
  invoke.mockReset();
  invoke.mockImplementation(async (command: string) => {
    if (command === 'icloud_vault_cancel') return null;
    if (command === 'private_vault_is_unlocked') return unlocked;
    if (command === 'icloud_vault_sync') {
      const next = answers.shift() ?? upToDate;
      if (next instanceof Error) throw next.message;
      return next;
    }
    if (command === 'lock_private_vault') return null;
    throw new Error(`unexpected ${command}`);
  });
  window.addEventListener(PRIVATE_VAULT_WRITTEN_EVENT, onNotice);
});

afterEach(() => {
  cleanup();
  window.removeEventListener(PRIVATE_VAULT_WRITTEN_EVENT, onNotice);
  vi.useRealTimers();
});

describe('cloud sync loop', () => {
  it('cancels what is in flight, then passes at once; a burst of writes gives one pass 2 s after the last', async () => {
    await start();
    expect(invoke.mock.calls[0]).toEqual(['icloud_vault_cancel']);
    expect(invoke).toHaveBeenCalledWith('icloud_vault_sync', { workspaceId: 'w1' });
    expect(passes()).toBe(1);

    for (let i = 0; i < 10; i++) {
      if (i > 0) await elapse(190);
      written(['ledger']);
    }
    await elapse(1_999);
    expect(passes()).toBe(1);
    await elapse(1);
    expect(passes()).toBe(2);
  });

  it('ignores writes of market data and bookkeeping only, its own and other workspaces', async () => {
    await start();
    written(['quotes', 'fx']);
    written(['eod', 'bookkeeping']);
    written(['ledger'], 'icloud-sync');
    written(['ledger'], 'local-service', 'w2');
    await elapse(5_000);
    expect(passes()).toBe(1);
    written(['ledger', 'quotes']);
    await elapse(2_000);
    expect(passes()).toBe(2);
  });

  it('runs again while the answer says dirty, and announces a downloaded revision once', async () => {
    answers = [
      { state: 'PUBLISHED', dirty: true, localRevision: null },
      { state: 'PUBLISHED', dirty: true, localRevision: null },
      { state: 'DOWNLOADED', dirty: false, localRevision: '2027-01-01T00:00:00.000000001Z' },
    ];
    await start();
    expect(passes()).toBe(1);
    await elapse(2_000);
    expect(passes()).toBe(2);
    await elapse(2_000);
    expect(passes()).toBe(3);
    await elapse(10_000);
    expect(passes()).toBe(3);
    expect(notices).toEqual([
      {
        workspaceId: 'w1',
        updatedAt: '2027-01-01T00:00:00.000000001Z',
        domains: ['ledger', 'history', 'settings'],
        source: 'icloud-sync',
        forceInvalidation: true,
      },
    ]);
  });

  it('retries a busy pass after 2 s; a locked vault waits for the next trigger', async () => {
    answers = [new Error('ICLOUD_BUSY')];
    await start();
    await elapse(2_000);
    expect(passes()).toBe(2);

    unlocked = false;
    window.dispatchEvent(new Event('focus'));
    await elapse(30_000);
    expect(passes()).toBe(2);
    unlocked = true;
    window.dispatchEvent(new Event('online'));
    await elapse(0);
    expect(passes()).toBe(3);
  });

  it('a pass that needs a reload invalidates the workspace without retrying', async () => {
    answers = [new Error('ICLOUD_ACCOUNT_CHANGED')];
    await start();
    expect(notices.map((n) => n.updatedAt)).toEqual(['']);
    await elapse(10_000);
    expect(passes()).toBe(1);
  });

  it('a trigger during a pass leads to exactly one further pass 2 s after it ends', async () => {
    let finish!: (value: unknown) => void;
    invoke.mockImplementation(async (command: string) => {
      if (command === 'icloud_vault_sync' && passes() === 1) return new Promise((resolve) => (finish = resolve));
      return command === 'private_vault_is_unlocked' ? true : command === 'icloud_vault_sync' ? upToDate : null;
    });
    await start();
    written(['ledger']);
    window.dispatchEvent(new Event('focus'));
    await elapse(5_000);
    expect(passes()).toBe(1);
    finish(upToDate);
    await elapse(1_999);
    expect(passes()).toBe(1);
    await elapse(1);
    expect(passes()).toBe(2);
    await elapse(10_000);
    expect(passes()).toBe(2);
  });

  it('after a session reset nothing runs until the vault is unlocked again; the minute timer then resumes', async () => {
    await start();
    runSessionResetHooks();
    expect(cancels()).toBe(2);
    window.dispatchEvent(new Event('focus'));
    written(['ledger']);
    await elapse(120_000);
    expect(passes()).toBe(1);

    window.dispatchEvent(new Event(NATIVE_VAULT_UNLOCKED_EVENT));
    await elapse(0);
    expect(passes()).toBe(2);
    // A pass the minute timer asks for starts a moment after the tick.
    await elapse(60_001);
    expect(passes()).toBe(3);
  });

  it('does nothing outside the desktop program or for a workspace of the server, and cancels when it ends', async () => {
    desktop = false;
    const { unmount } = render(<IcloudSyncLoop userId="u1" workspaceId="w1" enabled />);
    await elapse(120_000);
    unmount();
    desktop = true;
    render(<IcloudSyncLoop userId="u1" workspaceId="w1" enabled={false} />);
    await elapse(120_000);
    expect(invoke).not.toHaveBeenCalled();
    cleanup();

    const loop = render(<IcloudSyncLoop userId="u1" workspaceId="w1" enabled />);
    await elapse(0);
    loop.rerender(<IcloudSyncLoop userId="u1" workspaceId="w2" enabled />);
    await elapse(0);
    expect(cancels()).toBe(3);
    expect(invoke.mock.calls.filter(([c]) => c === 'icloud_vault_sync').map(([, args]) => args)).toEqual([
      { workspaceId: 'w1' },
      { workspaceId: 'w2' },
    ]);
    loop.unmount();
    expect(cancels()).toBe(4);
    await elapse(120_000);
    expect(passes()).toBe(2);
  });
});
