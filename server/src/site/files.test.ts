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
  for (const language of ['en', 'pl', 'de']) {
    mkdirSync(join(dist, 'prerender', language), { recursive: true });
    writeFileSync(join(dist, 'prerender', language, 'privacy.html'), `<!doctype html><html lang="${language}"><script>${PRE_PAINT}</script><div id="root"><h1>privacy ${language}</h1></div>`);
  }
  mkdirSync(join(dist, 'prerender', 'fr'), { recursive: true });
  writeFileSync(
    join(dist, 'prerender', 'fr', 'download-macos.html'),
    [
      '<html lang="fr"><head>',
      `    <script id="pre-paint-accent">${PRE_PAINT}</script>`,
      '    <script type="module" crossorigin src="/assets/main.js"></script>',
      '    <link rel="modulepreload" href="/assets/chunk.js">',
      '    <link rel="stylesheet" href="/assets/index.css">',
      '    <script type="application/ld+json" data-tallowmere-seo>{"@graph":[]}</script>',
      '</head><body><div id="root"><nav><div class="language-control language-control-compact"><label for="l">Langue</label><select id="l"><option value="fr">Français</option></select></div>',
      '<button type="button" class="download-theme-toggle" aria-label="Mode sombre"><svg><path d="M1"></path></svg></button><a href="/login">Se connecter</a></nav>',
      '<a class="ui-button" href="http://elsewhere.test/downloads/macos/Brannoway-latest.dmg" download="" data-macos-download-link="">Télécharger pour macOS</a>',
      '<span data-macos-release-version="" data-version-template="Version __VERSION__ · DMG universel">Apple Silicon et Intel</span></div></body></html>',
    ].join('\n'),
  );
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

  test('they look like the public pages: their own style sheet, the logo, and signing in and creating an account as buttons', async () => {
    const home = await (await get('/?lang=pl')).text();
    const sheet = /<link rel="stylesheet" href="([^"]+)"/.exec(home)?.[1];
    assert.equal(sheet, '/site.css');
    const css = await get(sheet!);
    assert.equal(css.status, 200);
    assert.match(css.headers.get('content-type') ?? '', /^text\/css/);
    assert.match(await css.text(), /\.site-button-primary \{[^}]*background: var\(--accent\)/);
    assert.match(home, /<a class="site-logo" href="\/" aria-label="Brannoway"><svg/);
    assert.match(home, /<a class="site-button site-button-primary" href="\/register\?lang=pl">Utwórz konto<\/a>/);
    assert.match(home, /<a class="site-button site-button-secondary" href="\/login\?lang=pl">Zaloguj się<\/a>/);
    // The rest stay links, and the buttons are not repeated among them.
    assert.match(home, /<ul class="site-links">[\s\S]*href="\/supported-markets\?lang=pl"/);
    assert.doesNotMatch(home.slice(home.indexOf('site-links')), /href="\/login/);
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

  test('the macOS download page is the prerendered page without the application, with the release version and installer', async () => {
    const reply = await get('/download/macos?lang=fr');
    const text = await reply.text();
    assert.doesNotMatch(text, /<script(?![^>]*application\/ld\+json)|modulepreload/);
    assert.match(text, /<script type="application\/ld\+json"/);
    // The controls only the application drives are left out; the rest of the navigation stays.
    assert.doesNotMatch(text, /<select|download-theme-toggle/);
    assert.match(text, /<nav>\s*<a href="\/login">Se connecter<\/a><\/nav>/);
    assert.match(text, /data-macos-release-version="0\.1\.246" data-version-template="[^"]+">Version 0\.1\.246 · DMG universel<\/span>/);
    assert.match(text, new RegExp(`href="${h.standIn.url}/downloads/macos/Brannoway-latest\\.dmg" download="" data-macos-download-link`));
    assert.match(reply.headers.get('content-security-policy') ?? '', /default-src 'none'.*style-src 'self'/);
  });
});

describe('prerendered public pages', () => {
  test('an embedded page is answered in a valid lang, else the language cookie, else English, with the application', async () => {
    const cases: Array<[string, string | undefined, string | null]> = [
      ['/privacy?lang=de', 'tallowmere_language=pl', 'de'],
      ['/privacy?lang=xx', 'tallowmere_language=pl', 'pl'],
      ['/privacy/', undefined, 'en'],
      ['/privacy?lang=fr', undefined, null],
    ];
    for (const [path, cookie, language] of cases) {
      const reply = await fetch(`${h.standIn.url}${path}`, { headers: cookie ? { Cookie: cookie } : {} });
      const text = await reply.text();
      assert.equal(reply.status, 200, path);
      if (language) assert.match(text, new RegExp(`<h1>privacy ${language}</h1>`), path);
      // No French file was built: the application's page document answers.
      else assert.match(text, /<div id="root"><\/div>/, path);
      assert.match(reply.headers.get('content-security-policy') ?? '', /script-src 'self' 'sha256-/, path);
    }
  });
});
