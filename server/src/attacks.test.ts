// The stand-in tried as an attacker would: each attack with the refusal it
// must get, and beside it the honest road that must keep working.

import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { totpAt, totpStep } from './auth/totp.ts';
import { Client, PASSWORD, confirmEmail, register, startHarnessAtOwnOrigin, type Harness } from './testing/harness.ts';

let h: Harness;
let owner: Client;
let cloudId: string;
let privateId: string;

before(async () => {
  h = await startHarnessAtOwnOrigin();
  owner = new Client(h.standIn.url);
  await register(owner, 'owner@example.com');
  await confirmEmail(h, 'owner@example.com');
  const body = { name: 'Family', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' };
  cloudId = (await owner.post('/workspaces', body)).body.data.id;
  privateId = (await owner.post('/workspaces', { ...body, name: 'Vault', storageMode: 'PRIVATE' })).body.data.id;
});
after(() => h.stop());

/** Sends a body as it stands, under the given media type. */
async function sendText(method: string, path: string, text: string, contentType: string, token?: string | null, headers: Record<string, string> = {}) {
  const response = await fetch(`${h.standIn.url}/api/v1${path}`, {
    method,
    body: text,
    headers: { 'Content-Type': contentType, ...(token ? { Authorization: `Bearer ${token}` } : {}), ...headers },
    redirect: 'manual',
  });
  const raw = await response.text();
  return { status: response.status, body: raw ? JSON.parse(raw) : null, headers: response.headers };
}

/** A request with a Host header of our choosing (fetch will not send one). */
function withHost(host: string, path: string): Promise<{ status: number; body: string }> {
  const port = new URL(h.standIn.url).port;
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, path, headers: { Host: host } }, (res) => {
      let body = '';
      res.on('data', (chunk) => (body += chunk));
      res.on('end', () => resolve({ status: res.statusCode ?? 0, body }));
    });
    req.on('error', reject);
    req.end();
  });
}

async function invite(email: string, role: 'EDITOR' | 'VIEWER', canAccessFire: boolean): Promise<{ id: string; token: string }> {
  const reply = await owner.post(`/workspaces/${cloudId}/invitations`, { email, role, canAccessFire });
  assert.equal(reply.status, 201);
  return { id: reply.body.data.id, token: reply.body.data.invitationPath.split('/').pop() };
}

/** Plays the user on the provider's page and answers where it sends the browser back. */
function proofKey() {
  const verifier = randomBytes(32).toString('base64url');
  return { verifier, codeChallenge: createHash('sha256').update(verifier).digest('base64url') };
}

function deepLink(html: string): URL {
  return new URL(/href="(tallowmere:[^"]+)"/.exec(html)![1].replace(/&amp;/g, '&'));
}

function linkCode(html: string): string {
  return deepLink(html).searchParams.get('code')!;
}

async function consent(browser: Client, authorizationUrl: string, email: string): Promise<string> {
  const url = new URL(authorizationUrl);
  const form = new URLSearchParams(url.searchParams);
  form.set('email', email);
  form.set('decision', 'allow');
  const answer = await browser.raw('POST', url.pathname, { form });
  assert.equal(answer.status, 303);
  const callback = new URL(answer.headers.get('location')!);
  return `${callback.pathname}${callback.search}`;
}

describe('attacks and their refusals', () => {
  test('an unconfirmed account for an invited address neither sees nor takes the invitation by id; the mailed token still works', async () => {
    const { id, token } = await invite('ivy@example.com', 'VIEWER', false);
    const squatter = new Client(h.standIn.url);
    await register(squatter, 'ivy@example.com');
    assert.deepEqual((await squatter.get('/workspaces/pending-invitations')).body.data, []);
    for (const action of ['accept', 'reject']) {
      const reply = await squatter.post(`/workspaces/pending-invitations/${id}/${action}`);
      assert.deepEqual([reply.status, reply.body.error.code], [404, 'INVITATION_NOT_FOUND'], action);
    }
    assert.equal((await owner.get(`/workspaces/${cloudId}/members`)).body.data.members.length, 1);

    // The invitee who registers from the link accepts by its token at once.
    const accepted = await squatter.post(`/workspaces/invitations/${token}/accept`);
    assert.equal(accepted.status, 200);
    assert.equal(accepted.body.data.id, cloudId);

    // Once confirmed, the list and the id road open.
    const second = await invite('ivy2@example.com', 'VIEWER', false);
    const confirmed = new Client(h.standIn.url);
    await register(confirmed, 'ivy2@example.com');
    await confirmEmail(h, 'ivy2@example.com');
    assert.equal((await confirmed.get('/workspaces/pending-invitations')).body.data.length, 1);
    assert.equal((await confirmed.post(`/workspaces/pending-invitations/${second.id}/accept`)).status, 200);
  });

  test('the fifth wrong answer in a row ends the session on each identity check; a right one starts the count again', async () => {
    const wrongTries: Array<{
      check: string;
      setUp(c: Client): Promise<void>;
      wrong(c: Client, email: string): Promise<{ status: number; body: any }>;
      status: number;
      code: string;
      passwordless?: boolean;
    }> = [
      {
        check: 'turning the second factor off',
        async setUp(c) {
          const { secret } = (await c.post('/auth/2fa/setup', {})).body.data;
          assert.equal((await c.post('/auth/2fa/confirm', { code: totpAt(secret, totpStep(h.clock.now())) })).status, 200);
        },
        wrong: (c) => c.post('/auth/2fa/disable', { code: 'WRONG-GUESS' }),
        status: 400,
        code: 'TWO_FACTOR_CODE_INVALID',
      },
      {
        check: 'changing the password',
        async setUp() {},
        wrong: (c) => c.call('PATCH', '/auth/password', { body: { currentPassword: 'not the password', newPassword: 'a brand new password' } }),
        status: 400,
        code: 'CURRENT_PASSWORD_INCORRECT',
      },
      {
        check: 'confirming an account deletion',
        async setUp() {},
        wrong: (c) => c.post('/auth/account-deletion/authorize', { password: 'not the password' }),
        status: 403,
        code: 'INVALID_PASSWORD',
      },
      {
        check: 'confirming an account deletion by a mailed code, asking for a new code after every miss',
        async setUp() {},
        async wrong(c, email) {
          assert.equal((await c.post('/auth/account-deletion/authorize', {})).body.data.codeSent, true);
          const sent = /code is (\d{6})/.exec(h.standIn.outbox.list(email).at(-1)!.text)![1]!;
          return c.post('/auth/account-deletion/email/verify', { code: String((Number(sent) + 1) % 1_000_000).padStart(6, '0') });
        },
        status: 403,
        code: 'INVALID_CONFIRMATION_CODE',
        passwordless: true,
      },
    ];
    for (const [index, { check, setUp, wrong, status, code, passwordless }] of wrongTries.entries()) {
      const c = new Client(h.standIn.url);
      const email = `guess${index}@example.com`;
      if (passwordless) {
        // An account of an outside provider only: its deletion is confirmed by a mailed code.
        const start = await c.post('/auth/oauth/google/start', { returnTo: '/app', client: 'WEB' });
        await c.raw('GET', await consent(c, start.body.data.authorizationUrl, email));
        c.token = (await c.post('/auth/refresh')).body.data.accessToken;
      } else {
        await register(c, email);
      }
      await setUp(c);
      for (let i = 0; i < 4; i += 1) {
        const reply = await wrong(c, email);
        assert.deepEqual([reply.status, reply.body.error.code], [status, code], `${check}, try ${i + 1}`);
      }
      const fifth = await wrong(c, email);
      assert.deepEqual([fifth.status, fifth.body.error.code], [401, 'UNAUTHENTICATED'], check);
      assert.equal((await c.get('/auth/me')).status, 401, `${check}: the access token is dead`);
      assert.equal((await c.post('/auth/refresh')).status, 401, `${check}: so is the refresh token`);
    }

    // Four wrong, one right, four wrong again: still signed in.
    const c = new Client(h.standIn.url);
    await register(c, 'careful@example.com');
    const wrongPassword = () => c.call('PATCH', '/auth/password', { body: { currentPassword: 'not the password', newPassword: 'a brand new password' } });
    for (let i = 0; i < 4; i += 1) assert.equal((await wrongPassword()).status, 400);
    assert.equal((await c.call('PATCH', '/auth/password', { body: { currentPassword: PASSWORD, newPassword: 'a brand new password' } })).status, 204);
    for (let i = 0; i < 4; i += 1) assert.equal((await wrongPassword()).status, 400);
    assert.equal((await c.get('/auth/me')).status, 200);
  });

  test('wrong passwords sent side by side are checked no more than five times before the session ends', async () => {
    const guesses: Array<[check: string, send: (c: Client, guess: string) => Promise<{ status: number; body: any }>, code: string]> = [
      ['changing the password', (c, guess) => c.call('PATCH', '/auth/password', { body: { currentPassword: guess, newPassword: 'a brand new password' } }), 'CURRENT_PASSWORD_INCORRECT'],
      ['confirming an account deletion', (c, guess) => c.post('/auth/account-deletion/authorize', { password: guess }), 'INVALID_PASSWORD'],
    ];
    for (const [index, [check, send, code]] of guesses.entries()) {
      const c = new Client(h.standIn.url);
      await register(c, `burst${index}@example.com`);
      const replies = await Promise.all(Array.from({ length: 30 }, (_, i) => send(c, `guess number ${i}`)));
      const checked = replies.filter((reply) => reply.body?.error?.code === code).length;
      assert.ok(checked <= 5, `${check}: ${checked} guesses were checked`);
      // Past the client's two hashes in flight, the rest are refused at once (still counted).
      assert.ok(replies.every((reply) => reply.body?.error?.code === code || reply.status === 401 || reply.body?.error?.code === 'AUTH_TOO_MANY_ATTEMPTS'), check);
      assert.equal((await c.get('/auth/me')).status, 401, `${check}: the session has ended`);
      assert.equal((await c.post('/auth/refresh')).status, 401, `${check}: so has its refresh token`);
    }
  });

  test('only the loopback names and the configured host are served, with no answer body for any other', async () => {
    const port = new URL(h.standIn.url).port;
    const cases: Array<[host: string, status: number]> = [
      [`evil.example:${port}`, 421],
      ['evil.example', 421],
      [`127.0.0.1:${Number(port) + 1}`, 421],
      [`127.0.0.1:${port}`, 200],
      [`localhost:${port}`, 200],
      [`LOCALHOST:${port}`, 200],
    ];
    for (const [host, status] of cases) {
      const reply = await withHost(host, '/api/v1/environment-features');
      assert.equal(reply.status, status, host);
      if (status !== 200) assert.equal(reply.body, '', host);
    }
  });

  test('a body that is not application/json is refused where JSON is read', async () => {
    const login = JSON.stringify({ email: 'owner@example.com', password: PASSWORD });
    const cases: Array<[path: string, contentType: string]> = [
      ['/auth/login', 'text/plain'],
      ['/auth/login', 'text/plain;charset=UTF-8'],
      ['/auth/login', 'application/x-www-form-urlencoded'],
      ['/auth/login', 'multipart/form-data; boundary=x'],
      ['/auth/register', 'text/plain'],
      ['/auth/2fa/verify', 'text/plain'],
      ['/auth/oauth/native/exchange', 'text/plain'],
    ];
    for (const [path, contentType] of cases) {
      const reply = await sendText('POST', path, login, contentType);
      assert.deepEqual([reply.status, reply.body.error.code], [415, 'UNSUPPORTED_MEDIA_TYPE'], `${path} ${contentType}`);
      assert.equal(reply.headers.getSetCookie().length, 0, `${path}: no cookie`);
    }
    assert.equal((await sendText('POST', '/auth/login', login, 'application/json; charset=utf-8')).status, 200);
    const data = await sendText('POST', '/portfolios', '{"name":"Forged"}', 'text/plain', owner.token, { 'X-Workspace-Id': cloudId });
    assert.deepEqual([data.status, data.body.error.code], [415, 'UNSUPPORTED_MEDIA_TYPE'], 'a workspace data path');
  });

  test('a browser sign-in completes only in the browser that started it; the desktop one completes across browsers', async () => {
    const starter = new Client(h.standIn.url);
    const start = await starter.post('/auth/oauth/google/start', { returnTo: '/app', client: 'WEB' });
    assert.ok(starter.cookies.has('tm_oauth_state'));
    const victim = new Client(h.standIn.url);
    const callback = await consent(victim, start.body.data.authorizationUrl, 'mallory@example.com');
    const landed = await victim.raw('GET', callback);
    const location = new URL(landed.headers.get('location')!);
    assert.deepEqual([location.pathname, location.searchParams.get('oauthMessage')], ['/login', 'External sign-in could not be completed. Start again.']);
    assert.equal(victim.cookies.has('tm_refresh_token'), false);

    // The desktop program starts in its own client; the system browser never saw the start.
    // Its proof key binds the outcome to the program, not to a browser.
    const app = new Client(h.standIn.url);
    const key = proofKey();
    const nativeStart = await app.post('/auth/oauth/apple/start', { returnTo: '/app', client: 'NATIVE', codeChallenge: key.codeChallenge });
    const systemBrowser = new Client(h.standIn.url);
    const page = await systemBrowser.raw('GET', await consent(systemBrowser, nativeStart.body.data.authorizationUrl, 'nadia@example.com'));
    assert.equal(page.status, 200);
    const code = linkCode(await page.text());
    const exchanged = await app.post('/auth/oauth/native/exchange', { code, codeVerifier: key.verifier });
    assert.equal(exchanged.status, 200);
    assert.equal(exchanged.body.data.user.email, 'nadia@example.com');
  });

  test('a provider sign-in does not join an account whose address was never confirmed', async () => {
    const trap = new Client(h.standIn.url);
    await register(trap, 'victim@example.com');
    const browser = new Client(h.standIn.url);
    const start = await browser.post('/auth/oauth/google/start', { returnTo: '/app', client: 'WEB' });
    const landed = await browser.raw('GET', await consent(browser, start.body.data.authorizationUrl, 'victim@example.com'));
    const location = new URL(landed.headers.get('location')!);
    assert.deepEqual([location.pathname, location.searchParams.get('oauthMessage')], ['/login', 'An account with this email address already exists.']);
    assert.equal(browser.cookies.has('tm_refresh_token'), false);
    assert.deepEqual((await trap.get('/auth/oauth/methods')).body.data.filter((m: { connected: boolean }) => m.connected), []);

    const app = new Client(h.standIn.url);
    const key = proofKey();
    const nativeStart = await app.post('/auth/oauth/microsoft/start', { returnTo: '/app', client: 'NATIVE', codeChallenge: key.codeChallenge });
    const systemBrowser = new Client(h.standIn.url);
    const page = await systemBrowser.raw('GET', await consent(systemBrowser, nativeStart.body.data.authorizationUrl, 'victim@example.com'));
    const link = deepLink(await page.text());
    assert.deepEqual([link.searchParams.get('code'), link.searchParams.get('oauthMessage')], [null, 'An account with this email address already exists.']);
    const state = new URL(nativeStart.body.data.authorizationUrl).searchParams.get('state');
    assert.deepEqual((await app.post('/auth/oauth/native/exchange', { code: state })).body.data, { pending: true });
    assert.equal(app.cookies.has('tm_refresh_token'), false);
  });

  test('a member without FIRE access neither reads nor changes the FIRE plan; the public rules stay open', async () => {
    const { token } = await invite('nofire@example.com', 'EDITOR', false);
    const editor = new Client(h.standIn.url);
    await register(editor, 'nofire@example.com');
    assert.equal((await editor.post(`/workspaces/invitations/${token}/accept`)).status, 200);
    const headers = { 'X-Workspace-Id': cloudId };
    const cases: Array<[method: string, path: string, body?: unknown]> = [
      ['GET', '/fire-plan'],
      ['PUT', '/fire-plan', { retirementAge: 40 }],
      ['GET', '/fire-plan/scenarios'],
      ['GET', '/fire-analysis'],
      ['GET', '/fire-plan?view=full'],
    ];
    for (const [method, path, body] of cases) {
      const reply = await editor.call(method, path, { headers, body });
      assert.deepEqual([reply.status, reply.body.error.code], [403, 'WORKSPACE_ACCESS_DENIED'], `${method} ${path}`);
    }
    assert.equal((await editor.get('/fire-plan/rules', { headers })).status, 200);
    assert.equal((await owner.get('/fire-plan', { headers })).status, 200);
  });

  test('inherited member names in settings bodies are unknown keys, and a Private Vault keeps its settings', async () => {
    const cases: Array<[path: string, text: string]> = [];
    for (const key of ['__proto__', 'constructor', 'toString', 'hasOwnProperty']) {
      cases.push([`/workspaces/${cloudId}/value-format`, `{"${key}":"CODE"}`]);
      cases.push([`/workspaces/${cloudId}/value-format`, `{"numberStyle":"LANGUAGE","${key}":{}}`]);
      cases.push([`/workspaces/${cloudId}/ai-invitation-preferences`, `{"${key}":true}`]);
    }
    for (const [path, text] of cases) {
      const reply = await sendText('PATCH', path, text, 'application/json', owner.token);
      assert.deepEqual([reply.status, reply.body.error.code], [400, 'VALIDATION_FAILED'], `${path} ${text}`);
    }

    const privateCases: Array<[path: string, body: unknown]> = [
      [`/workspaces/${privateId}/value-format`, { numberStyle: 'SPACE_COMMA' }],
      [`/workspaces/${privateId}/ai-invitation-preferences`, { hideAiInsightsInvitation: true }],
    ];
    for (const [path, body] of privateCases) {
      const reply = await owner.call('PATCH', path, { body });
      assert.deepEqual([reply.status, reply.body.error.code], [403, 'PRIVATE_WORKSPACE_DATA_REFUSED'], path);
    }
    const vault = (await owner.get(`/workspaces/${privateId}`)).body.data;
    assert.deepEqual([vault.valueFormatSettings, vault.hideAiInsightsInvitation], [null, false]);
    assert.equal((await owner.call('PATCH', `/workspaces/${cloudId}/value-format`, { body: { numberStyle: 'SPACE_COMMA' } })).status, 200);
  });
});

/** Every file below the folder whose bytes contain the marker. */
function filesHolding(dir: string, marker: string): string[] {
  const found: string[] = [];
  const needle = Buffer.from(marker, 'utf8');
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) found.push(...filesHolding(path, marker));
    else if (readFileSync(path).includes(needle)) found.push(path);
  }
  return found;
}

/** A CLOUD workspace of the client's with an account named after the marker, and a cut-short replacement of its document. */
/** A workspace whose name and document hold the marker; the database and the document's copies then hold it. */
async function workspaceWithMarker(c: Client, marker: string): Promise<string> {
  const id = (await c.post('/workspaces', { name: `Savings ${marker}`, baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id;
  const headers = { 'X-Workspace-Id': id };
  const portfolio = (await c.post('/portfolios', { name: 'Main' }, { headers })).body.data;
  assert.equal((await c.post('/accounts', { name: `Account ${marker}`, portfolioId: portfolio.id }, { headers })).status, 200);
  const file = join(h.dataDir, 'workspace-documents', `${createHash('sha256').update(id).digest('hex')}.json`);
  writeFileSync(`${file}.tmp`, readFileSync(file));
  assert.ok(filesHolding(h.dataDir, marker).length >= 2, 'the document and its temporary copy hold the marker');
  return id;
}

describe('removal leaves nothing of the workspace in the data folder', () => {
  test('removing the workspace', async () => {
    const marker = 'MARKER-7f3a9c-removal';
    const id = await workspaceWithMarker(owner, marker);
    assert.equal((await owner.call('DELETE', `/workspaces/${id}`, { body: { workspaceName: `Savings ${marker}` } })).status, 204);
    assert.deepEqual(filesHolding(h.dataDir, marker), []);
  });

  test('deleting the account', async () => {
    const marker = 'MARKER-c41e02-deletion';
    const leaving = new Client(h.standIn.url);
    await register(leaving, 'leaving@example.com');
    await workspaceWithMarker(leaving, marker);
    // A screenshot sent to support goes with the account, at once.
    const form = new FormData();
    for (const [name, value] of Object.entries({ category: 'BUG', subject: 'Bye', message: 'Leaving.' })) form.append(name, value);
    form.append('attachment', new Blob([Buffer.from('89504e470d0a1a0a', 'hex'), Buffer.from(marker)]), 'screen.png');
    const ticket = await fetch(`${h.standIn.url}/api/v1/support/tickets`, { method: 'POST', headers: { Authorization: `Bearer ${leaving.token}` }, body: form });
    assert.equal(ticket.status, 201);
    assert.ok(filesHolding(join(h.dataDir, 'support-files'), marker).length === 1);
    assert.equal((await leaving.post('/auth/account-deletion/authorize', { password: PASSWORD })).status, 200);
    assert.equal((await leaving.call('DELETE', '/auth/account', { body: { email: 'leaving@example.com', deleteOwnedWorkspaces: true } })).status, 204);
    assert.deepEqual(filesHolding(h.dataDir, marker), []);
  });
});
