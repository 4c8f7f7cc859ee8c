import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import type { PrivateVaultStore } from '../../../web/src/vault/node/index.ts';
import { convertWorkspaceBackup } from '../../../web/src/vault/transfer.ts';
import { Client, register, startHarness, type Harness } from '../testing/harness.ts';
import { layOver, workspaceDocuments } from '../testing/roads.ts';
import { addMember } from './store.ts';

type Rec = Record<string, any>;

let h: Harness;
let owner: Client;
let admin: Client;
let cloudId: string;
let privateId: string;
let store: PrivateVaultStore;

const T0 = '2026-10-01T09:00:00.000Z';
const trade = (id: string, type: string, day: string, extra: Rec = {}) => ({
  id,
  accountId: 'acc-1',
  type,
  occurredAt: `${day}T12:00:00.000Z`,
  currency: 'PLN',
  fxRateToBase: '1',
  tradeFxRate: '1',
  exchangeCode: 'WSE',
  ticker: 'PKO',
  instrumentCurrency: 'PLN',
  instrumentName: 'PKO BP',
  assetClass: 'Akcje',
  quantity: '10',
  unitPrice: '50',
  commission: '1',
  comment: null,
  createdAt: T0,
  ...extra,
});
const LEDGER: Rec = {
  portfolios: [{ id: 'pf-1', name: 'Main', createdAt: T0 }],
  people: [{ id: 'pe-1', name: 'Ala', birthMonth: '1985-04', hasEarlyRetirementRights: false, createdAt: T0, updatedAt: T0 }],
  accounts: [{ id: 'acc-1', name: 'Broker', portfolioId: 'pf-1', ownerPersonId: 'pe-1', ownerName: null, liquidity: 'HIGH', includeInFire: true, kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], createdAt: T0 }],
  transactions: [
    { id: 'dep', accountId: 'acc-1', type: 'DEPOSIT', occurredAt: '2026-02-01T08:00:00.000Z', currency: 'PLN', amount: '5000', createdAt: T0 },
    trade('buy', 'BUY', '2026-02-02'),
    trade('sell', 'SELL', '2026-03-02', { quantity: '4', saleAllocations: [{ purchaseTransactionId: 'buy', quantity: '4' }] }),
    trade('etf', 'BUY', '2026-03-05', { exchangeCode: 'XETRA', ticker: 'VWCE', instrumentCurrency: 'EUR', instrumentName: 'All-World', assetClass: 'ETF' }),
  ],
  currentQuotes: { 'WSE:PKO:PLN': { price: '52' } },
  allocationPlan: { targets: [{ id: 'tg-1', dimension: 'INSTRUMENT', instrumentIds: ['XETRA:VWCE:EUR'], targetPercent: '100' }], structure: { groups: [] }, version: 2, updatedAt: T0 },
};

before(async () => {
  h = await startHarness();
  owner = new Client(h.standIn.url);
  admin = new Client(h.standIn.url);
  await register(owner, 'backup-owner@example.com');
  const adminSession = await register(admin, 'backup-admin@example.com');
  const body = { name: 'Dom Żak', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' };
  cloudId = (await owner.post('/workspaces', body)).body.data.id;
  privateId = (await owner.post('/workspaces', { ...body, name: 'Vault', storageMode: 'PRIVATE' })).body.data.id;
  addMember(h.standIn.db, cloudId, adminSession.user.id, 'ADMIN', true, h.clock.now());
  // The workspace's document comes into being with its first data request; then the ledger is put in.
  assert.equal((await owner.get('/portfolios', { headers: { 'X-Workspace-Id': cloudId } })).status, 200);
  store = workspaceDocuments(h);
  await layOver(store, cloudId, LEDGER);
});
after(() => h.stop());

async function upload(client: Client, contents: string, field = 'file') {
  const form = new FormData();
  form.set(field, new Blob([contents], { type: 'application/vnd.tallowmere.workspace-backup' }), 'backup.tallowbk');
  const response = await fetch(`${h.standIn.url}/api/v1/workspace-backups/import`, { method: 'POST', body: form, headers: { Authorization: `Bearer ${client.token}` } });
  return { status: response.status, body: (await response.json()) as Rec };
}

const workspaceCount = () => (h.standIn.db.prepare('SELECT COUNT(*) AS n FROM workspaces_workspace').get() as { n: number }).n;

describe('workspace backups', () => {
  test('the JSON backup keeps instruments and lot allocations apart and converts back to the same ledger', async () => {
    const reply = await owner.get(`/workspace-backups/${cloudId}/json`);
    assert.equal(reply.status, 200);
    const backup = reply.body.data;
    assert.equal(backup.formatVersion, 1);
    assert.deepEqual(
      backup.instruments.map((i: Rec) => [i.exchangeCode, i.ticker, i.currency, i.name, i.assetClass]),
      [['WSE', 'PKO', 'PLN', 'PKO BP', 'Akcje'], ['XETRA', 'VWCE', 'EUR', 'All-World', 'ETF']],
    );
    const pko = backup.instruments[0].id;
    assert.equal(backup.transactions[1].instrumentId, pko);
    assert.equal(backup.transactions[1].ticker, undefined);
    assert.equal(backup.transactions[0].instrumentId, undefined);
    assert.deepEqual(backup.lotAllocations, [{ saleTransactionId: 'sell', purchaseTransactionId: 'buy', quantity: '4' }]);
    assert.deepEqual(backup.allocationPlan.configuration.targets, LEDGER.allocationPlan.targets);
    assert.equal(backup.workspace.id, cloudId);
    assert.equal(backup.workspace.cashAssetClass, 'Cash');

    const document = convertWorkspaceBackup(backup, h.clock.now());
    const withoutIds = document.transactions.map(({ instrumentId: _key, ...rest }: Rec) => rest);
    assert.deepEqual(withoutIds, LEDGER.transactions);
    assert.deepEqual(document.accounts, (await store.readVault(cloudId)).accounts);
    assert.deepEqual(document.allocationPlan.targets, LEDGER.allocationPlan.targets);
    assert.deepEqual(document.currentQuotes, LEDGER.currentQuotes);
    assert.equal(document.history.invalidatedFrom, '2026-02-01');
  });

  test('the backup file downloads with its name and type, and restores into a new workspace of the caller', async () => {
    const response = await owner.raw('GET', `/api/v1/workspace-backups/${cloudId}`);
    assert.equal(response.status, 200);
    assert.equal(response.headers.get('content-type'), 'application/vnd.tallowmere.workspace-backup');
    assert.equal(response.headers.get('content-disposition'), 'attachment; filename="tallowmere-Dom-Zak-2026-12-01.tallowbk"');
    const file = await response.text();
    assert.equal(JSON.parse(file).format, 'tallowmere-workspace-backup');

    const restored = await upload(owner, file);
    assert.equal(restored.status, 201, JSON.stringify(restored.body));
    const workspace = restored.body.data;
    assert.notEqual(workspace.id, cloudId);
    assert.deepEqual([workspace.name, workspace.baseCurrency, workspace.timezone, workspace.storageMode, workspace.role], ['Dom Żak', 'PLN', 'Europe/Warsaw', 'CLOUD', 'OWNER']);
    assert.ok((await owner.get('/workspaces')).body.data.some((w: Rec) => w.id === workspace.id));

    const stored = await store.readVault(workspace.id);
    assert.equal(stored.workspace.id, workspace.id);
    assert.deepEqual(stored.transactions.map((t: Rec) => [t.id, t.ticker ?? null, t.saleAllocations ?? null]), [
      ['dep', null, null],
      ['buy', 'PKO', null],
      ['sell', 'PKO', [{ purchaseTransactionId: 'buy', quantity: '4' }]],
      ['etf', 'VWCE', null],
    ]);
    assert.deepEqual(stored.history, { state: 'PENDING', invalidatedFrom: '2026-02-01', scheduledFor: '2026-12-01T10:00:00.000Z', startedAt: null });
    // The restored workspace answers its data paths.
    const accounts = await owner.get('/accounts', { headers: { 'X-Workspace-Id': workspace.id } });
    assert.equal(accounts.status, 200);
    assert.deepEqual(accounts.body.data.map((a: Rec) => a.id), ['acc-1']);
  });

  test('only the owner of a CLOUD workspace gets its backup', async () => {
    for (const path of [`/workspace-backups/${cloudId}`, `/workspace-backups/${cloudId}/json`]) {
      const denied = await admin.get(path);
      assert.equal(denied.status, 403);
      assert.equal(denied.body.error.code, 'WORKSPACE_PERMISSION_DENIED');
    }
    const stranger = new Client(h.standIn.url);
    await register(stranger, 'backup-stranger@example.com');
    assert.equal((await stranger.get(`/workspace-backups/${cloudId}/json`)).body.error.code, 'WORKSPACE_ACCESS_DENIED');
    const vault = await owner.get(`/workspace-backups/${privateId}/json`);
    assert.equal(vault.status, 409);
    assert.equal(vault.body.error.code, 'WORKSPACE_BACKUP_PRIVATE');
    assert.equal((await owner.get(`/workspace-backups/${cloudId}/json`, { token: null })).status, 401);
  });

  test('a file that is not a backup is refused and registers nothing', async () => {
    const good = JSON.parse(await (await owner.raw('GET', `/api/v1/workspace-backups/${cloudId}`)).text());
    const before = workspaceCount();
    const unknownInstrument = structuredClone(good);
    unknownInstrument.transactions[1].instrumentId = 'no-such-instrument';
    const badCurrency = structuredClone(good);
    badCurrency.workspace.baseCurrency = 'zloty';
    for (const contents of ['not json', '{}', JSON.stringify({ ...good, format: 'something-else' }), JSON.stringify(unknownInstrument), JSON.stringify(badCurrency)]) {
      const reply = await upload(owner, contents);
      assert.equal(reply.status, 400, contents.slice(0, 40));
      assert.equal(reply.body.error.code, 'INVALID_WORKSPACE_BACKUP');
    }
    const wrongField = await upload(owner, JSON.stringify(good), 'backup');
    assert.equal(wrongField.status, 400);
    assert.equal(wrongField.body.error.code, 'VALIDATION_FAILED');
    assert.equal(workspaceCount(), before);
  });
});
