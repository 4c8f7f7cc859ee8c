// How much of a request body the stand-in reads before it knows the request
// is acceptable: nothing for a call it refuses by its headers, and no more
// than a path needs.

import assert from 'node:assert/strict';
import { request } from 'node:http';
import { after, before, describe, test } from 'node:test';
import { Client, confirmEmail, register, startHarness, type Harness } from '../testing/harness.ts';

const C = 'iCloud.com.example.app';
let h: Harness;
let owner: Client;
let cloudId: string;
const logged: string[] = [];

before(async () => {
  h = await startHarness({ testCloudStore: true, log: (line) => void logged.push(line) });
  owner = new Client(h.standIn.url);
  await register(owner, 'limits@example.com');
  await confirmEmail(h, 'limits@example.com');
  cloudId = (await owner.post('/workspaces', { name: 'Home', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id;
  await fetch(`${h.standIn.url}/__cloud/test/accounts`, {
    method: 'POST',
    headers: { 'X-Cloud-Container': C },
    body: JSON.stringify({ recordName: '_x', email: 'x@example.com', token: 'tx' }),
  });
});
after(() => h.stop());

/**
 * Announces a body of `declared` bytes but sends only its first kilobyte and
 * waits for the answer: only a server that answers without reading the body
 * answers at all.
 */
function announce(path: string, declared: number, headers: Record<string, string>): Promise<{ status: number; body: string }> {
  const url = new URL(path, h.standIn.url);
  return new Promise((resolve, reject) => {
    const req = request(
      { host: url.hostname, port: url.port, path: url.pathname, method: 'POST', agent: false, headers: { ...headers, 'Content-Length': String(declared) } },
      (res) => {
        let text = '';
        res.on('data', (chunk) => (text += chunk));
        res.on('end', () => {
          req.destroy();
          resolve({ status: res.statusCode ?? 0, body: text });
        });
      },
    );
    req.on('error', reject);
    req.write(Buffer.alloc(1024, 0x20));
  });
}

const MiB = 1024 * 1024;

describe('request bodies', () => {
  test('a cloud call refused by its container, token or announced size answers with its body unread', async () => {
    const cases: Array<[kind: string, headers: Record<string, string>, declared: number, status: number, code: number]> = [
      ['user', { 'X-Cloud-Container': C }, 100 * MiB, 400, 9],
      ['records/modify', { 'X-Cloud-Container': C, Authorization: 'Bearer unknown' }, 100 * MiB, 400, 9],
      ['user', { 'X-Cloud-Container': 'bad container!', Authorization: 'Bearer tx' }, 100 * MiB, 400, 1],
      ['user', { 'X-Cloud-Container': C, Authorization: 'Bearer tx' }, 2 * MiB, 413, 27],
      ['records/modify', { 'X-Cloud-Container': C, Authorization: 'Bearer tx' }, 200 * MiB, 413, 27],
    ];
    for (const [kind, headers, declared, status, code] of cases) {
      const reply = await announce(`/__cloud/${kind}`, declared, headers);
      assert.deepEqual([reply.status, JSON.parse(reply.body).code], [status, code], `${kind} ${JSON.stringify(headers)}`);
    }
  });

  test('the honest cloud calls still get through: status without an account, a large save with one', async () => {
    const post = (kind: string, body: Buffer | string, token?: string) =>
      fetch(`${h.standIn.url}/__cloud/${kind}`, { method: 'POST', headers: { 'X-Cloud-Container': C, ...(token ? { Authorization: `Bearer ${token}` } : {}) }, body });
    assert.deepEqual(await (await post('status', '{}')).json(), { status: 'noAccount' });
    const large = await post('records/modify', Buffer.concat([Buffer.from('{"records":[]}\n'), Buffer.alloc(2 * MiB)]), 'tx');
    assert.notEqual(large.status, 413);
  });

  test('workspace data paths take a large body only where the page sends a document or a file', async () => {
    const big = { name: 'x'.repeat(2 * MiB) };
    const cases: Array<[method: string, path: string, tooLarge: boolean]> = [
      ['POST', '/portfolios', true],
      ['PUT', '/fire-plan', true],
      ['POST', '/transactions/import', false],
      ['POST', `/workspaces/${cloudId}/enable-cloud-sync`, false],
    ];
    for (const [method, path, tooLarge] of cases) {
      const reply = await owner.call(method, path, { headers: { 'X-Workspace-Id': cloudId }, body: big });
      assert.equal(reply.status === 413, tooLarge, `${method} ${path}: ${reply.status}`);
    }
  });

  test('a body nested too deeply is refused as invalid JSON wherever bodies are parsed; a deep honest one is kept', async () => {
    const nested = (depth: number) => `${'['.repeat(depth)}${']'.repeat(depth)}`;
    const send = (method: string, path: string, text: string) =>
      fetch(`${h.standIn.url}/api/v1${path}`, {
        method,
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${owner.token}`, 'X-Workspace-Id': cloudId },
        body: text,
      }).then(async (r) => ({ status: r.status, body: (await r.json()) as any }));
    const cases: Array<[method: string, path: string]> = [
      ['PUT', `/auth/me/dashboard-layouts/${cloudId}`],
      ['POST', '/portfolios'],
      ['PUT', '/fire-plan'],
    ];
    for (const [method, path] of cases) {
      const reply = await send(method, path, `{"layout":${nested(5000)}}`);
      assert.deepEqual([reply.status, reply.body.error.code, reply.body.error.message], [400, 'INVALID_JSON', 'The request body is nested too deeply.'], path);
    }
    // Brackets inside strings are text, not nesting.
    const layout = { deep: JSON.parse(nested(120)), note: '['.repeat(500) };
    const kept = await send('PUT', `/auth/me/dashboard-layouts/${cloudId}`, JSON.stringify({ layout }));
    assert.equal(kept.status, 200);
    assert.deepEqual((await owner.get(`/auth/me/dashboard-layouts/${cloudId}`)).body.data.layout, layout);
  });

  test('a body cut off by the client is logged in one line, without a stack', async () => {
    const before = logged.length;
    const url = new URL('/api/v1/portfolios', h.standIn.url);
    await new Promise<void>((resolve) => {
      const req = request({
        host: url.hostname,
        port: url.port,
        path: url.pathname,
        method: 'POST',
        agent: false,
        headers: { 'Content-Type': 'application/json', 'Content-Length': '1000', Authorization: `Bearer ${owner.token}`, 'X-Workspace-Id': cloudId },
      });
      req.on('error', () => resolve());
      req.write('{"name":"cut', () => setImmediate(() => req.destroy()));
      req.on('close', () => resolve());
    });
    while (logged.length === before) await new Promise((resolve) => setImmediate(resolve));
    // Whatever else arrives has arrived once the next request is answered.
    await owner.get('/workspaces');
    const lines = logged.slice(before).join('\n').split('\n');
    assert.equal(lines.length, 1, lines.join('\n'));
    assert.doesNotMatch(lines[0], /\n\s+at /);
    assert.match(lines[0], /POST \/portfolios/);
  });
});
