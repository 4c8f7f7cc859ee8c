// Help in the desktop program: "/help/*" opens the help centre's start page
// in the system browser (absolute, with the theme and native=1), the help
// search index loads from the help origin, and the "What's new" dialog takes
// the site's changelog feed through the HTTP-request plugin.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from './support/env';
import { startStandIn, standInOrigin, type StandIn } from './support/standIn';
import { startDriven, waitForApp, type Driven, type Session } from './support/webdriver';

let driven: Driven | undefined;
let standIn: StandIn | undefined;

afterEach(async () => {
  await driven?.close();
  driven = undefined;
  await standIn?.stop();
  standIn = undefined;
});

async function api(method: string, path: string, body: unknown, token?: string): Promise<any> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const reply = await fetch(`${standInOrigin()}/api/v1${path}`, { method, headers, body: JSON.stringify(body) });
  const json = await reply.json();
  if (!reply.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json)}`);
  return json.data;
}

async function typeInto(session: Session, selector: string, text: string) {
  const element = await session.command<Record<string, string>>('POST', '/element', { using: 'css selector', value: selector });
  await session.command('POST', `/element/${Object.values(element)[0]}/value`, { text });
}

const pageText = (session: Session, selector: string) =>
  session.execute<string>(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? ''`);

describe('help', () => {
  test('"/help/*" opens the absolute start page in the system browser; the index and the changelog come from the help origin', async () => {
    standIn = await startStandIn();
    const email = `help-${Date.now()}@example.test`;
    const password = 'correct horse battery staple';
    const account = await api('POST', '/auth/register', {
      displayName: 'Help Reader', email, password, privacyPolicyAccepted: true, termsAccepted: true, language: 'en', client: 'WEB',
    });
    await api('POST', '/workspaces', { name: 'Home', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' }, account.accessToken);

    // The site's feed differs from the embedded copy only in its text, so the dialog shows where it came from.
    const feed = JSON.parse(await (await fetch(`${standInOrigin()}/help/changelog.json`)).text());
    feed.releases[0].changes[0].text.en = 'Delivered by the site feed';
    mkdirSync(join(standIn.siteDir, 'help'), { recursive: true });
    writeFileSync(join(standIn.siteDir, 'help', 'changelog.json'), JSON.stringify(feed));

    driven = await startDriven();
    const { session, home } = driven;
    // A browser of the test's own for web links, registered for this home.
    const got = join(home.dir, 'browser.txt');
    const handler = join(home.dir, 'browser.sh');
    writeFileSync(handler, `#!/bin/sh\nprintf '%s' "$1" > '${got}'\n`);
    chmodSync(handler, 0o755);
    const apps = join(home.env.XDG_DATA_HOME!, 'applications');
    mkdirSync(apps, { recursive: true });
    writeFileSync(join(apps, 'test-browser.desktop'), `[Desktop Entry]\nType=Application\nName=Browser\nExec=${handler} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`);
    writeFileSync(
      join(home.env.XDG_CONFIG_HOME!, 'mimeapps.list'),
      '[Default Applications]\nx-scheme-handler/http=test-browser.desktop\nx-scheme-handler/https=test-browser.desktop\n',
    );

    await waitForApp(session);
    await session.navigate('tallowmere-app://localhost/login');
    await waitFor('the sign-in form', async () => ((await session.execute<boolean>(`return !!document.querySelector('input[name=email]')`)) ? true : undefined));
    // This device last acknowledged an earlier release.
    await session.execute(`localStorage.setItem('tallowmere:whats-new:acknowledged-version', '0.1.245');`);
    await typeInto(session, 'input[name=email]', email);
    await typeInto(session, 'input[name=password]', password);
    await session.execute(`document.querySelector('form button[type=submit]').click();`);

    const dialog = await waitFor('the what’s new dialog', async () => (await pageText(session, '.whats-new-dialog')) || undefined);
    expect(dialog).toContain('Delivered by the site feed');

    // The help search's index module loads from the help origin into the program's page and answers.
    const found = await session.page<number>(
      `const index = await import(args[0] + '/help/pagefind/pagefind.js'); await index.options({ baseUrl: '/help/' }); return (await index.search('IKE')).results.length;`,
      standInOrigin(),
    );
    expect(found).toEqual({ ok: expect.any(Number) });
    expect('ok' in found ? found.ok : 0).toBeGreaterThan(0);

    await session.execute(`window.history.pushState(null, '', '/help/anything#two-factor'); window.dispatchEvent(new PopStateEvent('popstate'));`);
    const opened = await waitFor('the system browser to be asked', () => (existsSync(got) ? readFileSync(got, 'utf8') || undefined : undefined));
    expect(new URL(opened).origin).toBe(standInOrigin());
    expect(opened).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/help\/en\/\?theme=(light|dark)&native=1#two-factor$/);
    expect(await session.execute<string>('return location.protocol')).toBe('tallowmere-app:');
  });
});
