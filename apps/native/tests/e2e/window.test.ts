// The main window and the embedded web interface.
import { startDriven, waitForApp, type Driven } from './support/webdriver';
import { startStandIn, type StandIn } from './support/standIn';
import { waitFor } from './support/env';
import { geometry, minimumSize, visibleWindows, windowName } from './support/x11';

let app: Driven;
// The compatibility gate reads the release manifest of this file's stand-in.
let standIn: StandIn | undefined;

beforeAll(async () => {
  standIn = await startStandIn();
  app = await startDriven();
});

afterAll(async () => {
  await app?.close();
  await standIn?.stop();
});

describe('main window', () => {
  test('opens titled Brannoway at 1440 x 960 with a minimum of 360 x 640', async () => {
    // A window is read once it is mapped at the size it asked for: the moment
    // it first maps, the X server may not have applied that size yet.
    const [id, ...others] = await waitFor('the window to be mapped at 1440 x 960', async () => {
      const found = await visibleWindows('Brannoway');
      if (found.length === 0) return undefined;
      const size = await geometry(found[0]);
      if (size.width !== 1440 || size.height !== 960) throw new Error(`mapped at ${size.width} x ${size.height}`);
      return found;
    });
    expect(others).toEqual([]);
    expect(await windowName(id)).toBe('Brannoway');
    expect(await geometry(id)).toEqual({ width: 1440, height: 960 });
    expect(await minimumSize(id)).toEqual({ width: 360, height: 640 });
    const rect = await app.session.windowRect();
    expect({ width: rect.width, height: rect.height }).toEqual({ width: 1440, height: 960 });
  });

  test('loads the application from the app origin with the desktop internals', async () => {
    await waitForApp(app.session);
    expect(await app.session.url()).toMatch(/^tallowmere-app:\/\/localhost\//);
    // Signed out, the program leads on from the landing address to the sign-in page, titled as such.
    await waitFor('the sign-in page with its title', async () =>
      (await app.session.execute<string>('return location.pathname + " | " + document.title')) === '/login | Log in to Brannoway' ? true : undefined);
    const internals = await app.session.execute<Record<string, unknown>>(`
      const i = window.__TALLOWMERE_INTERNALS__;
      return {
        platform: i.platform, appName: i.appName, appVersion: i.appVersion, ipcPath: i.ipcPath,
        listeners: i.listeners instanceof Map, emit: typeof i.emit,
        frozen: Object.isFrozen(i),
        replaceable: Object.getOwnPropertyDescriptor(window, '__TALLOWMERE_INTERNALS__').writable,
        secure: window.isSecureContext, subtle: typeof crypto.subtle,
      };`);
    expect(internals).toEqual({
      platform: 'linux',
      appName: 'Brannoway',
      appVersion: '0.1.246',
      ipcPath: 'tallowmere-app://localhost/__ipc/',
      listeners: true,
      emit: 'function',
      frozen: true,
      replaceable: false,
      secure: true,
      subtle: 'object',
    });
  });

  test('a deep route serves the application page, assets keep their own type', async () => {
    await app.session.navigate('tallowmere-app://localhost/fire');
    await waitForApp(app.session);
    // The page may move on to another route; what was loaded is the deep one.
    expect(await app.session.execute(`return performance.getEntriesByType('navigation')[0].name;`)).toBe(
      'tallowmere-app://localhost/fire',
    );
    const served = await app.session.page<Record<string, unknown>>(`
      const read = async (path, init) => {
        const r = await fetch(path, init);
        return { status: r.status, type: r.headers.get('Content-Type'), text: await r.text() };
      };
      const index = await read('/index.html');
      const route = await read('/fire/scenarios?tab=1');
      const script = document.querySelector('script[type="module"]').getAttribute('src');
      const bundle = await read(script);
      const post = await read('/index.html', { method: 'POST', body: 'x' });
      return {
        indexType: index.type, sameAsIndex: route.text === index.text && route.status === 200,
        bundleType: bundle.type, bundleIsScript: bundle.text.length > 1000 && bundle.text !== index.text,
        postStatus: post.status,
      };`);
    expect(served).toEqual({
      ok: {
        indexType: 'text/html; charset=utf-8',
        sameAsIndex: true,
        bundleType: 'text/javascript; charset=utf-8',
        bundleIsScript: true,
        postStatus: 405,
      },
    });
  });
});
