import { describe, expect, it } from 'vitest';
import {
  applyPublicPageHead,
  buildPublicPageHead,
  prerenderedDocument,
  robotsTxt,
  sitemapXml,
  siteOriginOf,
} from './publicPageHead';

const ORIGIN = 'https://brannoway.example';
const robotsOf = (head: ReturnType<typeof buildPublicPageHead>) => head.tags[0].attrs.content;

describe('buildPublicPageHead', () => {
  it.each([
    ['/login', 'de', '?lang=de', true, 'https://brannoway.example/login?lang=de', 'Bei Brannoway anmelden'],
    ['/login', 'en', '?invite=x', false, 'https://brannoway.example/login', 'Log in to Brannoway'],
    ['/register', 'en', '?connect=abcdefghijklmnopqrstu', false, 'https://brannoway.example/register', 'Create a Brannoway account'],
    ['/privacy/', 'en', '', true, 'https://brannoway.example/privacy', 'Brannoway privacy policy'],
    ['/terms', 'xx', '?utm=1', true, 'https://brannoway.example/terms', 'Brannoway terms of service'],
    ['/', 'fr', '', true, 'https://brannoway.example/?lang=fr', 'Brannoway — suivi de portefeuille et planification FIRE'],
  ])('%s in %s with %j: indexable %s', (path, language, query, indexable, canonical, title) => {
    const head = buildPublicPageHead(path, language, query, ORIGIN);
    expect(head).toMatchObject({ publicPage: true, indexable, canonical, title });
    expect(robotsOf(head)).toBe(indexable ? 'index, follow, max-image-preview:large' : 'noindex, follow');
  });

  it('gives a page outside the table only the robots meta', () => {
    const head = buildPublicPageHead('/dashboard', 'pl', '', ORIGIN);
    expect(head).toEqual({
      publicPage: false,
      indexable: false,
      title: 'Brannoway',
      canonical: null,
      tags: [{ tag: 'meta', attrs: { name: 'robots', content: 'noindex, follow' } }],
    });
  });

  it('writes the 29 tags of a public page in order', () => {
    const head = buildPublicPageHead('/cookies', 'pl', '', ORIGIN);
    const keys = head.tags.map((tag) => tag.attrs.name ?? tag.attrs.property ?? tag.attrs.hreflang ?? tag.attrs.rel ?? tag.attrs.type);
    expect(keys).toEqual([
      'robots', 'description', 'canonical', 'en', 'pl', 'de', 'fr', 'x-default',
      'og:type', 'og:title', 'og:description', 'og:url', 'og:site_name', 'og:locale', 'og:image', 'og:image:secure_url',
      'og:image:type', 'og:image:width', 'og:image:height', 'og:image:alt', 'og:locale:alternate', 'og:locale:alternate',
      'og:locale:alternate', 'twitter:card', 'twitter:title', 'twitter:description', 'twitter:image', 'twitter:image:alt',
      'application/ld+json',
    ]);
    const byKey = (key: string) => head.tags.find((tag) => tag.attrs.property === key || tag.attrs.name === key)?.attrs.content;
    expect(byKey('og:locale')).toBe('pl_PL');
    expect(head.tags.filter((tag) => tag.attrs.property === 'og:locale:alternate').map((tag) => tag.attrs.content)).toEqual(['en_US', 'de_DE', 'fr_FR']);
    expect(head.tags[7].attrs.href).toBe('https://brannoway.example/cookies');
    expect(head.tags[6].attrs.href).toBe('https://brannoway.example/cookies?lang=fr');
    expect(byKey('og:image')).toBe('https://brannoway.example/social/tallowmere-og.png');
    const data = JSON.parse(head.tags[28].content!);
    expect(data['@graph'][1]).toMatchObject({ '@id': 'https://brannoway.example/cookies?lang=pl#webpage', inLanguage: 'pl', isPartOf: { '@id': 'https://brannoway.example/#website' } });
  });

  it('escapes "<" in the structured data', () => {
    const head = buildPublicPageHead('/terms', 'en', '', 'https://a.example/<x>');
    const script = head.tags[head.tags.length - 1].content!;
    expect(script).not.toContain('<');
    expect(script).toContain('\\u003cx>');
    expect(JSON.parse(script)['@graph'][0].url).toBe('https://a.example/<x>/');
  });
});

describe('applyPublicPageHead', () => {
  it('leaves only the robots meta and restores the title when leaving a public page', () => {
    document.head.innerHTML = '<link rel="stylesheet" href="/a.css"><meta name="robots" content="noindex, follow"><meta name="viewport" content="width=device-width">';
    document.title = 'Brannoway';
    applyPublicPageHead(document, '/terms', 'en', '', ORIGIN);
    expect(document.title).toBe('Brannoway terms of service');
    expect(document.head.querySelectorAll('[data-tallowmere-seo]')).toHaveLength(29);
    expect(document.head.querySelectorAll('meta[name="robots"]')).toHaveLength(1);

    applyPublicPageHead(document, '/dashboard', 'en', '', ORIGIN);
    expect(document.title).toBe('Brannoway');
    const own = [...document.head.querySelectorAll('[data-tallowmere-seo]')].map((element) => element.outerHTML);
    expect(own).toEqual(['<meta name="robots" content="noindex, follow" data-tallowmere-seo="">']);
    expect(document.head.querySelector('link[rel="stylesheet"]')).not.toBeNull();
    expect(document.head.querySelector('meta[name="viewport"]')).not.toBeNull();
  });

  it('keeps a title some page set itself when moving between private pages', () => {
    document.head.innerHTML = '';
    document.title = 'Dashboard · Brannoway';
    applyPublicPageHead(document, '/fire', 'en', '', ORIGIN);
    expect(document.title).toBe('Dashboard · Brannoway');
  });
});

describe('site root files', () => {
  it('lists 36 sitemap entries, each path in en, pl, de and fr, and not the Windows download', () => {
    const xml = sitemapXml(ORIGIN);
    const locs = [...xml.matchAll(/<loc>([^<]*)<\/loc>/g)].map((match) => match[1]);
    expect(locs).toHaveLength(36);
    expect(locs.slice(0, 4)).toEqual([
      'https://brannoway.example/',
      'https://brannoway.example/?lang=pl',
      'https://brannoway.example/?lang=de',
      'https://brannoway.example/?lang=fr',
    ]);
    expect(locs.some((loc) => loc.includes('/download/windows'))).toBe(false);
    expect(xml).toContain('xmlns="http://www.sitemaps.org/schemas/sitemap/0.9"');
  });

  it('keeps private areas out of robots and names the three sitemaps', () => {
    const text = robotsTxt(ORIGIN);
    expect(text).toMatch(/^User-agent: \*\nAllow: \/\n/);
    expect(text.match(/^Disallow: /gm)).toHaveLength(20);
    expect(text).toContain('Disallow: /public\n');
    expect(text).toContain('Sitemap: https://brannoway.example/help/sitemap-index.xml');
  });

  it.each([
    [undefined, 'http://127.0.0.1:3000'],
    ['', 'http://127.0.0.1:3000'],
    ['brannoway.example/', 'https://brannoway.example'],
    ['http://127.0.0.1:4100', 'http://127.0.0.1:4100'],
  ])('site origin of %j is %s', (setting, origin) => {
    expect(siteOriginOf(setting)).toBe(origin);
  });
});

describe('prerendered document', () => {
  const SHELL = [
    '<!doctype html>',
    '<html lang="en">',
    '  <head>',
    '    <meta name="robots" content="noindex, follow" />',
    '    <title>Brannoway</title>',
    '    <script type="module" crossorigin src="/assets/index.js"></script>',
    '    <link rel="stylesheet" crossorigin href="/assets/index.css">',
    '  </head>',
    '  <body>',
    '    <div id="root"></div>',
    '  </body>',
    '</html>',
  ].join('\n');

  it('sets the language and title, drops the shell robots meta, puts the tags after the style sheet and the markup in the root', () => {
    const html = prerenderedDocument(SHELL, '/privacy', 'de', '<main>Preis $& $1<span style="width:38%">x</span></main>', 'https://example.test');
    expect(html).toContain('<html lang="de">');
    expect(html).toContain('<title>Datenschutzerklärung von Brannoway</title>');
    expect(html.match(/name="robots"/g)).toHaveLength(1);
    expect(html).toContain('<meta name="robots" content="index, follow, max-image-preview:large" data-tallowmere-seo>');
    const stylesheet = html.indexOf('rel="stylesheet"');
    const firstTag = html.indexOf('data-tallowmere-seo');
    expect(stylesheet).toBeGreaterThan(0);
    expect(firstTag).toBeGreaterThan(stylesheet);
    expect(html.indexOf('</head>')).toBeGreaterThan(html.lastIndexOf('data-tallowmere-seo'));
    expect(html.match(/data-tallowmere-seo/g)).toHaveLength(29);
    expect(html).toContain('<link rel="canonical" href="https://example.test/privacy?lang=de" data-tallowmere-seo>');
    expect(html).toContain('<div id="root"><main>Preis $& $1<span>x</span></main></div>');
  });
});
