// The cloud sync loop in the desktop program: the program on a session bus
// and key store of its own (its device identity and cloud sign-in), the
// stand-in's record store behind the real transport, and writes made by the
// page through its vault store. A second device (the probe on a bus and key
// store of its own) joins the vault and must receive what the page published.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { moduleText } from '../../../../web/e2e/support/moduleBundle';
import { freshHome, waitFor, type Child } from './support/env';
import { buildDir, startStandIn, standInOrigin, type StandIn } from './support/standIn';
import { startDriven, waitForApp, type Driven } from './support/webdriver';

const user = '0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b';
const workspace = { id: '7c9e6679-7425-40de-944b-e07fc1f90ae7', name: 'Family', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE', role: 'OWNER' };

let scratch: string;
// The stand-in plays the cloud record store and, for the page's compatibility gate, the product site.
let cloud: StandIn;
const cloudUrl = () => standInOrigin();
let keyring: Child;
let app: Driven;

async function cloudTest(name: string, body: unknown): Promise<{ status: number; body: Record<string, unknown> | null }> {
  const reply = await fetch(`${cloudUrl()}/__cloud/test/${name}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  return { status: reply.status, body: reply.status === 200 ? ((await reply.json()) as Record<string, unknown>) : null };
}

beforeAll(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'tallowmere-sync-e2e-'));
  cloud = await startStandIn(['--test-cloud-store']);
  expect((await cloudTest('accounts', { recordName: '_x-record', email: 'x@example.com', token: 'token-x' })).status).toBe(200);

  // The device's session bus and key store, alive as long as `cat` reads.
  const info = join(scratch, 'device');
  const launcher = spawn(join(buildDir, 'tests/tallowmere-sync-device'), [info, '/bin/cat'], { stdio: ['pipe', 'ignore', 'pipe'] });
  keyring = { process: launcher, stdout: () => '', stderr: () => '', exited: new Promise((r) => launcher.on('exit', (c, s) => r(c ?? s ?? -1))), stop: async () => {
    launcher.stdin?.end();
    return keyring.exited;
  } };
  const [bus] = await waitFor('the device bus', () => {
    if (!existsSync(info)) return undefined;
    const lines = readFileSync(info, 'utf8').split('\n');
    return lines.length >= 2 && lines[0] ? lines : undefined;
  });
  execFileSync('secret-tool', ['store', '--label=Cloud account', 'service', 'com.brannoway.icloud-account'], {
    input: JSON.stringify({ address: cloudUrl(), token: 'token-x' }),
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus },
  });

  const home = freshHome();
  home.env.DBUS_SESSION_BUS_ADDRESS = bus;
  app = await startDriven(undefined, home);
  await waitForApp(app.session);
  const loaded = await app.session.page<string[]>(
    `const url = URL.createObjectURL(new Blob([args[0]], { type: 'text/javascript' }));
     window.sync = await import(url);
     URL.revokeObjectURL(url);
     return Object.keys(window.sync);`,
    await moduleText(new URL('./support/syncPage.ts', import.meta.url)),
  );
  if (!('ok' in loaded)) throw new Error(`cannot load the sync module: ${String(loaded.error)}`);
});

afterAll(async () => {
  await app?.close().catch(() => undefined);
  await keyring?.stop();
  await cloud?.stop();
  const keyringDir = existsSync(join(scratch, 'device')) ? readFileSync(join(scratch, 'device'), 'utf8').split('\n')[1] : '';
  if (keyringDir) rmSync(keyringDir, { recursive: true, force: true });
  rmSync(scratch, { recursive: true, force: true });
});

/** The first place where two JSON values differ, or null when they are equal. */
function firstDifference(a: unknown, b: unknown, path = '$'): string | null {
  if (Array.isArray(a) && Array.isArray(b)) {
    if (a.length !== b.length) return `${path}: ${a.length} elements against ${b.length}`;
    for (let i = 0; i < a.length; i++) {
      const found = firstDifference(a[i], b[i], `${path}[${i}]`);
      if (found) return found;
    }
    return null;
  }
  if (a && b && typeof a === 'object' && typeof b === 'object' && !Array.isArray(a) && !Array.isArray(b)) {
    const keys = [...new Set([...Object.keys(a), ...Object.keys(b)])].sort();
    for (const key of keys) {
      const found = firstDifference((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key], `${path}.${key}`);
      if (found) return found;
    }
    return null;
  }
  return Object.is(a, b) ? null : `${path}: ${JSON.stringify(a)} against ${JSON.stringify(b)}`;
}

/** The document apart from what each device sets for itself. */
function content(doc: Record<string, unknown>): Record<string, unknown> {
  const { updatedAt: _updatedAt, syncSnapshotAsOf: _asOf, ...rest } = doc;
  return rest;
}

/**
 * The probe as a second device: a session bus and key store of its own, signed in to the same cloud account.
 * Once started it always ends with the test: `stop(failed)` closes its input, or kills it when the test failed
 * (it may be waiting for an answer), and a device that did not get that far is killed when its setup fails.
 */
async function secondDevice(dir: string) {
  const info = join(dir, 'device');
  mkdirSync(join(dir, 'data'), { recursive: true });
  const child = spawn(join(buildDir, 'tests/tallowmere-sync-device'), [info, join(buildDir, 'app/tallowmere-probe'), '--data-dir', join(dir, 'data')], {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  // A program that cannot be started reports an error and never exits.
  const exited = new Promise((resolve) => {
    child.once('exit', resolve);
    child.once('error', resolve);
  });
  let stopped: Promise<void> | undefined;
  const stop = (failed: boolean) =>
    (stopped ??= (async () => {
      if (failed) child.kill('SIGKILL');
      else child.stdin!.end();
      await exited;
      // The bus and the key store end with the probe; the key store's folder stays behind.
      const keyStore = existsSync(info) ? readFileSync(info, 'utf8').split('\n')[1] : '';
      if (keyStore) rmSync(keyStore, { recursive: true, force: true });
    })());
  try {
    let out = '';
    let err = '';
    // Decoded as a stream: a character may be split between two chunks.
    child.stdout!.setEncoding('utf8');
    child.stderr!.setEncoding('utf8');
    child.stdout!.on('data', (d: string) => (out += d));
    child.stderr!.on('data', (d: string) => (err += d));
    let asked = 0;
    const call = async (cmd: string, args: unknown = {}): Promise<{ ok: boolean; value?: unknown; error?: string }> => {
      child.stdin!.write(`${JSON.stringify({ cmd, args })}\n`);
      const index = asked++;
      return waitFor(`the second device's answer to ${cmd} (${err})`, () => {
        const answers = out.split('\n').filter((line) => line.startsWith('{"ok"'));
        return answers.length > index ? JSON.parse(answers[index]) : undefined;
      }, 120_000);
    };
    // Its first answer comes once the bus and the key store are there.
    expect(await call('private_vault_is_unlocked', { userId: user })).toEqual({ ok: true, value: false });
    const [bus] = readFileSync(info, 'utf8').split('\n');
    execFileSync('secret-tool', ['store', '--label=Cloud account', 'service', 'com.brannoway.icloud-account'], {
      input: JSON.stringify({ address: cloudUrl(), token: 'token-x' }),
      env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus },
    });
    return { call, stop };
  } catch (error) {
    await stop(true);
    throw error;
  }
}

function binding(): Record<string, unknown> {
  const text = execFileSync('sqlite3', [
    join(app.home.dataDir, 'tallowmere-private-vault.sqlite3'),
    `SELECT binding FROM native_vault_sync WHERE workspace_id='${workspace.id}';`,
  ]).toString();
  return JSON.parse(text) as Record<string, unknown>;
}

describe('cloud sync loop in the desktop program', () => {
  test('three page writes within a second are published once, and a second device receives the document whole', async () => {
    const bound = await app.session.page<Record<string, unknown>>(
      `
      const { store, nativeVault, invoke, startIcloudSyncLoop, passes } = window.sync;
      const ws = args[0];
      await nativeVault.unlockNativeVault(args[1], 'pass');
      await store.createPrivateVault(ws);
      const vault = await invoke('test_icloud_vault_bind', { workspaceId: ws.id });
      window.stopSync = startIcloudSyncLoop(args[1], ws.id);
      return vault;`,
      workspace,
      user,
    );
    if (!('ok' in bound)) throw new Error(`bind failed: ${JSON.stringify(bound.error)}`);
    const zone = `TallowmereVault-${String(bound.ok.vaultId)}`;
    const saves = async () => Number((await cloudTest('inspect', { container: 'iCloud.com.brannoway.app', owner: '_x-record', zoneName: zone, recordName: 'vault' })).body?.saves ?? -1);
    expect(await saves()).toBe(1);

    // The loop's first pass finds nothing to publish.
    const first = await waitFor('the first pass', async () => {
      const r = await app.session.execute<string[]>('return window.sync.passes.slice()');
      return r.length > 0 ? r : undefined;
    });
    expect(JSON.parse(first[0])).toEqual({ state: 'UP_TO_DATE', dirty: false, localRevision: null });

    // The first write makes the document a few megabytes large: accounts,
    // thousands of transactions with decimal texts of ten fraction digits,
    // names outside ASCII and nested arrays.
    const written = await app.session.page<string>(
      `
      const { store } = window.sync;
      const decimal = (whole, fraction) => whole + '.' + String(fraction % 1e10).padStart(10, '0');
      for (const name of ['One', 'Two', 'Three']) {
        const doc = await store.readVault(args[0]);
        doc.cashAssetClass = name;
        if (name === 'One') {
          doc.portfolios = [{ id: 'p1', name: 'Główny – «dom»' }, { id: 'p2', name: 'Emerytura 家計' }];
          doc.people = [{ id: 'person-1', name: 'Zoë Łukasiewicz' }];
          doc.accounts = Array.from({ length: 20 }, (_, a) => ({
            id: 'acc-' + a, portfolioId: a % 2 ? 'p2' : 'p1', ownerPersonId: a % 3 ? 'person-1' : null,
            name: 'Rachunek ' + a + ' – żółć', currency: ['PLN', 'EUR', 'USD'][a % 3],
          }));
          doc.transactions = Array.from({ length: 6000 }, (_, i) => {
            const tx = {
              id: 'tx-' + i, accountId: 'acc-' + (i % 20), type: i >= 40 && i % 10 === 0 ? 'SELL' : 'BUY',
              occurredAt: '202' + (i % 7) + '-0' + (1 + (i % 9)) + '-1' + (i % 10) + 'T09:30:00.000Z',
              quantity: decimal(1 + (i % 97), 1234567891 * (i + 1)), price: decimal(100 + i, 987654321 * (i + 7)),
              amount: '-' + decimal(1000 + 13 * i, 314159265 * (i + 3)), currency: ['PLN', 'EUR', 'USD'][i % 3],
              exchangeCode: 'WSE', ticker: i % 2 ? 'PKN' : 'CDR', name: i % 2 ? 'Orlen – akcje' : 'CD Projekt – ‘Wiedźmin’',
              tags: ['rok-' + (2020 + (i % 7)), [i % 3, i % 5]],
            };
            if (tx.type === 'SELL') tx.saleAllocations = [{ purchaseTransactionId: 'tx-' + (i - 20), quantity: '0.1234567891' }, { purchaseTransactionId: 'tx-' + (i - 40), quantity: '0.0000000001' }];
            return tx;
          });
        }
        await store.writeVault(doc, false);
      }
      return (await store.readVault(args[0])).updatedAt;`,
      workspace.id,
    );
    if (!('ok' in written)) throw new Error(`writes failed: ${JSON.stringify(written.error)}`);

    // Settled: the binding has the last write as its synchronised version.
    await waitFor('the publish', () => (binding().syncedLocalVersion === written.ok ? true : undefined), undefined, 100);
    expect(binding()).toMatchObject({ mode: 'EDIT', revision: 2 });
    expect(await saves()).toBe(2);
    const answers = await app.session.execute<string[]>('window.stopSync(); return window.sync.passes.slice()');
    expect(answers.map((a) => JSON.parse(a).state)).toEqual(['UP_TO_DATE', 'PUBLISHED']);

    // A second device joins with the recovery code and downloads what the page published.
    const published = await app.session.page<{ stored: Record<string, unknown>; key: Record<string, unknown> }>(
      `
      const { invoke } = window.sync;
      return {
        stored: await invoke('private_vault_read', { workspaceId: args[0] }),
        key: await invoke('test_icloud_vault_share', { workspaceId: args[0] }),
      };`,
      workspace.id,
    );
    if (!('ok' in published)) throw new Error(`cannot read what was published: ${JSON.stringify(published.error)}`);
    expect((published.ok.stored.transactions as unknown[]).length).toBe(6000);
    const second = await secondDevice(join(scratch, 'second'));
    let received = false;
    try {
      expect(await second.call('unlock_private_vault', { userId: user, password: 'pass' })).toEqual({ ok: true, value: null });
      const own = { version: 1, updatedAt: '2027-01-01T00:00:00.000Z', workspace: { id: workspace.id, name: 'Empty' } };
      expect(await second.call('private_vault_write', { vault: own })).toEqual({ ok: true, value: null });
      const { vaultId, keyId, recoveryCode } = published.ok.key;
      expect((await second.call('test_icloud_vault_join', { workspaceId: workspace.id, vaultId, keyId, recoveryCode })).ok).toBe(true);
      const pass = await second.call('icloud_vault_sync', { workspaceId: workspace.id });
      expect(pass.ok && (pass.value as { state: string }).state).toBe('DOWNLOADED');
      const read = await second.call('private_vault_read', { workspaceId: workspace.id });
      expect(read.ok).toBe(true);
      expect(firstDifference(content(read.value as Record<string, unknown>), content(published.ok.stored))).toBeNull();
      received = true;
    } finally {
      await second.stop(!received);
    }
  });
});
