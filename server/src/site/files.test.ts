import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startHarness, type Harness } from '../testing/harness.ts';

const PRE_PAINT = "document.documentElement.setAttribute('data-accent', 'teal');";

let h: Harness;
let dist: string;
let site: string;
before(async () => {
  const root = mkdtempSync(join(tmpdir(), 'stand-in-files-'));
  dist = join(root, 'dist');
  site = join(root, 'site');
  mkdirSync(join(dist, 'assets'), { recursive: true });
  mkdirSync(join(site, 'help'), { recursive: true });
  writeFileSync(join(dist, 'index.html'), `<!doctype html><script>${PRE_PAINT}</script><div id="root"></div><script type="module" src="/assets/main.js"></script>`);
  writeFileSync(join(dist, 'spa.html'), `<!doctype html><script>${PRE_PAINT}</script><div id="root"></div>`);
  writeFileSync(join(dist, 'assets', 'main.js'), 'console.log(1)');
  writeFileSync(join(root, 'secret.txt'), 'do not serve');
  writeFileSync(join(site, 'help', 'changelog.json'), '{"schemaVersion":1}');
  h = await startHarness({ webDistDir: dist, siteDir: site, releaseVersion: '0.1.246', minimumSupportedVersion: '0.1.200' });
});
after(() => h.stop());

const get = (path: string) => fetch(`${h.standIn.url}${path}`);

describe('web interface and site files', () => {
  test('pages load the application; assets are served; nothing outside the folders is', async () => {
    for (const path of ['/app', '/login', '/dashboard/deep/route']) {
      const reply = await get(path);
      assert.equal(reply.status, 200, path);
      assert.match(await reply.text(), /id="root"/);
    }
    const asset = await get('/assets/main.js');
    assert.equal(asset.headers.get('content-type'), 'text/javascript; charset=utf-8');
    for (const path of ['/assets/missing.js', '/..%2fsecret.txt', '/%2e%2e/secret.txt', '/assets/..%5c..%5csecret.txt', '/help/..%2f..%2fsecret.txt']) {
      const reply = await get(path);
      assert.equal(reply.status, 404, path);
      assert.doesNotMatch(await reply.text(), /do not serve/);
    }
  });

  test('the release manifest follows the settings; published files are served without cache', async () => {
    const manifest = (await (await get('/downloads/macos/release.json')).json()) as Record<string, unknown>;
    assert.equal(manifest.schemaVersion, 1);
    assert.equal(manifest.latestVersion, '0.1.246');
    assert.equal(manifest.minimumSupportedVersion, '0.1.200');
    assert.equal(manifest.dmgUrl, `${h.standIn.url}/downloads/macos/Brannoway-latest.dmg`);
    const feed = await get('/help/changelog.json');
    assert.equal(feed.headers.get('cache-control'), 'no-store');
    assert.deepEqual(await feed.json(), { schemaVersion: 1 });
    assert.equal((await get('/downloads/macos/latest.json')).status, 404, 'no update published');
  });

  test('the page documents carry a strict security policy with the inline script by its hash; other files carry none', async () => {
    const hash = `'sha256-${createHash('sha256').update(PRE_PAINT).digest('base64')}'`;
    for (const path of ['/index.html', '/spa.html', '/app', '/settings/security']) {
      const reply = await get(path);
      const policy = reply.headers.get('content-security-policy') ?? '';
      assert.match(policy, new RegExp(`script-src 'self' ${hash.replace(/[+/]/g, '\\$&')}(;|$)`), path);
      assert.match(policy, /frame-ancestors 'none'/);
      assert.doesNotMatch(policy, /unsafe-/);
      assert.equal(reply.headers.get('x-frame-options'), 'DENY');
      assert.equal(reply.headers.get('referrer-policy'), 'no-referrer');
    }
    for (const path of ['/assets/main.js', '/help/changelog.json', '/downloads/macos/release.json']) {
      assert.equal((await get(path)).headers.get('content-security-policy'), null, path);
    }
  });
});

describe('static pages of the web site', () => {
  test('"/", "/download" and "/download/windows" are plain pages that link to the public pages and never load the application', async () => {
    for (const path of ['/', '/download', '/download/windows', '/download/macos']) {
      const reply = await get(path);
      assert.equal(reply.status, 200, path);
      const text = await reply.text();
      assert.doesNotMatch(text, /<script|id="root"/, path);
      assert.match(reply.headers.get('content-security-policy') ?? '', /default-src 'none'/);
    }
    const home = await (await get('/')).text();
    assert.match(home, /<html lang="en">/);
    assert.match(home, /href="\/login"/);
    assert.match(home, /href="\/supported-markets"/);
    const mac = await (await get('/download/macos?lang=de')).text();
    assert.match(mac, /data-macos-release-version="0\.1\.246">Version 0\.1\.246 · Universal-DMG</);
    assert.match(mac, /href="http:\/\/[^"]+\/downloads\/macos\/Brannoway-latest\.dmg" download/);
  });

  test('their language is a valid lang parameter, else the language cookie, else English', async () => {
    const cases: Array<[string, string | undefined, string]> = [
      ['/?lang=pl', undefined, 'pl'],
      ['/?lang=xx', 'tallowmere_language=de', 'de'],
      ['/download?lang=fr', 'tallowmere_language=de', 'fr'],
      ['/download', 'tallowmere_language=klingon', 'en'],
    ];
    for (const [path, cookie, language] of cases) {
      const text = await (await fetch(`${h.standIn.url}${path}`, { headers: cookie ? { Cookie: cookie } : {} })).text();
      assert.match(text, new RegExp(`<html lang="${language}">`), path);
    }
    const polish = await (await get('/?lang=pl')).text();
    assert.match(polish, /href="\/login\?lang=pl"/);
    assert.match(polish, /Brannoway — śledzenie portfela i planowanie FIRE/);
  });
});
