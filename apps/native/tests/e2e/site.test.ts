// The web site's addresses in the desktop program: the landing and download
// choice lead into the application, and the macOS download page reads the
// site's release manifest through the program and links the site's installer.
import { waitFor } from './support/env';
import { startStandIn, standInOrigin, type StandIn } from './support/standIn';
import { startDriven, waitForApp, type Driven } from './support/webdriver';

let driven: Driven | undefined;
let standIn: StandIn | undefined;

afterEach(async () => {
  await driven?.close();
  driven = undefined;
  await standIn?.stop();
  standIn = undefined;
});

describe('public site in the desktop program', () => {
  test('"/" opens "/app"; "/download/macos" shows the stand-in’s version and links its installer; the legal pages show', async () => {
    standIn = await startStandIn();
    const manifest = await (await fetch(`${standInOrigin()}/downloads/macos/release.json`)).json();
    driven = await startDriven();
    const { session } = driven;
    await waitForApp(session);

    // Opening "/" ends where opening "/app" does, inside the program.
    const settledPath = async (address: string) => {
      await session.navigate(`tallowmere-app://localhost${address}`);
      await waitForApp(session);
      return waitFor(`the page opened at ${address} to lead on`, async () => {
        const now = await session.execute<string>('return location.pathname');
        return now === '/' || now === '/app' ? undefined : now;
      });
    };
    const fromApp = await settledPath('/app');
    const fromRoot = await settledPath('/');
    expect(fromRoot).toBe(fromApp);
    expect(await session.execute<string>('return location.protocol')).toBe('tallowmere-app:');

    await session.execute(`history.pushState(null, '', '/download/macos'); window.dispatchEvent(new PopStateEvent('popstate'));`);
    const line = await waitFor('the release version', async () => {
      const text = await session.execute<string>(`return document.querySelector('[data-macos-release-version]')?.getAttribute('data-macos-release-version') ?? ''`);
      return text || undefined;
    });
    expect(line).toBe(manifest.latestVersion);
    expect(await session.execute<string>(`return document.querySelector('[data-macos-release-version]').textContent`)).toBe(
      `Version ${manifest.latestVersion} · Universal DMG`,
    );
    expect(await session.execute<string>(`return document.querySelector('[data-macos-download-link]').getAttribute('href')`)).toBe(
      new URL(manifest.dmgUrl, standInOrigin()).href,
    );
    expect(await session.execute<string>('return location.pathname')).toBe('/download/macos');

    // The legal pages show inside the program, from its own assets.
    await session.execute(`history.pushState(null, '', '/cookies'); window.dispatchEvent(new PopStateEvent('popstate'));`);
    const storageRows = await waitFor('the cookie policy', async () => {
      const rows = await session.execute<number>(`return document.querySelectorAll('[data-legal-page="cookies"] #storage tbody tr').length`);
      return rows || undefined;
    });
    expect(storageRows).toBe(6);
    expect(await session.execute<string>('return location.pathname')).toBe('/cookies');
  });
});
