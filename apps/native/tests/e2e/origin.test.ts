// Only the main window on the app origin can call commands; the main window
// stays on the app origin.
import { createServer, type Server } from 'node:http';
import { SETTLE_MS } from './support/env';
import { startDriven, waitForApp, WebDriverError, type Driven } from './support/webdriver';
import { startStandIn, type StandIn } from './support/standIn';

let app: Driven;
// The compatibility gate reads the release manifest of this file's stand-in.
let standIn: StandIn | undefined;
let server: Server;
let foreign = '';
const served: string[] = [];

beforeAll(async () => {
  standIn = await startStandIn();
  server = createServer((request, response) => {
    served.push(`${request.method} ${request.url}`);
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end('<!doctype html><title>foreign</title><p>foreign page</p>');
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  foreign = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`;
  app = await startDriven();
  await waitForApp(app.session);
});

afterAll(async () => {
  await app?.close();
  await standIn?.stop();
  await new Promise((resolve) => server?.close(resolve));
});

// A command attempt straight over fetch, as any page could make it.
const attempt = `
  try {
    const r = await fetch('tallowmere-app://localhost/__ipc/test_echo', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ value: 'leak' }),
    });
    return { status: r.status, text: await r.text() };
  } catch (e) {
    return { failed: String(e) };
  }`;

describe('app origin', () => {
  test('the main window does not navigate to another origin', async () => {
    // The refused load never completes, so the driver may report a time-out.
    await app.session.setTimeouts({ pageLoad: 2_000 });
    await app.session.navigate(`${foreign}/main-window.html`).catch((error) => {
      if (!(error instanceof WebDriverError) || error.error !== 'timeout') throw error;
    });
    await app.session.setTimeouts({ pageLoad: SETTLE_MS });
    expect(await app.session.execute(`return location.origin;`)).toBe('tallowmere-app://localhost');
    expect(await app.session.url()).toMatch(/^tallowmere-app:\/\/localhost\//);
    expect(served).toEqual([]);
    // The page itself still calls commands.
    expect(await app.session.page(attempt)).toEqual({ ok: { status: 200, text: '"leak"' } });
  });

  test('a page of another origin cannot call commands', async () => {
    const main = await app.session.windowHandle();
    const other = await app.session.newWindow();
    await app.session.switchToWindow(other);
    try {
      await app.session.navigate(`${foreign}/other-window.html`);
      expect(await app.session.title()).toBe('foreign');
      expect(await app.session.execute(`return typeof window.__TALLOWMERE_INTERNALS__;`)).toBe('undefined');
      const result = await app.session.page<{ status?: number; text?: string; failed?: string }>(attempt);
      expect(result).toEqual({ ok: { failed: expect.stringContaining('TypeError') } });

      await app.session.navigate('data:text/html,<title>data</title>');
      expect(await app.session.page(attempt)).toEqual({ ok: { failed: expect.stringContaining('TypeError') } });
    } finally {
      await app.session.switchToWindow(main);
    }
  });

  test('the app page in any other window cannot call commands either', async () => {
    const main = await app.session.windowHandle();
    const other = await app.session.newWindow();
    await app.session.switchToWindow(other);
    try {
      await app.session.navigate('tallowmere-app://localhost/');
      // Commands are refused here, the HTTP-request plugin too: the gate stays closed.
      await waitForApp(app.session, { pastGate: false });
      await app.session.loadNativeClient();
      expect(await app.session.page(`return await native.invoke('test_echo', { value: 1 });`)).toEqual({
        error: 'Command test_echo not allowed from this page',
      });
      expect(await app.session.page(attempt)).toEqual({
        ok: { status: 403, text: 'Command test_echo not allowed from this page' },
      });
    } finally {
      await app.session.switchToWindow(main);
    }
  });
});
