// The stand-in identity provider signs anyone in as any address, so it
// answers only when a test run turns it on.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Client, startHarness } from '../testing/harness.ts';

test('without the test flag the stand-in identity provider is off', async () => {
  const plain = await startHarness({ testIdentityProvider: false });
  try {
    const c = new Client(plain.standIn.url);
    assert.deepEqual((await c.get('/auth/oauth/providers')).body.data, { google: false, microsoft: false, apple: false });
    const start = await c.post('/auth/oauth/google/start', { returnTo: '/app', client: 'WEB' });
    assert.deepEqual([start.status, start.body.error.code], [400, 'OAUTH_PROVIDER_NOT_CONFIGURED']);
    const page = await c.raw('GET', '/__idp/google/authorize?client_id=brannoway-stand-in');
    assert.equal(page.status, 404);
  } finally {
    await plain.stop();
  }
});

