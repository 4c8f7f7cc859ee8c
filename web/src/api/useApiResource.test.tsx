import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { selectWorkspace } from '../platform/selectedWorkspace';
import { api, setApiAuthSession } from './client';
import { registerPrivateVaultService } from './privateVaultService';
import { handleVaultWritten } from './readCache';
import { data, fakeServer, makeToken, resetClient, workspaceHeaders } from './testing';
import { sameContent, useApiResource } from './useApiResource';

beforeEach(() => {
  resetClient();
  setApiAuthSession(makeToken({ sub: 'ann' }));
});
afterEach(resetClient);

const headers = workspaceHeaders('w1');

describe('useApiResource', () => {
  it('loads, keeps showing data while a write makes it reload, and keeps the object when the content is unchanged', async () => {
    let version = 1;
    let release: (() => void) | null = null;
    fakeServer(async ({ method }) => {
      if (method === 'GET' && release === null && version > 1) await new Promise<void>((r) => (release = r));
      return data({ rows: [1, 2], version: method === 'GET' ? 1 : version });
    });
    const { result } = renderHook(() => useApiResource<{ rows: number[] }>('/accounts', { headers }));
    expect(result.current.loading).toBe(true);
    await waitFor(() => expect(result.current.data).toEqual({ rows: [1, 2], version: 1 }));
    const first = result.current.data;
    version = 2;
    await act(() => api('/accounts', { method: 'POST', body: '{}', headers }));
    act(() => result.current.reload(false));
    expect(result.current.refreshing).toBe(true);
    expect(result.current.data).toBe(first);
    await waitFor(() => expect(release).not.toBeNull());
    await act(async () => release!());
    await waitFor(() => expect(result.current.refreshing).toBe(false));
    expect(result.current.data).toBe(first);
    expect(result.current.loading).toBe(false);
  });

  it('a disabled resource has no data and sends nothing', () => {
    const server = fakeServer(() => data('x'));
    const { result } = renderHook(() => useApiResource('/accounts', { headers, enabled: false }));
    expect(result.current).toMatchObject({ data: null, loading: false });
    expect(server.seen).toEqual([]);
  });

  it('an error keeps the data and is reported', async () => {
    let fail = false;
    fakeServer(() => (fail ? new Response('no', { status: 500 }) : data('ok')));
    const { result } = renderHook(() => useApiResource('/accounts', { headers }));
    await waitFor(() => expect(result.current.data).toBe('ok'));
    fail = true;
    act(() => result.current.reload());
    await waitFor(() => expect(result.current.error).toBeTruthy());
    expect(result.current.data).toBe('ok');
  });

  it('vault writes in the background refresh without a spinner, after they settle', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      let answer = 'first';
      const calls: string[] = [];
      registerPrivateVaultService({
        handlePrivateVaultApi: async (_w, path) => (calls.push(path), answer),
        missingPrivateVaultPersonIds: async () => [],
        repairPrivateVaultPeople: async () => [],
        pendingPrivateVaultServerPersonCleanupIds: async () => [],
        confirmPrivateVaultServerPersonCleanup: async () => {},
      });
      selectWorkspace('vault', 'V', 'PRIVATE');
      const vaultHeaders = workspaceHeaders('vault');
      const { result } = renderHook(() => useApiResource('/dashboard/summary', { headers: vaultHeaders, refreshOnWorkspaceWrite: true }));
      await waitFor(() => expect(result.current.data).toBe('first'));
      answer = 'second';
      act(() => handleVaultWritten({ workspaceId: 'vault', updatedAt: 't1', domains: ['quotes'], source: 'market-sync' }));
      act(() => handleVaultWritten({ workspaceId: 'vault', updatedAt: 't2', domains: ['quotes'], source: 'market-sync' }));
      expect(calls).toHaveLength(1);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1_000);
      });
      await waitFor(() => expect(result.current.data).toBe('second'));
      expect(calls).toHaveLength(2);
      expect(result.current.loading).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it('content comparison gives up past its bound', () => {
    expect(sameContent({ a: [1, 'x'] }, { a: [1, 'x'] })).toBe(true);
    const big = 'x'.repeat(200_001);
    expect(sameContent({ big }, { big })).toBe(false);
  });
});
