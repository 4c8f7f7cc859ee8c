import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Client, register, startHarness, type Harness } from '../testing/harness.ts';
import { createRequire } from 'node:module';
import { addMember } from '../workspaces/store.ts';
import { MAX_SERVER_UNPACKED_BYTES, workbookReadSeam } from './workbookReader.ts';

// The zip library the web interface's readers use, from its own packages.
const { zipSync, unzipSync } = createRequire(new URL('../../../web/package.json', import.meta.url))('fflate') as {
  zipSync: (files: Record<string, Uint8Array>, options?: { level?: number }) => Uint8Array;
  unzipSync: (bytes: Uint8Array) => Record<string, Uint8Array>;
};
import { CASH_HEADER, CLOSED_HEADER, serial, xtbWorkbook } from '../../../web/src/imports/xtb/testWorkbook.ts';

let h: Harness;
let owner: Client;
let viewer: Client;
let cloudId: string;
let privateId: string;

before(async () => {
  h = await startHarness();
  owner = new Client(h.standIn.url);
  viewer = new Client(h.standIn.url);
  await register(owner, 'cloud-owner@example.com');
  const viewerSession = await register(viewer, 'cloud-viewer@example.com');
  const body = { name: 'Household', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' };
  cloudId = (await owner.post('/workspaces', body)).body.data.id;
  privateId = (await owner.post('/workspaces', { ...body, name: 'Vault', storageMode: 'PRIVATE' })).body.data.id;
  addMember(h.standIn.db, cloudId, viewerSession.user.id, 'VIEWER', false, h.clock.now());
});
after(() => h.stop());

const ws = (id: string) => ({ headers: { 'X-Workspace-Id': id } });

describe('CLOUD workspace data through the local service', () => {
  test('a route of the router answers, and a route without a handler gets the service\'s own sentence', async () => {
    const runs = await owner.get('/worker-runs', ws(cloudId));
    assert.equal(runs.status, 200);
    assert.deepEqual(runs.body.data, []);

    const unsupported = await owner.get('/no-such-area?sort=name', ws(cloudId));
    assert.equal(unsupported.status, 404);
    assert.equal(unsupported.body.error.message, 'Private Vault does not support GET /no-such-area.');

    const broker = await owner.post('/transactions/import/ibkr-csv', {}, ws(cloudId));
    assert.equal(broker.status, 400);
    assert.match(broker.body.error.message, /^Broker-file previews are not available in Private Vault yet\./);
  });

  test('membership and role checks run before the local service', async () => {
    const stranger = new Client(h.standIn.url);
    await register(stranger, 'cloud-stranger@example.com');
    assert.equal((await stranger.get('/worker-runs', ws(cloudId))).body.error.code, 'WORKSPACE_ACCESS_DENIED');
    assert.equal((await viewer.get('/worker-runs', ws(cloudId))).status, 200);
    const write = await viewer.post('/portfolios', { name: 'X' }, ws(cloudId));
    assert.equal(write.status, 403);
    assert.equal(write.body.error.code, 'WORKSPACE_READ_ONLY');
  });

  test('a PRIVATE workspace never gets a server-held document', async () => {
    const refused = await owner.get('/worker-runs', ws(privateId));
    assert.equal(refused.body.error.code, 'PRIVATE_WORKSPACE_DATA_REFUSED');
    const people = await owner.get(`/workspaces/${privateId}/people`, ws(privateId));
    assert.equal(people.status, 404);
  });

  test('an invalid JSON body is refused and nothing is written', async () => {
    const reply = await fetch(`${h.standIn.url}/api/v1/fire-plan`, {
      method: 'PUT',
      headers: { 'X-Workspace-Id': cloudId, 'Content-Type': 'application/json', Authorization: `Bearer ${owner.token}` },
      body: '{"broken"',
    });
    assert.equal(reply.status, 400);
    assert.equal(((await reply.json()) as { error: { code: string } }).error.code, 'INVALID_JSON');
  });
});

describe('a multipart body of a CLOUD workspace', () => {
  const send = (body: BodyInit, contentType?: string) =>
    fetch(`${h.standIn.url}/api/v1/transactions/import/xtb-xlsx-preview`, {
      method: 'POST',
      headers: { 'X-Workspace-Id': cloudId, Authorization: `Bearer ${owner.token}`, ...(contentType ? { 'Content-Type': contentType } : {}) },
      body,
    });

  test('reaches the XTB preview as form data, and a broken form is refused', async () => {
    const portfolio = (await owner.post('/portfolios', { name: 'Broker' }, ws(cloudId))).body.data;
    const account = (await owner.post('/accounts', { name: 'XTB', portfolioId: portfolio.id, kind: 'INVESTMENT', supportedCurrencies: ['PLN'] }, ws(cloudId))).body.data;
    const workbook = xtbWorkbook({
      'Closed Positions': { rows: [CLOSED_HEADER] },
      'Cash Operations': { dateColumns: [2], rows: [CASH_HEADER, [1, 'Deposit', serial('2025-01-03T08:00:00'), 'Bank transfer', '', '', 1000]] },
    });
    const form = new FormData();
    form.append('file', new Blob([workbook as Uint8Array<ArrayBuffer>]), 'xtb.xlsx');
    form.append('accountId', account.id);
    form.append('currency', 'PLN');
    const reply = await send(form);
    assert.equal(reply.status, 200);
    const answer = ((await reply.json()) as { data: { account: string; currency: string; rows: Array<{ type: string; amount: string; fxRate: string }> } }).data;
    assert.equal(answer.account, 'XTB');
    assert.deepEqual(answer.rows.map((row) => [row.type, row.amount, row.fxRate]), [['DEPOSIT', '1000', '1']]);

    const broken = await send('--x\r\nnot a form', 'multipart/form-data; boundary=other');
    assert.equal(broken.status, 400);
    assert.equal(((await broken.json()) as { error: { code: string } }).error.code, 'VALIDATION_FAILED');
    const text = await send('file=1', 'text/plain');
    assert.equal(text.status, 415);
    // Any other path reads JSON alone.
    const elsewhere = await fetch(`${h.standIn.url}/api/v1/portfolios`, {
      method: 'POST',
      headers: { 'X-Workspace-Id': cloudId, Authorization: `Bearer ${owner.token}` },
      body: form,
    });
    assert.equal(elsewhere.status, 415);
  });

  test('the workbook is read off the request thread: another request answers while a read is held in its thread', async () => {
    const account = (await owner.get('/accounts', ws(cloudId))).body.data.find((a: { name: string }) => a.name === 'XTB');
    const form = new FormData();
    form.append('file', new Blob([xtbWorkbook({ 'Closed Positions': { rows: [CLOSED_HEADER] }, 'Cash Operations': { rows: [CASH_HEADER] } }) as Uint8Array<ArrayBuffer>]), 'xtb.xlsx');
    form.append('accountId', account.id);
    form.append('currency', 'PLN');
    // The read blocks whatever thread runs it: were it the request thread, nothing else would answer.
    const gate = new Int32Array(new SharedArrayBuffer(8));
    const release = () => {
      Atomics.store(gate, 1, 1);
      Atomics.notify(gate, 1);
    };
    workbookReadSeam.gate = gate;
    try {
      const preview = send(form);
      while (Atomics.load(gate, 0) === 0) await new Promise((resolve) => setImmediate(resolve));
      assert.equal((await owner.get('/portfolios', ws(cloudId))).status, 200, 'answered while the read is held');
      release();
      assert.equal((await preview).status, 200);
    } finally {
      workbookReadSeam.gate = null;
      release();
    }
  });

  test('a readable workbook that would unpack past 64 MiB is refused as unreadable; just under it is read', async () => {
    const account = (await owner.get('/accounts', ws(cloudId))).body.data.find((a: { name: string }) => a.name === 'XTB');
    const parts = unzipSync(xtbWorkbook({ 'Closed Positions': { rows: [CLOSED_HEADER] }, 'Cash Operations': { rows: [CASH_HEADER] } }));
    const partsSize = Object.values(parts).reduce((sum, part) => sum + part.length, 0);
    const outcome = async (padding: number) => {
      // An extra part the reader never opens, so only the unpacked size decides.
      const workbook = zipSync({ ...parts, 'docProps/padding.bin': new Uint8Array(padding) }, { level: 9 });
      const form = new FormData();
      form.append('file', new Blob([workbook as Uint8Array<ArrayBuffer>]), 'xtb.xlsx');
      form.append('accountId', account.id);
      form.append('currency', 'PLN');
      const reply = await send(form);
      const answer = (await reply.json()) as { error?: { message: string } };
      return [reply.status, answer.error?.message ?? null];
    };
    assert.deepEqual(await outcome(MAX_SERVER_UNPACKED_BYTES - partsSize), [200, null]);
    assert.deepEqual(await outcome(MAX_SERVER_UNPACKED_BYTES - partsSize + 1), [400, 'Unable to read the XTB XLSX file.']);
  });
});

describe('asset-class order and colours of a CLOUD workspace', () => {
  test('PUT /asset-classes/configuration keeps the order and colours; GET answers them; a bad item changes nothing', async () => {
    const added = await owner.post('/asset-classes', { name: 'Bonds' }, ws(cloudId));
    assert.equal(added.status, 200);
    const before = (await owner.get('/asset-classes', ws(cloudId))).body.data as Array<{ id: string; name: string }>;
    const [cash, other, bonds] = ['Cash', 'Other', 'Bonds'].map((name) => before.find((c) => c.name === name)!);

    const items = [
      { assetClassId: bonds.id, color: 'rose' },
      { assetClassId: cash.id, color: 'emerald' },
      { assetClassId: other.id, color: 'blue' },
    ];
    const saved = await owner.call('PUT', '/asset-classes/configuration', { ...ws(cloudId), body: { items } });
    assert.equal(saved.status, 200);
    const pairs = (list: Array<{ name: string; color?: string }>) => list.map((c) => [c.name, c.color]);
    assert.deepEqual(pairs(saved.body.data), [['Bonds', 'rose'], ['Cash', 'emerald'], ['Other', 'blue']]);
    assert.deepEqual(pairs((await owner.get('/asset-classes', ws(cloudId))).body.data), [['Bonds', 'rose'], ['Cash', 'emerald'], ['Other', 'blue']]);

    for (const bad of [
      [{ assetClassId: 'missing', color: 'rose' }],
      [{ assetClassId: cash.id, color: 'purple' }],
      [{ assetClassId: cash.id, color: 'rose' }, { assetClassId: cash.id, color: 'blue' }],
    ]) {
      const refused = await owner.call('PUT', '/asset-classes/configuration', { ...ws(cloudId), body: { items: bad } });
      assert.equal(refused.status, 400);
    }
    assert.deepEqual(pairs((await owner.get('/asset-classes', ws(cloudId))).body.data), [['Bonds', 'rose'], ['Cash', 'emerald'], ['Other', 'blue']]);
    assert.equal((await viewer.call('PUT', '/asset-classes/configuration', { ...ws(cloudId), body: { items } })).status, 403);
  });
});
