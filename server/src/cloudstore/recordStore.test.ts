import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { startHarness } from '../testing/harness.ts';
import { DEFAULT_OWNER, RecordStore, SHARE_HOSTS, SHARE_RECORD_TYPE } from './recordStore.ts';

const C = 'iCloud.com.example.app';

function codeOf(run: () => unknown): number | undefined {
  try {
    run();
  } catch (error) {
    return (error as { code?: number }).code;
  }
  return undefined;
}

function setUp() {
  const store = new RecordStore();
  store.addAccount('_x', 'x@example.com', 'tx');
  store.addAccount('_y', 'y@example.com', 'ty');
  store.addAccount('_z', 'z@example.com', 'tz');
  const x = store.caller('tx');
  store.saveZone(C, x, 'private', 'Z');
  return { store, x, y: store.caller('ty'), z: store.caller('tz') };
}

const zone = { zoneName: 'Z', ownerName: DEFAULT_OWNER };
const int = (value: number) => ({ type: 'int64', value: String(value) });

test('a save of several records is all or nothing, guarded by each change tag', () => {
  const { store, x } = setUp();
  const [a, b] = store.modify(C, x, 'private', [
    { recordType: 'T', recordName: 'a', zone, fields: { n: int(1) } },
    { recordType: 'T', recordName: 'b', zone, fields: { n: int(1) } },
  ], Buffer.alloc(0));
  // A new object where one is stored, or a stale tag beside a fresh one: nothing is saved.
  assert.equal(codeOf(() => store.modify(C, x, 'private', [{ recordType: 'T', recordName: 'a', zone, fields: {} }], Buffer.alloc(0))), 14);
  store.modify(C, x, 'private', [{ recordType: 'T', recordName: 'a', zone, changeTag: a.changeTag, fields: { n: int(2) } }], Buffer.alloc(0));
  assert.equal(
    codeOf(() => store.modify(C, x, 'private', [
      { recordType: 'T', recordName: 'b', zone, changeTag: b.changeTag, fields: { n: int(3) } },
      { recordType: 'T', recordName: 'a', zone, changeTag: a.changeTag, fields: { n: int(3) } },
    ], Buffer.alloc(0))),
    14,
  );
  assert.deepEqual(store.inspect(C, '_x', 'Z', 'b')?.fields, { n: int(1) });
  assert.equal(store.saveCount(C, '_x', 'Z', 'b'), 1);
  // Fields left out of a save of a stored record stay as they are; an asset comes from the body's tail.
  const fresh = store.fetch(C, x, 'private', 'Z', DEFAULT_OWNER, 'a', null).record;
  store.modify(C, x, 'private', [{ recordType: 'T', recordName: 'a', zone, changeTag: fresh.changeTag, fields: { p: { type: 'asset', offset: 1, size: 3 } } }], Buffer.from('xabcx'));
  const fetched = store.fetch(C, x, 'private', 'Z', DEFAULT_OWNER, 'a', null);
  assert.deepEqual(fetched.record.fields, { n: int(2), p: { type: 'asset', offset: 0, size: 3 } });
  assert.equal(Buffer.concat(fetched.tail).toString(), 'abc');
  // Only the fields asked for, and then no asset.
  assert.deepEqual(store.fetch(C, x, 'private', 'Z', DEFAULT_OWNER, 'a', ['n']).record.fields, { n: int(2) });
  // Missing zones: never made 26, deleted by the user 28; missing records 11.
  assert.equal(codeOf(() => store.fetch(C, x, 'private', 'Other', DEFAULT_OWNER, 'a', null)), 26);
  assert.equal(codeOf(() => store.fetch(C, x, 'private', 'Z', DEFAULT_OWNER, 'nope', null)), 11);
  store.deleteZoneAsUser(C, '_x', 'Z');
  assert.equal(codeOf(() => store.fetch(C, x, 'private', 'Z', DEFAULT_OWNER, 'a', null)), 28);
});

test('a share lets invited accounts in read-only after they accept, until it is deleted', () => {
  const { store, x, y, z } = setUp();
  const [root, share] = store.modify(C, x, 'private', [
    { recordType: 'T', recordName: 'vault', zone, fields: { n: int(1) }, share: { recordName: 'S' } },
    { recordType: SHARE_RECORD_TYPE, recordName: 'S', zone, fields: { title: { type: 'string', value: 't' } }, participants: [{ userRecordName: '_y', permission: 'readOnly' }] },
  ], Buffer.alloc(0));
  const url = String(share.url);
  assert.match(url, /^https:\/\/www\.vault-share\.example\/share\//);
  assert.equal(root.share && (root.share as { recordName: string }).recordName, 'S');

  assert.equal(codeOf(() => store.fetch(C, y, 'shared', 'Z', '_x', 'vault', null)), 26);
  assert.equal(codeOf(() => store.accept(C, z, url)), 10, 'not invited');
  assert.equal(codeOf(() => store.accept('iCloud.other', y, url)), 10, 'another container');
  assert.deepEqual(store.metadata(y, url.replace('www.', '')), {
    containerIdentifier: C,
    share: { zoneName: 'Z', ownerName: '_x', recordName: 'S' },
    rootRecord: { zoneName: 'Z', ownerName: '_x', recordName: 'vault' },
  });
  assert.equal(codeOf(() => store.metadata(y, url.replace('www.vault-share.example', 'www.icloud.com'))), 11, 'a host of its own only');
  store.accept(C, y, url);
  assert.deepEqual(store.allZones(C, y, 'shared'), [{ zoneName: 'Z', ownerName: '_x' }]);
  assert.deepEqual(store.fetch(C, y, 'shared', 'Z', '_x', 'vault', null).record.zone, { zoneName: 'Z', ownerName: '_x' });
  assert.equal(codeOf(() => store.modify(C, y, 'shared', [], Buffer.alloc(0))), 10);

  store.deleteRecord(C, x, 'private', 'Z', DEFAULT_OWNER, 'S');
  assert.equal(codeOf(() => store.fetch(C, y, 'shared', 'Z', '_x', 'vault', null)), 26);
  assert.equal(codeOf(() => store.metadata(y, url)), 11);
  assert.equal(store.inspect(C, '_x', 'Z', 'vault')?.share, undefined);
});

test('share links are issued under the hosts the transport accepts', () => {
  // The transport's list, as its header declares it.
  const header = readFileSync(new URL('../../../apps/native/icloud/include/icloud/cloudkit_vault_store.hpp', import.meta.url), 'utf8');
  const declared = /kShareLinkHosts\[\]\s*=\s*\{([^}]*)\}/.exec(header);
  assert.ok(declared, 'the transport declares its share-link hosts');
  assert.deepEqual([...declared[1].matchAll(/"([^"]*)"/g)].map((m) => m[1]), [...SHARE_HOSTS]);
  for (const host of SHARE_HOSTS) assert.match(host, /(^|\.)[a-z0-9-]+\.example$/, 'under the reserved example domain');
});

test('test switches exist only when started for tests; unknown tokens are signed out', async () => {
  for (const testCloudStore of [false, true]) {
    const harness = await startHarness({ testCloudStore });
    try {
      const post = (path: string, body: unknown, token?: string) =>
        fetch(`${harness.standIn.url}/__cloud/${path}`, {
          method: 'POST',
          headers: { 'X-Cloud-Container': C, ...(token ? { Authorization: `Bearer ${token}` } : {}) },
          body: JSON.stringify(body),
        });
      const made = await post('test/accounts', { recordName: '_x', email: 'x@example.com', token: 'tx' });
      assert.equal(made.status, testCloudStore ? 200 : 404);
      assert.deepEqual(await (await post('status', {}, 'unknown')).json(), { status: 'noAccount' });
      const user = await post('user', {}, 'tx');
      assert.deepEqual(await user.json(), testCloudStore ? { recordName: '_x' } : { code: 9 });
    } finally {
      await harness.stop();
    }
  }
});
