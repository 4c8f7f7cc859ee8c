// The compatibility gate of the desktop program's page: a release manifest
// that cannot be verified blocks the application until "Try again" succeeds;
// a minimum above the running version asks for the signed update, which
// replaces the program file and restarts it (on a copy of the program).
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, readlinkSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { freshHome, programPath, waitFor } from './support/env';
import { publishUpdate, signUpdate, startStandIn, standInOrigin, type StandIn } from './support/standIn';
import { startDriven, waitForApp, type Driven, type Session } from './support/webdriver';

let standIn: StandIn;
let driven: Driven | undefined;
const strays: number[] = [];

beforeAll(async () => {
  standIn = await startStandIn();
});

afterAll(async () => {
  await standIn?.stop();
});

afterEach(async () => {
  for (const pid of strays.splice(0)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  await driven?.close();
  driven = undefined;
  rmSync(manifestFile(), { force: true });
});

const manifestFile = () => join(standIn.siteDir, 'downloads', 'macos', 'release.json');

/** A release manifest published in the site folder, in place of the stand-in's own. */
function publishManifest(manifest: Record<string, unknown>) {
  writeFileSync(
    manifestFile(),
    JSON.stringify({
      schemaVersion: 1,
      latestVersion: '0.1.247',
      minimumSupportedVersion: '0.1.247',
      publishedAt: '2026-12-01T10:00:00Z',
      downloadPageUrl: `${standInOrigin()}/download/macos`,
      dmgUrl: `${standInOrigin()}/downloads/macos/Brannoway-0.1.247.dmg`,
      ...manifest,
    }),
  );
}

interface Card {
  title: string;
  installed: string | null;
  minimum: string | null;
  error: string | null;
  buttons: { text: string; disabled: boolean }[];
}

const card = (session: Session) =>
  session.execute<Card | null>(`
    const card = document.querySelector('.native-update-card');
    if (!card) return null;
    const text = (selector) => card.querySelector(selector)?.textContent ?? null;
    return {
      title: text('h1'),
      installed: text('[data-testid="native-update-installed"]'),
      minimum: text('[data-testid="native-update-minimum"]'),
      error: text('[data-testid="native-update-error"]'),
      buttons: [...card.querySelectorAll('.native-update-actions button')].map((b) => ({ text: b.textContent, disabled: b.disabled })),
    };`);

const press = (session: Session, label: string) =>
  session.execute(`[...document.querySelectorAll('.native-update-actions button')].find((b) => b.textContent === arguments[0]).click();`, label);

function processesRunning(file: string): number[] {
  const found: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === file) found.push(Number(entry));
    } catch {
      // not ours or gone
    }
  }
  return found;
}

describe('compatibility gate', () => {
  test('an invalid manifest blocks the application; "Try again" passes once it is fixed', async () => {
    publishManifest({ schemaVersion: '1', minimumSupportedVersion: '0.1.246' });
    driven = await startDriven();
    const { session } = driven;
    const blocked = await waitFor('the verification card', async () => (await card(session)) ?? undefined);
    expect(blocked.title).toBe('We could not verify this app version');
    expect(blocked.buttons.map((b) => b.text)).toEqual(['Try again', 'Download DMG manually']);
    // Nothing of the application renders beside the gate.
    expect(await session.execute<boolean>(`
      const main = document.querySelectorAll('#root main');
      return main.length === 1 && main[0].matches('.native-update-screen') && document.querySelectorAll('#root nav, #root form').length === 0;`)).toBe(true);

    publishManifest({ minimumSupportedVersion: 'v0.1.246-beta' });
    await press(session, 'Try again');
    await waitForApp(session);
    expect(await card(session)).toBeNull();
  });

  test('a required update shows both versions; a bad signature keeps the file, a signed package replaces it and restarts', async () => {
    publishManifest({});
    const home = freshHome();
    const dir = join(home.dir, 'program');
    mkdirSync(dir);
    const copy = join(dir, 'tallowmere-native');
    copyFileSync(programPath, copy);
    chmodSync(copy, 0o755);
    const original = readFileSync(copy);
    // The same build with bytes appended: still 0.1.246 once restarted.
    const pkg = Buffer.concat([original, Buffer.from('\nupdated by the gate test\n')]);
    publishUpdate(standIn.siteDir, '0.1.247', 'macos-universal', pkg, signUpdate(pkg, { tamper: true }));

    driven = await startDriven(copy, home);
    const { session } = driven;
    const required = await waitFor('the update card', async () => {
      const found = await card(session);
      return found?.installed ? found : undefined;
    });
    expect(required).toMatchObject({ title: 'Update Brannoway to continue', installed: '0.1.246', minimum: '0.1.247', error: null });
    expect(required.buttons).toEqual([
      { text: 'Update and restart', disabled: false },
      { text: 'Download DMG manually', disabled: false },
    ]);

    await press(session, 'Update and restart');
    const failed = await waitFor('the updater error', async () => (await card(session))?.error ?? undefined);
    expect(failed).toBe('The update package signature does not match');
    expect(readFileSync(copy).equals(original)).toBe(true);
    expect((await card(session))?.buttons[0]).toEqual({ text: 'Update and restart', disabled: false });

    publishUpdate(standIn.siteDir, '0.1.247', 'macos-universal', pkg, signUpdate(pkg));
    const oldPids = processesRunning(copy);
    expect(oldPids).toHaveLength(1);
    await press(session, 'Update and restart');
    const restarted = await waitFor('the updated program to start', () => {
      const now = processesRunning(copy).filter((pid) => !oldPids.includes(pid));
      return now.length > 0 ? now : undefined;
    });
    strays.push(...restarted);
    await waitFor('the old program to end', () => (oldPids.some((pid) => existsSync(`/proc/${pid}/exe`)) ? undefined : true));
    expect(readFileSync(copy).equals(pkg)).toBe(true);
  });
});
