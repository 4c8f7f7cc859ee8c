// The stand-in identity provider signs anyone in as any address, so it
// answers only when a test run turns it on.

import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { Client, startHarness } from '../testing/harness.ts';

test('without the test flag the stand-in identity provider is off', async () => {
  // With a web interface to serve, whose page fallback must not answer the provider's pages either.
  const dist = mkdtempSync(join(tmpdir(), 'stand-in-dist-'));
  writeFileSync(join(dist, 'index.html'), '<!doctype html><div id="root"></div>');
  const plain = await startHarness({ testIdentityProvider: false, webDistDir: dist });
  try {
    const c = new Client(plain.standIn.url);
    assert.deepEqual((await c.get('/auth/oauth/providers')).body.data, { google: false, microsoft: false, apple: false });
    const start = await c.post('/auth/oauth/google/start', { returnTo: '/app', client: 'WEB' });
    assert.deepEqual([start.status, start.body.error.code], [400, 'OAUTH_PROVIDER_NOT_CONFIGURED']);
    const page = await c.raw('GET', '/__idp/google/authorize?client_id=brannoway-stand-in');
    assert.equal(page.status, 404);
  } finally {
    await plain.stop();
    rmSync(dist, { recursive: true, force: true });
  }
});

