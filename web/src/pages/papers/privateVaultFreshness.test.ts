import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usePrivateVaultFreshness } from './usePrivateVaultFreshness';

let revision = 'r1';
const reads: string[] = [];
vi.mock('../../api/client', () => ({
  privateVaultPapersRevision: async (workspaceId: string) => {
    reads.push(workspaceId);
    return revision;
  },
}));

let visibility: DocumentVisibilityState = 'visible';
beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
  vi.spyOn(console, 'debug').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  reads.length = 0;
  revision = 'r1';
  visibility = 'visible';
});

const focus = async () => act(async () => void window.dispatchEvent(new Event('focus')));

describe('usePrivateVaultFreshness', () => {
  it('checks at most once a minute while visible and idle, and reloads only when the revision changed', async () => {
    const reloadBackground = vi.fn();
    const { rerender } = renderHook((props: { loading: boolean }) =>
      usePrivateVaultFreshness({ workspaceId: 'w1', enabled: true, revision: 'r1', loading: props.loading, reloadBackground }), { initialProps: { loading: false } });

    await focus();
    expect(reads).toEqual([]); // the first check waits a minute from page open
    vi.advanceTimersByTime(60_000);
    await focus();
    expect(reads).toEqual(['w1']);
    expect(reloadBackground).not.toHaveBeenCalled();

    revision = 'r2';
    vi.advanceTimersByTime(30_000);
    await focus();
    expect(reads).toHaveLength(1);

    vi.advanceTimersByTime(30_000);
    visibility = 'hidden';
    await focus();
    rerender({ loading: true });
    visibility = 'visible';
    await act(async () => void document.dispatchEvent(new Event('visibilitychange')));
    expect(reads).toHaveLength(1);

    rerender({ loading: false });
    await act(async () => void document.dispatchEvent(new Event('visibilitychange')));
    expect(reads).toHaveLength(2);
    expect(reloadBackground).toHaveBeenCalledOnce();
  });

  it('does nothing for a workspace that is not private', async () => {
    renderHook(() => usePrivateVaultFreshness({ workspaceId: 'w1', enabled: false, revision: 'r1', loading: false, reloadBackground: () => {} }));
    vi.advanceTimersByTime(120_000);
    await focus();
    expect(reads).toEqual([]);
  });
});
