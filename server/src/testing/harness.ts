// Test helpers: a stand-in on a free port with its own data folder and a
// movable clock, and an HTTP client that keeps cookies like a browser.

import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startStandIn, type StandIn, type StandInOptions } from '../app.ts';

export interface TestClock {
  now(): number;
  advance(ms: number): void;
}

export function testClock(start = Date.parse('2026-12-01T10:00:00.000Z')): TestClock {
  let current = start;
  return { now: () => current, advance: (ms) => (current += ms) };
}

export interface Harness {
  standIn: StandIn;
  clock: TestClock;
  dataDir: string;
  stop(): Promise<void>;
}

export async function startHarness(options: Partial<StandInOptions> = {}): Promise<Harness> {
  const dataDir = mkdtempSync(join(tmpdir(), 'stand-in-test-'));
  const clock = testClock();
  const standIn = await startStandIn({ dataDir, port: 0, clock, log: () => {}, webDistDir: null, testIdentityProvider: true, ...options });
  // A test may keep its own thread busy for seconds between two requests (building a large
  // workbook, say), more so on a loaded machine; an idle connection kept open for only the
  // default five seconds could then close under the next request (ECONNRESET). Stopping the
  // stand-in still closes idle connections at once.
  standIn.server.keepAliveTimeout = 120_000;
  return {
    standIn,
    clock,
    dataDir,
    stop: async () => {
      await standIn.close();
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

async function freePort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  await new Promise<void>((resolve) => server.close(() => resolve()));
  if (typeof address !== 'object' || address === null) throw new Error('no port');
  return address.port;
}

/** A harness whose public origin is its own address, so that what it asks of its public services reaches itself. */
export async function startHarnessAtOwnOrigin(options: Partial<StandInOptions> = {}): Promise<Harness> {
  const port = await freePort();
  return startHarness({ port, publicOrigin: `http://127.0.0.1:${port}`, ...options });
}

export interface Reply {
  status: number;
  body: any;
  headers: Headers;
}

/** A client with a cookie jar (path-scoped like a browser's). */
export class Client {
  readonly cookies = new Map<string, { value: string; path: string }>();
  token: string | null = null;

  constructor(readonly base: string) {}

  private cookieHeader(path: string): string | undefined {
    const pairs = [...this.cookies.entries()].filter(([, c]) => path.startsWith(c.path)).map(([n, c]) => `${n}=${c.value}`);
    return pairs.length ? pairs.join('; ') : undefined;
  }

  private keepCookies(headers: Headers) {
    for (const line of headers.getSetCookie()) {
      const [pair, ...attrs] = line.split(';').map((s) => s.trim());
      const eq = pair.indexOf('=');
      const name = pair.slice(0, eq);
      const value = pair.slice(eq + 1);
      const path = attrs.find((a) => a.toLowerCase().startsWith('path='))?.slice(5) ?? '/';
      const maxAge = attrs.find((a) => a.toLowerCase().startsWith('max-age='));
      if (value === '' || (maxAge && Number(maxAge.slice(8)) <= 0)) this.cookies.delete(name);
      else this.cookies.set(name, { value, path });
    }
  }

  async raw(method: string, path: string, init: { body?: unknown; headers?: Record<string, string>; token?: string | null; form?: URLSearchParams } = {}) {
    const url = new URL(path, this.base);
    const headers: Record<string, string> = { ...(init.headers ?? {}) };
    const cookie = this.cookieHeader(url.pathname);
    if (cookie) headers.Cookie = cookie;
    const token = init.token === undefined ? this.token : init.token;
    if (token) headers.Authorization = `Bearer ${token}`;
    let body: string | undefined;
    if (init.form) {
      headers['Content-Type'] = 'application/x-www-form-urlencoded';
      body = init.form.toString();
    } else if (init.body !== undefined) {
      headers['Content-Type'] = 'application/json';
      body = JSON.stringify(init.body);
    }
    const response = await fetch(url, { method, headers, body, redirect: 'manual' });
    this.keepCookies(response.headers);
    return response;
  }

  async call(method: string, path: string, init: { body?: unknown; headers?: Record<string, string>; token?: string | null } = {}): Promise<Reply> {
    const response = await this.raw(method, `/api/v1${path}`, init);
    const text = await response.text();
    let body: any = null;
    if (text) body = JSON.parse(text);
    return { status: response.status, body, headers: response.headers };
  }

  get = (path: string, init?: { headers?: Record<string, string>; token?: string | null }) => this.call('GET', path, init);
  post = (path: string, body?: unknown, init?: { headers?: Record<string, string>; token?: string | null }) =>
    this.call('POST', path, { ...init, body });
}

export const PASSWORD = 'correct horse battery staple';

/** Registers an account and keeps its access token on the client. */
export async function register(client: Client, email: string, displayName = 'Test User') {
  const reply = await client.post('/auth/register', {
    displayName,
    email,
    password: PASSWORD,
    privacyPolicyAccepted: true,
    termsAccepted: true,
    language: 'en',
    client: 'WEB',
  });
  if (reply.status !== 200) throw new Error(`register failed: ${reply.status} ${JSON.stringify(reply.body)}`);
  client.token = reply.body.data.accessToken;
  return reply.body.data as { accessToken: string; user: { id: string; email: string } };
}

/** Confirms an address through the newest confirmation link the outbox holds for it. */
export async function confirmEmail(h: Harness, email: string) {
  const link = h.standIn.outbox.list(email).filter((m) => m.links.some((l) => l.includes('/verify-email?'))).at(-1)?.links[0];
  if (!link) throw new Error(`no confirmation mail for ${email}`);
  const token = new URL(link).searchParams.get('token');
  const reply = await new Client(h.standIn.url).post('/auth/email/verify', { token });
  if (reply.status !== 200) throw new Error(`confirmation failed: ${reply.status} ${JSON.stringify(reply.body)}`);
}
