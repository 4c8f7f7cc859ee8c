import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Client, PASSWORD, register, startHarness, type Harness } from '../testing/harness.ts';
import { totpAt, totpStep, matchTotp } from './totp.ts';

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(() => h.stop());

const codeNow = (secret: string, offsetSteps = 0) => totpAt(secret, totpStep(h.clock.now()) + offsetSteps);

async function enableTwoFactor(email: string) {
  const c = new Client(h.standIn.url);
  await register(c, email);
  const setup = await c.post('/auth/2fa/setup', {});
  assert.equal(setup.status, 200);
  const { secret, otpauthUri } = setup.body.data;
  assert.match(otpauthUri, /^otpauth:\/\/totp\/Brannoway:/);
  assert.equal((await c.get('/auth/2fa/status')).body.data.setupPending, true);
  const wrong = await c.post('/auth/2fa/confirm', { code: '000000' === codeNow(secret) ? '111111' : '000000' });
  assert.equal(wrong.body.error.code, 'TWO_FACTOR_CODE_INVALID');
  const confirm = await c.post('/auth/2fa/confirm', { code: codeNow(secret) });
  assert.equal(confirm.status, 200);
  const codes: string[] = confirm.body.data.recoveryCodes;
  assert.equal(codes.length, 10);
  assert.equal(new Set(codes).size, 10);
  h.clock.advance(30_000); // the confirmation code's step is used up
  return { c, secret, codes };
}

async function challenge(client: Client, email: string): Promise<string> {
  const reply = await client.post('/auth/login', { email, password: PASSWORD, client: 'WEB', returnTo: '/invitations/abc' });
  assert.equal(reply.status, 200);
  assert.equal(reply.body.data.requiresTwoFactor, true);
  assert.equal(reply.body.data.accessToken, undefined, 'no session before the second factor');
  assert.equal(client.cookies.has('tm_refresh_token'), false);
  return reply.body.data.challengeToken;
}

describe('TOTP', () => {
  test('matches the published SHA-1 test vector', () => {
    // RFC 6238: key "12345678901234567890", T = 59 s gives 94287082 (eight digits).
    const secret = 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ';
    assert.equal(totpAt(secret, 1), '287082');
    assert.equal(matchTotp(secret, '287082', 59_000, null), 1);
    assert.equal(matchTotp(secret, '287082', 59_000, 1), null, 'a used step is refused');
    assert.equal(matchTotp(secret, '287082', 59_000 + 90_000, null), null, 'too far from the clock');
  });
});

describe('two-factor sign-in', () => {
  test('a code completes the sign-in once; a replayed code is refused', async () => {
    const { secret } = await enableTwoFactor('tess@example.com');
    const anon = new Client(h.standIn.url);
    const token = await challenge(anon, 'tess@example.com');
    const code = codeNow(secret);
    const ok = await anon.post('/auth/2fa/verify', { challengeToken: token, code, trustDevice: false });
    assert.equal(ok.status, 200);
    assert.equal(ok.body.data.user.email, 'tess@example.com');
    assert.equal(ok.body.data.returnTo, '/invitations/abc');
    assert.ok(anon.cookies.has('tm_refresh_token'));
    assert.equal(anon.cookies.has('tm_2fa_trusted_device'), false);

    const second = new Client(h.standIn.url);
    const token2 = await challenge(second, 'tess@example.com');
    const replay = await second.post('/auth/2fa/verify', { challengeToken: token2, code });
    assert.equal(replay.body.error.code, 'TWO_FACTOR_CODE_INVALID');
    const used = await anon.post('/auth/2fa/verify', { challengeToken: token, code: codeNow(secret, 1) });
    assert.equal(used.body.error.code, 'TWO_FACTOR_CHALLENGE_EXPIRED', 'a challenge serves one sign-in');
  });

  test('a recovery code works once, in any letter case and grouping', async () => {
    const { c, codes } = await enableTwoFactor('uma@example.com');
    const anon = new Client(h.standIn.url);
    const token = await challenge(anon, 'uma@example.com');
    const typed = codes[3].toLowerCase().replace('-', ' ');
    assert.equal((await anon.post('/auth/2fa/verify', { challengeToken: token, code: typed })).status, 200);
    const again = new Client(h.standIn.url);
    const token2 = await challenge(again, 'uma@example.com');
    assert.equal((await again.post('/auth/2fa/verify', { challengeToken: token2, code: codes[3] })).body.error.code, 'TWO_FACTOR_CODE_INVALID');
    assert.equal((await c.get('/auth/2fa/status')).body.data.recoveryCodesRemaining, 9);
  });

  test('five wrong codes end the challenge', async () => {
    const { secret } = await enableTwoFactor('vic@example.com');
    const anon = new Client(h.standIn.url);
    const token = await challenge(anon, 'vic@example.com');
    for (let i = 0; i < 5; i += 1) {
      const reply = await anon.post('/auth/2fa/verify', { challengeToken: token, code: 'WRONG-CODE' });
      assert.equal(reply.body.error.code, 'TWO_FACTOR_CODE_INVALID');
    }
    const late = await anon.post('/auth/2fa/verify', { challengeToken: token, code: codeNow(secret) });
    assert.equal(late.body.error.code, 'TWO_FACTOR_CHALLENGE_EXPIRED');
  });

  test('a trusted device skips the second step for 30 days; disabling forgets it', async () => {
    const { c, secret } = await enableTwoFactor('walt@example.com');
    const browser = new Client(h.standIn.url);
    const token = await challenge(browser, 'walt@example.com');
    assert.equal((await browser.post('/auth/2fa/verify', { challengeToken: token, code: codeNow(secret), trustDevice: true })).status, 200);
    assert.ok(browser.cookies.has('tm_2fa_trusted_device'));
    const direct = await browser.post('/auth/login', { email: 'walt@example.com', password: PASSWORD });
    assert.ok(direct.body.data.accessToken, 'no challenge on the trusted device');

    h.clock.advance(30_000);
    assert.equal((await c.post('/auth/2fa/disable', { code: '123' })).body.error.code, 'TWO_FACTOR_CODE_INVALID');
    assert.equal((await c.post('/auth/2fa/disable', { code: codeNow(secret) })).status, 204);
    assert.deepEqual((await c.get('/auth/2fa/status')).body.data, { enabled: false, setupPending: false, recoveryCodesRemaining: 0 });
  });
});
