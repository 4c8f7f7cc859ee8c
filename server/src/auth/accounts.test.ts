import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Client, confirmEmail, PASSWORD, register, startHarness, type Harness } from '../testing/harness.ts';
import { hashToken } from './secrets.ts';
import { REFRESH_REUSE_GRACE_MS } from './sessions.ts';

let h: Harness;
before(async () => {
  h = await startHarness({ accessTokenTtlSeconds: 60, adminEmails: ['boss@example.com'] });
});
after(() => h.stop());

const linkToken = (link: string) => new URL(link).searchParams.get('token')!;

describe('registration and e-mail confirmation', () => {
  test('register opens a session, mails a confirmation link that works once', async () => {
    const c = new Client(h.standIn.url);
    const session = await register(c, 'Ann@Example.com', 'Ann');
    assert.equal(session.user.email, 'ann@example.com');
    assert.equal((session.user as any).emailVerificationRequired, true);
    assert.equal((session.user as any).role, 'USER');
    assert.ok(c.cookies.get('tm_refresh_token'), 'refresh cookie set');

    const mails = h.standIn.outbox.list('ann@example.com');
    assert.equal(mails.length, 1);
    const token = linkToken(mails[0].links[0]);
    assert.match(mails[0].links[0], /\/verify-email\?token=/);

    const anon = new Client(h.standIn.url);
    assert.equal((await anon.post('/auth/email/verify', { token })).status, 200);
    const again = await anon.post('/auth/email/verify', { token });
    assert.equal(again.status, 400);
    assert.equal(again.body.error.code, 'EMAIL_VERIFICATION_INVALID');

    const me = await c.get('/auth/me');
    assert.equal(me.body.data.emailVerificationRequired, false);
    assert.equal(me.body.data.emailVerificationExpiresAt, null);
  });

  test('registration input is checked', async () => {
    const c = new Client(h.standIn.url);
    const base = { displayName: 'B', email: 'b@example.com', password: PASSWORD, privacyPolicyAccepted: true, termsAccepted: true };
    const cases: Array<[Record<string, unknown>, string]> = [
      [{ ...base, password: 'short' }, 'PASSWORD_TOO_WEAK'],
      [{ ...base, termsAccepted: false }, 'TERMS_NOT_ACCEPTED'],
      [{ ...base, email: 'not-an-address' }, 'INVALID_EMAIL'],
      [{ ...base, displayName: 'x'.repeat(81) }, 'VALIDATION_FAILED'],
    ];
    for (const [body, code] of cases) {
      const reply = await c.post('/auth/register', body);
      assert.equal(reply.status, 400, code);
      assert.equal(reply.body.error.code, code);
    }
    assert.equal((await c.post('/auth/register', base)).status, 200);
    const dup = await c.post('/auth/register', { ...base, email: 'B@example.com' });
    assert.equal(dup.status, 409);
    assert.equal(dup.body.error.code, 'EMAIL_ALREADY_REGISTERED');
  });

  test('an expired confirmation link is refused with its own code; resend issues a new one', async () => {
    const c = new Client(h.standIn.url);
    await register(c, 'late@example.com');
    const first = linkToken(h.standIn.outbox.list('late@example.com')[0].links[0]);
    h.clock.advance(8 * 24 * 3600 * 1000);
    // A browser session idle for days has ended: sign in again.
    assert.equal((await c.post('/auth/refresh')).status, 401);
    c.token = (await c.post('/auth/login', { email: 'late@example.com', password: PASSWORD })).body.data.accessToken;
    const expired = await c.post('/auth/email/verify', { token: first });
    assert.equal(expired.body.error.code, 'EMAIL_VERIFICATION_EXPIRED');
    assert.equal((await c.post('/auth/email/resend', { language: 'pl' })).status, 200);
    const second = linkToken(h.standIn.outbox.list('late@example.com').at(-1)!.links[0]);
    assert.equal((await c.post('/auth/email/verify', { token: second })).status, 200);
  });

  test('an address on the administrator list is ADMIN only once confirmed, and no request can grant the role', async () => {
    const boss = new Client(h.standIn.url);
    const session = await register(boss, 'boss@example.com');
    assert.equal((session.user as any).role, 'USER');
    assert.equal((await boss.get('/admin/support/tickets')).status, 403);
    await confirmEmail(h, 'boss@example.com');
    assert.equal((await boss.get('/auth/me')).body.data.role, 'ADMIN');
    assert.equal((await boss.get('/admin/support/tickets')).status, 200);
    // A stored column saying ADMIN grants nothing to an address off the list.
    const other = new Client(h.standIn.url);
    const mine = await register(other, 'mallory@example.com');
    h.standIn.db.prepare("UPDATE auth_users SET role = 'ADMIN', email_verified_at = 1 WHERE id = ?").run(mine.user.id);
    assert.equal((await other.get('/auth/me')).body.data.role, 'USER');
    assert.equal((await other.get('/admin/support/tickets')).status, 403);
  });
});

describe('sign-in, refresh and sign-out', () => {
  test('wrong password and unknown address give the same answer', async () => {
    const c = new Client(h.standIn.url);
    await register(c, 'carl@example.com');
    const anon = new Client(h.standIn.url);
    const wrong = await anon.post('/auth/login', { email: 'carl@example.com', password: 'wrong password!!' });
    const unknown = await anon.post('/auth/login', { email: 'nobody@example.com', password: PASSWORD });
    assert.equal(wrong.status, 401);
    assert.deepEqual(wrong.body, unknown.body);
    const good = await anon.post('/auth/login', { email: 'CARL@example.com', password: PASSWORD, returnTo: '//evil.example' });
    assert.equal(good.status, 200);
    assert.equal(good.body.data.returnTo, '/app', 'an unsafe return path falls back to /app');
  });

  test('refresh replaces the cookie; an old cookie replayed after the grace period ends the session', async () => {
    const c = new Client(h.standIn.url);
    await register(c, 'dora@example.com');
    const first = c.cookies.get('tm_refresh_token')!.value;
    const r1 = await c.post('/auth/refresh', undefined, { token: null });
    assert.equal(r1.status, 200);
    assert.equal(r1.body.data.user.email, 'dora@example.com');
    const second = c.cookies.get('tm_refresh_token')!.value;
    assert.notEqual(first, second);

    // A racing request with the replaced cookie, within the grace period, still gets a token.
    const racer = new Client(h.standIn.url);
    racer.cookies.set('tm_refresh_token', { value: first, path: '/api/v1/auth' });
    const raced = await racer.post('/auth/refresh');
    assert.equal(raced.status, 200);
    assert.equal(raced.headers.getSetCookie().length, 0, 'no new cookie for a replaced token');

    h.clock.advance(REFRESH_REUSE_GRACE_MS + 1);
    const replay = await racer.post('/auth/refresh');
    assert.equal(replay.status, 401);
    // The whole session is gone, also for the holder of the newest cookie.
    assert.equal((await c.post('/auth/refresh')).status, 401);
  });

  test('an access token stops working when it expires and when its session is signed out', async () => {
    const c = new Client(h.standIn.url);
    await register(c, 'eve@example.com');
    const token = c.token!;
    assert.equal((await c.get('/auth/me')).status, 200);
    h.clock.advance(61_000);
    assert.equal((await c.get('/auth/me')).status, 401, 'expired');
    const renewed = await c.post('/auth/refresh');
    c.token = renewed.body.data.accessToken;
    assert.notEqual(c.token, token);

    assert.equal((await c.post('/auth/logout')).status, 204);
    assert.equal(c.cookies.has('tm_refresh_token'), false, 'cookie cleared');
    const after = await c.get('/auth/me');
    assert.equal(after.status, 401, 'token of a signed-out session refused');
    assert.equal(after.body.error.code, 'UNAUTHENTICATED');
  });

  test('a forged or altered token is refused', async () => {
    const c = new Client(h.standIn.url);
    const { accessToken } = await register(c, 'fred@example.com');
    const [header, payload, signature] = accessToken.split('.');
    const claims = JSON.parse(Buffer.from(payload, 'base64url').toString());
    const altered = Buffer.from(JSON.stringify({ ...claims, sub: 'someone-else' })).toString('base64url');
    const none = Buffer.from(JSON.stringify({ alg: 'none', typ: 'JWT' })).toString('base64url');
    for (const bad of [`${header}.${altered}.${signature}`, `${none}.${payload}.`, `${header}.${payload}`, 'garbage']) {
      assert.equal((await c.get('/auth/me', { token: bad })).status, 401, bad);
    }
  });
});

describe('session lifetime', () => {
  test('a browser session lasts 24 hours, renewed by each refresh; a desktop one keeps its 30 days', async () => {
    const maxAge = (reply: { headers: Headers }) => /tm_refresh_token=[^;]+;.*Max-Age=(\d+)/.exec(reply.headers.getSetCookie().join('\n'))?.[1];
    const expiresIn = (client: Client) => {
      const row = h.standIn.db.prepare('SELECT expires_at FROM auth_sessions WHERE refresh_hash = ?').get(hashToken(client.cookies.get('tm_refresh_token')!.value)) as { expires_at: number };
      return row.expires_at - h.clock.now();
    };
    await register(new Client(h.standIn.url), 'tess@example.com');
    const cases: Array<[client: 'WEB' | 'NATIVE', seconds: number]> = [
      ['WEB', 24 * 3600],
      ['NATIVE', 30 * 24 * 3600],
    ];
    for (const [client, seconds] of cases) {
      const c = new Client(h.standIn.url);
      const login = await c.post('/auth/login', { email: 'tess@example.com', password: PASSWORD, client });
      assert.equal(maxAge(login), String(seconds), client);
      assert.equal(expiresIn(c), seconds * 1000, client);
      h.clock.advance(20 * 3600 * 1000);
      const renewed = await c.post('/auth/refresh');
      assert.equal(renewed.status, 200, client);
      assert.equal(maxAge(renewed), String(seconds), client);
      assert.equal(expiresIn(c), seconds * 1000, `${client}: renewed by the refresh`);
      h.clock.advance(seconds * 1000 + 1);
      assert.equal((await c.post('/auth/refresh')).status, 401, `${client}: idle past its lifetime`);
    }
  });
});

describe('password reset and change', () => {
  test('reset mails go out at most once per address in 5 minutes and five times a day; the answer is the same', async () => {
    await register(new Client(h.standIn.url), 'rex@example.com');
    const anon = new Client(h.standIn.url);
    // A newer link replaces the older mail in the outbox, so the mails are counted as they are sent.
    let sent = 0;
    const outbox = h.standIn.outbox;
    const send = outbox.send;
    outbox.send = (mail) => {
      if (mail.to === 'rex@example.com') sent += 1;
      return send.call(outbox, mail);
    };
    const mails = () => sent;
    const ask = async () => {
      const reply = await anon.post('/auth/password-reset/request', { email: 'rex@example.com' });
      assert.deepEqual([reply.status, reply.body.data], [200, { accepted: true }]);
    };
    try {
      for (let i = 0; i < 15; i += 1) await ask();
      assert.equal(mails(), 1);
      for (let i = 0; i < 6; i += 1) {
        h.clock.advance(5 * 60_000);
        await ask();
      }
      assert.equal(mails(), 5, 'five a day');
      h.clock.advance(24 * 60 * 60_000);
      await ask();
      assert.equal(mails(), 6);
    } finally {
      outbox.send = send;
    }
  });

  test('confirmation mails are resent at most once per address in 5 minutes and five times a day', async () => {
    const c = new Client(h.standIn.url);
    await register(c, 'ria@example.com');
    let sent = 0;
    const outbox = h.standIn.outbox;
    const send = outbox.send;
    outbox.send = (mail) => {
      if (mail.to === 'ria@example.com') sent += 1;
      return send.call(outbox, mail);
    };
    const resend = async () => {
      c.token = (await c.post('/auth/login', { email: 'ria@example.com', password: PASSWORD })).body.data.accessToken;
      const reply = await c.post('/auth/email/resend', { language: 'en' });
      return reply.status === 200 ? 'sent' : `${reply.status} ${reply.body.error.code}`;
    };
    const refused = '429 EMAIL_RESEND_RATE_LIMITED';
    try {
      assert.deepEqual([await resend(), await resend(), await resend()], ['sent', refused, refused]);
      const later: string[] = [];
      for (let i = 0; i < 5; i += 1) {
        h.clock.advance(5 * 60_000);
        later.push(await resend());
      }
      assert.deepEqual(later, ['sent', 'sent', 'sent', 'sent', refused], 'five a day');
      assert.equal(sent, 5);
      h.clock.advance(24 * 60 * 60_000);
      assert.equal(await resend(), 'sent');
    } finally {
      outbox.send = send;
    }
  });

  test('reset mails a link, sets the new password and signs out every session', async () => {
    const c = new Client(h.standIn.url);
    await register(c, 'gina@example.com');
    const anon = new Client(h.standIn.url);
    assert.equal((await anon.post('/auth/password-reset/request', { email: 'gina@example.com' })).status, 200);
    const unknown = await anon.post('/auth/password-reset/request', { email: 'ghost@example.com' });
    assert.equal(unknown.status, 200, 'same answer for an unknown address');
    assert.equal(h.standIn.outbox.list('ghost@example.com').length, 0);
    const mail = h.standIn.outbox.list('gina@example.com').find((m) => m.subject.includes('Reset'))!;
    const token = linkToken(mail.links[0]);

    const weak = await anon.post('/auth/password-reset/confirm', { token, newPassword: 'short' });
    assert.equal(weak.body.error.code, 'PASSWORD_TOO_WEAK');
    assert.equal((await anon.post('/auth/password-reset/confirm', { token, newPassword: 'a brand new password' })).status, 204);
    const reuse = await anon.post('/auth/password-reset/confirm', { token, newPassword: 'another new password' });
    assert.equal(reuse.body.error.code, 'PASSWORD_RESET_INVALID');

    assert.equal((await c.get('/auth/me')).status, 401, 'old session ended');
    assert.equal((await c.post('/auth/refresh')).status, 401);
    assert.equal((await anon.post('/auth/login', { email: 'gina@example.com', password: PASSWORD })).status, 401);
    assert.equal((await anon.post('/auth/login', { email: 'gina@example.com', password: 'a brand new password' })).status, 200);
  });

  test('an expired reset link is refused', async () => {
    const c = new Client(h.standIn.url);
    await register(c, 'hal@example.com');
    await c.post('/auth/password-reset/request', { email: 'hal@example.com' });
    const mail = h.standIn.outbox.list('hal@example.com').find((m) => m.subject.includes('Reset'))!;
    h.clock.advance(61 * 60 * 1000);
    const reply = await c.post('/auth/password-reset/confirm', { token: linkToken(mail.links[0]), newPassword: 'a brand new password' });
    assert.equal(reply.body.error.code, 'PASSWORD_RESET_EXPIRED');
  });

  test('changing the password keeps this session and ends the others', async () => {
    const c = new Client(h.standIn.url);
    await register(c, 'ida@example.com');
    const other = new Client(h.standIn.url);
    other.token = (await other.post('/auth/login', { email: 'ida@example.com', password: PASSWORD })).body.data.accessToken;
    const wrong = await c.call('PATCH', '/auth/password', { body: { currentPassword: 'nope', newPassword: 'a brand new password' } });
    assert.equal(wrong.status, 400, 'not 401, which would look like an expired session');
    assert.equal(wrong.body.error.code, 'CURRENT_PASSWORD_INCORRECT');
    const same = await c.call('PATCH', '/auth/password', { body: { currentPassword: PASSWORD, newPassword: PASSWORD } });
    assert.equal(same.body.error.code, 'PASSWORD_UNCHANGED');
    const changed = await c.call('PATCH', '/auth/password', { body: { currentPassword: PASSWORD, newPassword: 'a brand new password' } });
    assert.equal(changed.status, 204);
    assert.equal((await c.get('/auth/me')).status, 200);
    assert.equal((await other.get('/auth/me')).status, 401);
  });
});
