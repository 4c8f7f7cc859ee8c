// Test helpers for the client: a scripted server behind `fetch` that records
// every request, tokens shaped like the server's, and a reset of the client's
// module state.

import { vi } from 'vitest';
import { resetBrowserState } from '../platform/storage/testSupport';
import { clearApiReadCache } from './cacheCore';
import { setApiAuthSession } from './client';
import { forgetKnownWorkspaces } from './knownWorkspaces';
import { registerPrivateVaultService } from './privateVaultService';

export interface SeenRequest {
  method: string;
  path: string;
  headers: Headers;
  body: BodyInit | null | undefined;
}

export type Route = (request: SeenRequest) => Response | Promise<Response>;

export function json(status: number, body: unknown): Response {
  return new Response(status === 204 ? null : JSON.stringify(body), {
    status,
    headers: { 'Content-Type': 'application/json' },
  });
}

export const data = (value: unknown, status = 200) => json(status, { data: value });

/** Installs a fake `fetch`; `route` answers each request. */
export function fakeServer(route: Route) {
  const seen: SeenRequest[] = [];
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = new URL(String(input), 'http://page.test');
    const request: SeenRequest = {
      method: (init.method ?? 'GET').toUpperCase(),
      path: `${url.pathname.replace(/^\/api\/v1/, '')}${url.search}`,
      headers: new Headers(init.headers),
      body: init.body,
    };
    seen.push(request);
    return route(request);
  });
  vi.stubGlobal('fetch', fetchMock);
  return { seen, fetchMock, paths: () => seen.map((r) => `${r.method} ${r.path}`) };
}

/** An unsigned token with the given payload (the client reads but never checks it). */
export function makeToken(payload: Record<string, unknown>): string {
  const encode = (value: unknown) => btoa(JSON.stringify(value)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  return `${encode({ alg: 'HS256', typ: 'JWT' })}.${encode(payload)}.signature`;
}

export function resetClient(): void {
  resetBrowserState();
  vi.unstubAllGlobals();
  setApiAuthSession(null, null);
  clearApiReadCache();
  forgetKnownWorkspaces();
  registerPrivateVaultService(null);
}

export const workspaceHeaders = (id: string) => ({ 'X-Workspace-Id': id });
