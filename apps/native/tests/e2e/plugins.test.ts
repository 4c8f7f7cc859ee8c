// The framework plugins in the running program: deep links opened from the
// system reach the page, the opener's scope and its link-click script, the
// page's server requests through the HTTP-request plugin (sign-in against
// the stand-in), and a signed update that installs and restarts the program.
import { spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, readlinkSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { freshHome, programPath, repoRoot, SETTLE_MS, start, waitFor, type Child, type Home } from './support/env';
import { publishUpdate, signUpdate, startStandIn, standInOrigin, type StandIn } from './support/standIn';
import { startDriven, waitForApp, type Driven, type Session } from './support/webdriver';

const installEntry = join(repoRoot, 'apps/native/host/plugins/install-desktop-entry.sh');

let home: Home | undefined;
let driven: Driven | undefined;
// One stand-in for the file: the page's compatibility gate, sign-in and the update site.
let standIn: StandIn;
const running: Child[] = [];
const strays: number[] = [];

beforeAll(async () => {
  standIn = await startStandIn();
});

afterAll(async () => {
  await standIn?.stop();
});

afterEach(async () => {
  for (const child of running.splice(0)) await child.stop();
  for (const pid of strays.splice(0)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  await driven?.close();
  driven = undefined;
  await home?.remove();
  home = undefined;
});

/** Lines "deep-link-received <json>" the test build's page reported. */
function reported(child: Child): string[] {
  return child
    .stdout()
    .split('\n')
    .filter((line) => line.startsWith('deep-link-received '))
    .map((line) => JSON.parse(line.slice('deep-link-received '.length)) as string);
}

describe('deep links', () => {
  test('a link opened with xdg-open while the program runs reaches the page once; launch links are read', async () => {
    home = freshHome();
    const install = spawnSync('bash', [installEntry, programPath], { env: home.env, encoding: 'utf8' });
    expect(install.status, install.stderr).toBe(0);
    expect(readFileSync(join(home.env.XDG_DATA_HOME!, 'applications/com.brannoway.app.desktop'), 'utf8')).toContain(
      'MimeType=x-scheme-handler/tallowmere;',
    );

    const program = start(programPath, ['tallowmere://widget/dashboard'], home.env);
    running.push(program);
    await waitFor('the page to load', () =>
      reported(program).some((r) => r.startsWith('page-ready:tallowmere-app://')) ? true : undefined,
    );
    await waitFor('the launch link', () =>
      reported(program).includes('launch:tallowmere://widget/dashboard') ? true : undefined,
    );

    const opened = spawnSync('xdg-open', ['tallowmere://widget/fire'], { env: home.env, encoding: 'utf8', timeout: SETTLE_MS });
    expect(opened.status, opened.stderr).toBe(0);
    await waitFor('the link to reach the page', () =>
      reported(program).includes('tallowmere://widget/fire') ? true : undefined,
    );
    // Links reach the page in the order they were opened: once a second, different link has arrived, a
    // repeated delivery of the first would already be there.
    const second = spawnSync('xdg-open', ['tallowmere://widget/other'], { env: home.env, encoding: 'utf8', timeout: SETTLE_MS });
    expect(second.status, second.stderr).toBe(0);
    await waitFor('the second link to reach the page', () =>
      reported(program).includes('tallowmere://widget/other') ? true : undefined,
    );
    expect(reported(program).filter((r) => r === 'tallowmere://widget/fire')).toHaveLength(1);
    expect(program.process.exitCode).toBeNull();
  });
});

async function pageCall(session: Session, command: string, args: Record<string, unknown> = {}) {
  return session.page<unknown>(`return await native.invoke(args[0], args[1]);`, command, args);
}

describe('opener', () => {
  test('refuses file: and javascript: URLs; a new-window mailto link goes to the system handler', async () => {
    driven = await startDriven();
    const { session } = driven;
    await waitForApp(session);
    await session.loadNativeClient();
    for (const url of ['file:///etc/passwd', 'javascript:alert(1)']) {
      expect(await pageCall(session, 'plugin:opener|open_url', { url })).toEqual({
        error: `Not allowed to open url ${url}`,
      });
    }

    // A mail handler of the test's own, registered for this home.
    const env = driven.home.env;
    const got = join(driven.home.dir, 'mail-handler.txt');
    const handler = join(driven.home.dir, 'mail-handler.sh');
    writeFileSync(handler, `#!/bin/sh\nprintf '%s' "$1" > '${got}'\n`);
    chmodSync(handler, 0o755);
    const apps = join(env.XDG_DATA_HOME!, 'applications');
    mkdirSync(apps, { recursive: true });
    writeFileSync(
      join(apps, 'test-mail.desktop'),
      `[Desktop Entry]\nType=Application\nName=Mail\nExec=${handler} %u\nMimeType=x-scheme-handler/mailto;\n`,
    );
    writeFileSync(join(env.XDG_CONFIG_HOME!, 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/mailto=test-mail.desktop\n');

    const before = await session.url();
    await session.execute(`
      const a = document.createElement('a');
      a.href = 'mailto:help@example.test?subject=Hi';
      a.target = '_blank';
      a.id = 'test-mail-link';
      a.textContent = 'mail';
      document.body.appendChild(a);
      a.click();`);
    await waitFor('the mail handler to run', () => (existsSync(got) ? readFileSync(got, 'utf8') || undefined : undefined));
    expect(readFileSync(got, 'utf8')).toBe('mailto:help@example.test?subject=Hi');
    expect(await session.url()).toBe(before);
  });
});

async function typeInto(session: Session, selector: string, text: string) {
  const element = await session.command<Record<string, string>>('POST', '/element', { using: 'css selector', value: selector });
  const id = Object.values(element)[0];
  await session.command('POST', `/element/${id}/value`, { text });
}

describe('server requests through the HTTP-request plugin', () => {
  test('signing in from the desktop page goes through the plugin to the stand-in', async () => {
    const email = `desktop-${Date.now()}@example.test`;
    const password = 'correct horse battery staple';
    const reply = await fetch(`${standInOrigin()}/api/v1/auth/register`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ displayName: 'Desktop User', email, password, privacyPolicyAccepted: true, termsAccepted: true, language: 'en', client: 'WEB' }),
    });
    expect(reply.ok, await reply.clone().text()).toBe(true);

    driven = await startDriven();
    const { session } = driven;
    await waitForApp(session);
    await session.loadNativeClient();
    // The page's own requests leave through the plugin: a refused URL says so.
    expect(await pageCall(session, 'plugin:http|fetch', { clientConfig: { method: 'GET', url: 'https://evil.test/', headers: [], data: null } })).toEqual({
      error: 'URL not allowed on the configured scope: https://evil.test/',
    });

    await session.navigate('tallowmere-app://localhost/login');
    await waitFor('the sign-in form', async () =>
      (await session.execute<boolean>(`return !!document.querySelector('input[name=email]')`)) ? true : undefined,
    );
    await typeInto(session, 'input[name=email]', email);
    await typeInto(session, 'input[name=password]', password);
    await session.execute(`document.querySelector('form button[type=submit]').click();`);
    await waitFor('the signed-in application', async () => {
      const path = await session.execute<string>('return location.pathname');
      return path !== '/login' ? path : undefined;
    });
  });
});

function processesRunning(file: string, except: number): number[] {
  const found: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === except) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === file) found.push(Number(entry));
    } catch {
      // not ours or gone
    }
  }
  return found;
}

describe('updater', () => {
  test('a signed update from the stand-in installs over the program file and restarts it', async () => {
    home = freshHome();
    // A copy of the program that the update may replace.
    const dir = join(home.dir, 'program');
    mkdirSync(dir);
    const copy = join(dir, 'tallowmere-native');
    copyFileSync(programPath, copy);
    chmodSync(copy, 0o755);
    const original = readFileSync(copy);
    const pkg = Buffer.concat([original, Buffer.from('\nupdated by the test\n')]);

    driven = await startDriven(copy);
    const { session } = driven;
    await waitForApp(session);
    await session.loadNativeClient();
    const oldPids = processesRunning(copy, -1);
    expect(oldPids.length).toBe(1);
    const update = async () =>
      session.page<unknown>(`
        const info = await native.invoke('plugin:updater|check', { target: 'macos-universal', timeout: 15000 });
        if (!info) return 'none';
        await native.invoke('plugin:updater|download_and_install', { rid: info.rid });
        return info.version;`);
    publishUpdate(standIn.siteDir, '0.1.247', 'macos-universal', pkg, signUpdate(pkg, { tamper: true }));
    expect(await update()).toEqual({ error: 'The update package signature does not match' });
    expect(readFileSync(copy).equals(original)).toBe(true);

    publishUpdate(standIn.siteDir, '0.1.247', 'linux-x86_64', pkg, signUpdate(pkg));
    expect(await update()).toEqual({ error: 'The update manifest has no entry for the platform macos-universal' });
    expect(readFileSync(copy).equals(original)).toBe(true);

    publishUpdate(standIn.siteDir, '0.1.247', 'macos-universal', pkg, signUpdate(pkg));
    expect(await update()).toEqual({ ok: '0.1.247' });
    expect(readFileSync(copy).equals(pkg)).toBe(true);

    // Restart: the running program ends, the new file starts.
    void session.page(`await native.invoke('plugin:process|restart');`).catch(() => undefined);
    const restarted = await waitFor('the updated program to start', () => {
      const now = processesRunning(copy, -1).filter((pid) => !oldPids.includes(pid));
      return now.length > 0 ? now : undefined;
    });
    strays.push(...restarted);
    await waitFor('the old program to end', () => (oldPids.some((pid) => existsSync(`/proc/${pid}/exe`)) ? undefined : true));
  });
});
