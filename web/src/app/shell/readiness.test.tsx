import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { api } from '../../api/client';
import { data, fakeServer, resetClient, workspaceHeaders } from '../../api/testing';
import { forgetReadiness, useWorkspaceReadiness } from './readiness';

beforeEach(() => {
  resetClient();
  forgetReadiness();
});
afterEach(resetClient);

describe('workspace readiness', () => {
  it('a write of the workspace\'s portfolios or accounts checks again on any page; other writes check nothing', async () => {
    const held = { portfolios: [] as unknown[], accounts: [] as unknown[] };
    const server = fakeServer((request) => {
      if (request.method === 'POST' && request.path === '/portfolios') {
        held.portfolios.push({ id: 'p1' });
        return data({ id: 'p1' });
      }
      if (request.method === 'POST' && request.path === '/accounts') {
        held.accounts.push({ id: 'a1' });
        return data({ id: 'a1' });
      }
      if (request.path === '/portfolios') return data(held.portfolios);
      if (request.path === '/accounts') return data(held.accounts);
      return data(null);
    });
    const { result } = renderHook(({ path }) => useWorkspaceReadiness('w1', 'token', path), { initialProps: { path: '/workspaces' } });
    await waitFor(() => expect(result.current).toBe(false));

    const post = (path: string) => api(path, { method: 'POST', headers: workspaceHeaders('w1'), body: '{}' }, 'token');
    await act(() => post('/portfolios'));
    await act(() => post('/accounts'));
    await waitFor(() => expect(result.current).toBe(true));
    // A write of another workspace or another path checks nothing.
    const reads = server.paths().filter((line) => line.startsWith('GET')).length;
    await act(() => api('/transactions', { method: 'POST', headers: workspaceHeaders('w1'), body: '{}' }, 'token'));
    await act(() => api('/accounts', { method: 'POST', headers: workspaceHeaders('w2'), body: '{}' }, 'token'));
    expect(server.paths().filter((line) => line.startsWith('GET')).length).toBe(reads);
    expect(result.current).toBe(true);
  });

  it('a failed check keeps the remembered answer, and is ready when there is none', async () => {
    let fail = false;
    fakeServer((request) => (fail ? new Response('nope', { status: 500 }) : request.path === '/portfolios' ? data([]) : data([{ id: 'a' }])));
    const first = renderHook(() => useWorkspaceReadiness('w1', 'token', '/dashboard'));
    await waitFor(() => expect(first.result.current).toBe(false));
    first.unmount();
    fail = true;
    const again = renderHook(() => useWorkspaceReadiness('w1', 'token', '/portfolios-accounts/management'));
    expect(again.result.current).toBe(false);
    const other = renderHook(() => useWorkspaceReadiness('w2', 'token', '/dashboard'));
    await waitFor(() => expect(other.result.current).toBe(true));
    expect(again.result.current).toBe(false);
  });
});
