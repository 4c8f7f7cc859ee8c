import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Client, PASSWORD, confirmEmail, register, startHarness, type Harness } from '../testing/harness.ts';

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(() => h.stop());

/** Plays the user on the provider's page: submits the form with an account. */
async function consent(client: Client, authorizationUrl: string, email: string, decision = 'allow') {
  const url = new URL(authorizationUrl);
  const page = await client.raw('GET', `${url.pathname}${url.search}`);
  assert.equal(page.status, 200);
  const html = await page.text();
  assert.match(html, /<form method="post"/);
  const form = new URLSearchParams(url.searchParams);
  form.set('email', email);
  form.set('name', 'Olga Outside');
  form.set('decision', decision);
  const answer = await client.raw('POST', url.pathname, { form });
  assert.equal(answer.status, 303);
  return new URL(answer.headers.get('location')!);
}

describe('outside identity providers in the browser', () => {
  test('a new account signs in and lands on the return path with the refresh cookie', async () => {
    const browser = new Client(h.standIn.url);
    const providers = await browser.get('/auth/oauth/providers');
    assert.deepEqual(providers.body.data, { google: true, microsoft: true, apple: true });
    const start = await browser.post('/auth/oauth/google/start', { returnTo: '/dashboard', client: 'WEB' });
    const callback = await consent(browser, start.body.data.authorizationUrl, 'olga@example.com');
    assert.equal(callback.pathname, '/api/v1/auth/oauth/google/callback');
    const landed = await browser.raw('GET', `${callback.pathname}${callback.search}`);
    assert.equal(landed.status, 303);
    assert.equal(landed.headers.get('location'), `${h.standIn.url}/dashboard`);
    const session = await browser.post('/auth/refresh');
    assert.equal(session.status, 200);
    assert.equal(session.body.data.user.email, 'olga@example.com');
    assert.equal(session.body.data.user.hasPassword, false);
    assert.equal(session.body.data.user.emailVerificationRequired, false);
    // The callback cannot be replayed.
    const replay = await browser.raw('GET', `${callback.pathname}${callback.search}`);
    assert.match(replay.headers.get('location')!, /\/login\?oauthMessage=/);
  });

  test('cancelling at the provider returns to the sign-in page with a message', async () => {
    const browser = new Client(h.standIn.url);
    const start = await browser.post('/auth/oauth/apple/start', { returnTo: '/app', client: 'WEB' });
    const callback = await consent(browser, start.body.data.authorizationUrl, 'x@example.com', 'deny');
    const landed = await browser.raw('GET', `${callback.pathname}${callback.search}`);
    const location = new URL(landed.headers.get('location')!);
    assert.equal(location.pathname, '/login');
    assert.equal(location.searchParams.get('oauthMessage'), 'Sign-in with Apple was cancelled.');
  });

  test('the provider refuses a redirect address other than the registered one', async () => {
    const browser = new Client(h.standIn.url);
    const start = await browser.post('/auth/oauth/google/start', { returnTo: '/app' });
    const url = new URL(start.body.data.authorizationUrl);
    url.searchParams.set('redirect_uri', 'http://evil.example/cb');
    const page = await browser.raw('GET', `${url.pathname}${url.search}`);
    assert.equal(page.status, 400);
  });

  test('an account with two-factor sign-in gets a challenge instead of a session', async () => {
    const c = new Client(h.standIn.url);
    await register(c, 'pia@example.com');
    await confirmEmail(h, 'pia@example.com');
    const { totpAt, totpStep } = await import('./totp.ts');
    const { secret } = (await c.post('/auth/2fa/setup', {})).body.data;
    await c.post('/auth/2fa/confirm', { code: totpAt(secret, totpStep(h.clock.now())) });
    const browser = new Client(h.standIn.url);
    const start = await browser.post('/auth/oauth/microsoft/start', { returnTo: '/app', client: 'WEB' });
    const callback = await consent(browser, start.body.data.authorizationUrl, 'pia@example.com');
    const landed = await browser.raw('GET', `${callback.pathname}${callback.search}`);
    const location = new URL(landed.headers.get('location')!);
    assert.equal(location.pathname, '/login');
    assert.ok(location.searchParams.get('twoFactorChallenge'));
    assert.equal(browser.cookies.has('tm_refresh_token'), false);
  });
});

describe('outside identity providers in the desktop program', () => {
  test('the exchange answers pending until the provider returns, then the session once', async () => {
    const app = new Client(h.standIn.url); // the program's own HTTP client
    const systemBrowser = new Client(h.standIn.url);
    const start = await app.post('/auth/oauth/google/start', { returnTo: '/fire', client: 'NATIVE' });
    const state = new URL(start.body.data.authorizationUrl).searchParams.get('state')!;
    assert.deepEqual((await app.post('/auth/oauth/native/exchange', { code: state })).body.data, { pending: true });

    const callback = await consent(systemBrowser, start.body.data.authorizationUrl, 'quinn@example.com');
    const page = await systemBrowser.raw('GET', `${callback.pathname}${callback.search}`);
    const html = await page.text();
    const deepLink = /href="(tallowmere:[^"]+)"/.exec(html)![1].replace(/&amp;/g, '&');
    const link = new URL(deepLink);
    assert.equal(link.host, 'oauth');
    assert.equal(link.pathname, '/callback');
    assert.equal(link.searchParams.get('code'), state);
    assert.equal(link.searchParams.get('returnTo'), '/fire');
    assert.equal(systemBrowser.cookies.has('tm_refresh_token'), false, 'the system browser gets no session');

    const done = await app.post('/auth/oauth/native/exchange', { code: state });
    assert.equal(done.status, 200);
    assert.equal(done.body.data.user.email, 'quinn@example.com');
    assert.equal(done.body.data.returnTo, '/fire');
    assert.ok(app.cookies.has('tm_refresh_token'), 'the program holds the session');
    const again = await app.post('/auth/oauth/native/exchange', { code: state });
    assert.equal(again.body.error.code, 'OAUTH_EXCHANGE_INVALID');
  });

  test('linking a provider to a signed-in account, and refusing one that belongs to another account', async () => {
    const c = new Client(h.standIn.url);
    await register(c, 'rita@example.com');
    const start = await c.post('/auth/oauth/google/link', { returnTo: '/settings', client: 'WEB' });
    const callback = await consent(c, start.body.data.authorizationUrl, 'rita.g@example.com');
    const landed = await c.raw('GET', `${callback.pathname}${callback.search}`);
    assert.equal(landed.headers.get('location'), `${h.standIn.url}/settings?oauthLinked=google`);
    const methods = (await c.get('/auth/oauth/methods')).body.data;
    assert.deepEqual(methods.find((m: any) => m.provider === 'google'), {
      provider: 'google',
      connected: true,
      email: 'rita.g@example.com',
      available: true,
    });
    // Signing in with that provider account now opens Rita's account.
    const other = new Client(h.standIn.url);
    await register(other, 'sam@example.com');
    const steal = await other.post('/auth/oauth/google/link', { returnTo: '/settings', client: 'WEB' });
    const cb = await consent(other, steal.body.data.authorizationUrl, 'rita.g@example.com');
    const refused = await other.raw('GET', `${cb.pathname}${cb.search}`);
    assert.match(decodeURIComponent(refused.headers.get('location')!), /already connected to another Brannoway account/);
    assert.equal((await c.post('/auth/login', { email: 'rita@example.com', password: PASSWORD })).status, 200);
  });
});
