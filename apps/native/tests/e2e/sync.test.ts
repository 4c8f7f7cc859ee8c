// The cloud sync loop in the desktop program: the program on a session bus
// and key store of its own (its device identity and cloud sign-in), the
// stand-in's record store behind the real transport, and writes made by the
// page through its vault store.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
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

function binding(): Record<string, unknown> {
  const text = execFileSync('sqlite3', [
    join(app.home.dataDir, 'tallowmere-private-vault.sqlite3'),
    `SELECT binding FROM native_vault_sync WHERE workspace_id='${workspace.id}';`,
  ]).toString();
  return JSON.parse(text) as Record<string, unknown>;
}

describe('cloud sync loop in the desktop program', () => {
  test('three page writes within a second are published once', async () => {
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

    const written = await app.session.page<string>(
      `
      const { store } = window.sync;
      for (const name of ['One', 'Two', 'Three']) {
        const doc = await store.readVault(args[0]);
        doc.cashAssetClass = name;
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
  });
});
