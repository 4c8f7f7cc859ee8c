// Signing in through an outside provider from the desktop program: the
// provider's page opens in the system browser (through xdg-open), the user
// signs in there, and the "tallowmere://oauth/callback" link the return page
// opens brings the program its session. The link's one-time code only works
// with the verifier the program kept for the flow.
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { programPath, repoRoot, waitFor } from './support/env';
import { standInOrigin, startStandIn, type StandIn } from './support/standIn';
import { startDriven, waitForApp, type Driven } from './support/webdriver';

const installEntry = join(repoRoot, 'apps/native/host/plugins/install-desktop-entry.sh');

let standIn: StandIn;
let driven: Driven | undefined;

beforeAll(async () => {
  standIn = await startStandIn(['--test-identity-provider']);
});

afterAll(async () => {
  await driven?.close();
  await standIn?.stop();
});

/** Registers, for the program's home, a "system browser" that only writes down the address it was asked to open. */
function recordingBrowser(env: NodeJS.ProcessEnv, dir: string): string {
  const got = join(dir, 'browser-opened.txt');
  const handler = join(dir, 'browser.sh');
  writeFileSync(handler, `#!/bin/sh\nprintf '%s' "$1" > '${got}'\n`);
  chmodSync(handler, 0o755);
  const apps = join(env.XDG_DATA_HOME!, 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    join(apps, 'test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Browser\nExec=${handler} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  const list = join(env.XDG_CONFIG_HOME!, 'mimeapps.list');
  const existing = existsSync(list) ? readFileSync(list, 'utf8') : '';
  const defaults = 'x-scheme-handler/http=test-browser.desktop\nx-scheme-handler/https=test-browser.desktop\n';
  writeFileSync(list, existing.includes('[Default Applications]') ? existing.replace('[Default Applications]\n', `[Default Applications]\n${defaults}`) : `[Default Applications]\n${defaults}${existing}`);
  return got;
}

/** The user in the system browser: signs in on the provider's page and answers the link the return page opens. */
async function signInAtProvider(authorizationUrl: string, email: string): Promise<string> {
  const url = new URL(authorizationUrl);
  const form = new URLSearchParams(url.searchParams);
  form.set('email', email);
  form.set('name', 'Desktop Outside');
  form.set('decision', 'allow');
  const consent = await fetch(`${standInOrigin()}${url.pathname}`, { method: 'POST', body: form, redirect: 'manual' });
  expect(consent.status).toBe(303);
  const page = await fetch(consent.headers.get('location')!, { redirect: 'manual' });
  const html = await page.text();
  expect(html).toContain('You can return to Brannoway now.');
  return /href="(tallowmere:[^"]+)"/.exec(html)![1].replace(/&amp;/g, '&');
}

describe('provider sign-in in the desktop program', () => {
  test('signs in through the link the return page opens, the provider page having opened with xdg-open', async () => {
    driven = await startDriven();
    const { session, home } = driven;
    const install = spawnSync('bash', [installEntry, programPath], { env: home.env, encoding: 'utf8' });
    expect(install.status, install.stderr).toBe(0);
    const opened = recordingBrowser(home.env, home.dir);
    await waitForApp(session);

    await session.navigate('tallowmere-app://localhost/login');
    await waitFor('the provider buttons', async () =>
      (await session.execute<boolean>(`return [...document.querySelectorAll('button')].some((b) => /Google/.test(b.textContent) && !b.disabled)`)) ? true : undefined,
    );
    await session.execute(`[...document.querySelectorAll('button')].find((b) => /Google/.test(b.textContent)).click();`);
    const authorizationUrl = await waitFor('the provider page in the system browser', () =>
      existsSync(opened) ? readFileSync(opened, 'utf8') || undefined : undefined,
    );
    const stored = await session.execute<{ code: string | null; verifier: string | null }>(
      `return { code: sessionStorage.getItem('tallowmere:native-oauth-poll-code'), verifier: sessionStorage.getItem('tallowmere:native-oauth-verifier') };`,
    );
    expect(stored.code).toBe(new URL(authorizationUrl).searchParams.get('state'));
    expect(stored.verifier).toMatch(/^[A-Za-z0-9_-]{43}$/);

    const link = await signInAtProvider(authorizationUrl, 'desktop-outside@example.test');
    expect(new URL(link).searchParams.get('code')).not.toBe(stored.code);
    // A program under WebDriver is not the single instance a second launch hands its link to (the
    // handover of a link opened with xdg-open is the deep-link test's); the link reaches the page as
    // the deep-link plugin delivers a handed-over one.
    await session.loadNativeClient();
    const handed = await session.page(`await native.invoke('test_emit', { event: 'deep-link://new-url', payload: args[0] });`, [link]);
    expect(handed).toEqual({ ok: null });

    await waitFor('the signed-in application', async () => {
      const state = await session.execute<{ path: string; signedIn: string | null }>(
        `return { path: location.pathname, signedIn: localStorage.getItem('tallowmere:signed-in') };`,
      );
      return state.signedIn === '1' && state.path !== '/login' ? state : undefined;
    });
    const left = await session.execute<[string | null, string | null]>(
      `return [sessionStorage.getItem('tallowmere:native-oauth-poll-code'), sessionStorage.getItem('tallowmere:native-oauth-verifier')];`,
    );
    expect(left).toEqual([null, null]);
  });
});
