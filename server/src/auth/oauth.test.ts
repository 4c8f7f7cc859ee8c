import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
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

/** What the desktop page keeps for one flow: the verifier, and the challenge it sends. */
function proofKey() {
  const verifier = randomBytes(32).toString('base64url');
  return { verifier, codeChallenge: createHash('sha256').update(verifier).digest('base64url') };
}

/** The one-time code of the "tallowmere://oauth/callback" link on the return page. */
async function deepLinkOf(page: Response): Promise<URL> {
  const html = await page.text();
  return new URL(/href="(tallowmere:[^"]+)"/.exec(html)![1].replace(/&amp;/g, '&'));
}

async function identityCount(email: string): Promise<number> {
  return (h.standIn.db.prepare('SELECT COUNT(*) AS n FROM auth_oauth_identities WHERE email = ?').get(email) as { n: number }).n;
}

describe('outside identity providers in the desktop program', () => {
  test('the state only polls; the link code with the starter\'s verifier signs in once', async () => {
    const app = new Client(h.standIn.url); // the program's own HTTP client
    const systemBrowser = new Client(h.standIn.url);
    const key = proofKey();
    const start = await app.post('/auth/oauth/google/start', { returnTo: '/fire', client: 'NATIVE', codeChallenge: key.codeChallenge });
    const state = new URL(start.body.data.authorizationUrl).searchParams.get('state')!;
    assert.deepEqual((await app.post('/auth/oauth/native/exchange', { code: state })).body.data, { pending: true });

    const callback = await consent(systemBrowser, start.body.data.authorizationUrl, 'quinn@example.com');
    const link = await deepLinkOf(await systemBrowser.raw('GET', `${callback.pathname}${callback.search}`));
    assert.equal(link.host, 'oauth');
    assert.equal(link.pathname, '/callback');
    const code = link.searchParams.get('code')!;
    assert.ok(code && code !== state, 'the link carries a code of its own, never the state');
    assert.equal(link.searchParams.get('returnTo'), '/fire');
    assert.equal(systemBrowser.cookies.has('tm_refresh_token'), false, 'the system browser gets no session');
    assert.equal(await identityCount('quinn@example.com'), 0, 'the callback creates nothing');
    assert.deepEqual((await app.post('/auth/oauth/native/exchange', { code: state })).body.data, { pending: true });

    const done = await app.post('/auth/oauth/native/exchange', { code, codeVerifier: key.verifier });
    assert.equal(done.status, 200);
    assert.equal(done.body.data.user.email, 'quinn@example.com');
    assert.equal(done.body.data.returnTo, '/fire');
    assert.ok(app.cookies.has('tm_refresh_token'), 'the program holds the session');
    const again = await app.post('/auth/oauth/native/exchange', { code, codeVerifier: key.verifier });
    assert.equal(again.body.error.code, 'OAUTH_EXCHANGE_INVALID');
    // A poll crossing the exchange still sees its flow; once it expires, the state is refused.
    assert.deepEqual((await app.post('/auth/oauth/native/exchange', { code: state })).body.data, { pending: true });
    h.clock.advance(10 * 60 * 1000);
    assert.equal((await app.post('/auth/oauth/native/exchange', { code: state })).body.error.code, 'OAUTH_EXCHANGE_INVALID');
  });

  test('a desktop start without a proof key is refused', async () => {
    const app = new Client(h.standIn.url);
    for (const codeChallenge of [undefined, '', 'short', 'x'.repeat(44)]) {
      const reply = await app.post('/auth/oauth/google/start', { returnTo: '/app', client: 'NATIVE', codeChallenge });
      assert.deepEqual([reply.status, reply.body.error.code], [400, 'VALIDATION_FAILED'], String(codeChallenge));
    }
  });

  test('a wrong verifier spends the code', async () => {
    const app = new Client(h.standIn.url);
    const key = proofKey();
    const start = await app.post('/auth/oauth/apple/start', { returnTo: '/app', client: 'NATIVE', codeChallenge: key.codeChallenge });
    const systemBrowser = new Client(h.standIn.url);
    const callback = await consent(systemBrowser, start.body.data.authorizationUrl, 'wanda@example.com');
    const code = (await deepLinkOf(await systemBrowser.raw('GET', `${callback.pathname}${callback.search}`))).searchParams.get('code')!;
    const wrong = await app.post('/auth/oauth/native/exchange', { code, codeVerifier: proofKey().verifier });
    assert.deepEqual([wrong.status, wrong.body.error.code], [400, 'OAUTH_EXCHANGE_INVALID']);
    const late = await app.post('/auth/oauth/native/exchange', { code, codeVerifier: key.verifier });
    assert.deepEqual([late.status, late.body.error.code], [400, 'OAUTH_EXCHANGE_INVALID']);
    assert.equal(app.cookies.has('tm_refresh_token'), false);
    assert.equal(await identityCount('wanda@example.com'), 0);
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

describe('a desktop flow finished by someone else', () => {
  test('a sign-in started by one client and finished by another creates nothing and signs no one in', async () => {
    const attacker = new Client(h.standIn.url);
    const key = proofKey();
    const start = await attacker.post('/auth/oauth/google/start', { returnTo: '/app', client: 'NATIVE', codeChallenge: key.codeChallenge });
    const state = new URL(start.body.data.authorizationUrl).searchParams.get('state')!;
    // The victim opens the link handed over and signs in at the provider.
    const victim = new Client(h.standIn.url);
    const callback = await consent(victim, start.body.data.authorizationUrl, 'yara@example.com');
    const page = await victim.raw('GET', `${callback.pathname}${callback.search}`);
    assert.match(await page.text(), /You can return to Brannoway now\./);
    assert.deepEqual((await attacker.post('/auth/oauth/native/exchange', { code: state })).body.data, { pending: true });
    assert.equal(attacker.cookies.has('tm_refresh_token'), false);
    assert.equal(await identityCount('yara@example.com'), 0);
    // Sent along with the attacker's verifier, the state is no code.
    const guess = await attacker.post('/auth/oauth/native/exchange', { code: state, codeVerifier: key.verifier });
    assert.equal(guess.body.error.code, 'OAUTH_EXCHANGE_INVALID');
    assert.equal(attacker.cookies.has('tm_refresh_token'), false);
  });

  test('a link started by a signed-in account joins the identity only with its verifier', async () => {
    const owner = new Client(h.standIn.url);
    await register(owner, 'zoe@example.com');
    const key = proofKey();
    const start = await owner.post('/auth/oauth/microsoft/link', { returnTo: '/settings', client: 'NATIVE', codeChallenge: key.codeChallenge });
    const state = new URL(start.body.data.authorizationUrl).searchParams.get('state')!;
    const systemBrowser = new Client(h.standIn.url);
    const callback = await consent(systemBrowser, start.body.data.authorizationUrl, 'zoe.m@example.com');
    const link = await deepLinkOf(await systemBrowser.raw('GET', `${callback.pathname}${callback.search}`));
    const connected = async () => (await owner.get('/auth/oauth/methods')).body.data.find((m: any) => m.provider === 'microsoft').connected;
    assert.equal(await connected(), false, 'the callback links nothing');
    assert.deepEqual((await owner.post('/auth/oauth/native/exchange', { code: state })).body.data, { pending: true });
    assert.equal(await connected(), false);
    const done = await owner.post('/auth/oauth/native/exchange', { code: link.searchParams.get('code'), codeVerifier: key.verifier });
    assert.equal(done.status, 200);
    assert.equal(done.body.data.returnTo, '/settings?oauthLinked=microsoft');
    assert.equal(await connected(), true);
  });
});
