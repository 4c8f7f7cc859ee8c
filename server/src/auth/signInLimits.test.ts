// Password sign-in under load: wrong passwords lock an address for a while,
// and one client's hashes in flight are capped so others are not kept waiting.

import assert from 'node:assert/strict';
import { request } from 'node:http';
import { after, before, describe, test } from 'node:test';
import { Client, PASSWORD, register, startHarness, type Harness } from '../testing/harness.ts';
import { SIGN_IN_FAILURE_WINDOW_MS, passwordCheckSeam } from './signInLimits.ts';

let h: Harness;
before(async () => {
  h = await startHarness();
  for (const email of ['ada@example.com', 'ben@example.com', 'cid@example.com']) await register(new Client(h.standIn.url), email);
});
after(() => h.stop());

/** A sign-in sent from the given loopback address. */
function signIn(email: string, password: string, from = '127.0.0.1'): Promise<{ status: number; code: string | null }> {
  const url = new URL('/api/v1/auth/login', h.standIn.url);
  const body = JSON.stringify({ email, password });
  return new Promise((resolve, reject) => {
    const req = request(
      { host: url.hostname, port: url.port, path: url.pathname, method: 'POST', localAddress: from, agent: false, headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) } },
      (res) => {
        let text = '';
        res.on('data', (chunk) => (text += chunk));
        res.on('end', () => resolve({ status: res.statusCode ?? 0, code: text ? (JSON.parse(text).error?.code ?? null) : null }));
      },
    );
    req.on('error', reject);
    req.end(body);
  });
}

describe('password sign-in limits', () => {
  test('five wrong passwords lock the address, known or not, until the window moves on; others sign in meanwhile', async () => {
    for (const email of ['ada@example.com', 'nobody@example.com']) {
      for (let i = 0; i < 5; i += 1) assert.deepEqual(await signIn(email, `wrong ${i}`), { status: 401, code: 'INVALID_CREDENTIALS' }, `${email} ${i}`);
      assert.deepEqual(await signIn(email, 'wrong again'), { status: 429, code: 'AUTH_TOO_MANY_ATTEMPTS' }, email);
    }
    // The right password is refused too while the address is locked.
    assert.deepEqual(await signIn('ada@example.com', PASSWORD), { status: 429, code: 'AUTH_TOO_MANY_ATTEMPTS' });
    assert.equal((await signIn('ben@example.com', PASSWORD)).status, 200);
    h.clock.advance(SIGN_IN_FAILURE_WINDOW_MS);
    assert.equal((await signIn('ada@example.com', PASSWORD)).status, 200);
  });

  test('right passwords are not counted against the address', async () => {
    for (let i = 0; i < 7; i += 1) assert.equal((await signIn('cid@example.com', PASSWORD)).status, 200, String(i));
  });

  test('with one client address holding two hashes, more from it are refused at once and another client signs in', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    let held = 0;
    passwordCheckSeam.hold = async (client) => {
      if (!client.endsWith('127.0.0.1')) return;
      held += 1;
      await gate;
    };
    try {
      const first = [signIn('ben@example.com', 'wrong a'), signIn('cid@example.com', 'wrong b')];
      while (held < 2) await new Promise((resolve) => setImmediate(resolve));
      assert.deepEqual(await signIn('ben@example.com', PASSWORD), { status: 429, code: 'AUTH_TOO_MANY_ATTEMPTS' });
      assert.equal((await signIn('ben@example.com', PASSWORD, '127.0.0.2')).status, 200);
      release();
      assert.deepEqual((await Promise.all(first)).map((r) => r.status), [401, 401]);
      assert.equal((await signIn('ben@example.com', PASSWORD)).status, 200, 'the slots are free again');
    } finally {
      passwordCheckSeam.hold = null;
      release();
    }
  });

  test('a signed-in client holding two hashes cannot queue more behind them by changing the password or deleting the account', async () => {
    const checks: Array<[check: string, send: (c: Client) => Promise<{ status: number; body: any }>, code: string]> = [
      ['changing the password', (c) => c.call('PATCH', '/auth/password', { body: { currentPassword: 'not it', newPassword: 'another long password 1' } }), 'CURRENT_PASSWORD_INCORRECT'],
      ['confirming an account deletion', (c) => c.post('/auth/account-deletion/authorize', { password: 'not it' }), 'INVALID_PASSWORD'],
    ];
    for (const [index, [check, send, code]] of checks.entries()) {
      const c = new Client(h.standIn.url);
      await register(c, `dee${index}@example.com`);
      let release!: () => void;
      const gate = new Promise<void>((resolve) => (release = resolve));
      let held = 0;
      passwordCheckSeam.hold = async (client) => {
        if (!client.endsWith('127.0.0.1')) return;
        held += 1;
        await gate;
      };
      try {
        const first = [signIn('ben@example.com', 'wrong c'), signIn('cid@example.com', 'wrong d')];
        while (held < 2) await new Promise((resolve) => setImmediate(resolve));
        const refused = await send(c);
        assert.deepEqual([refused.status, refused.body.error.code], [429, 'AUTH_TOO_MANY_ATTEMPTS'], check);
        release();
        await Promise.all(first);
        assert.equal((await send(c)).body.error.code, code, `${check}: checked once the slots are free`);
      } finally {
        passwordCheckSeam.hold = null;
        release();
      }
    }
  });
});
