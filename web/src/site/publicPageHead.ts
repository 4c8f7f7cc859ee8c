// The head of the public pages: titles, descriptions, canonical and language
// alternates, link previews and structured data, plus the sitemap and robots
// files of the site root. Pure functions shared by the page and the build.

import { publicSite } from '../i18n/dictionary/publicSite.ts';
import { LOCAL_SITE_ORIGIN, SITE_ORIGINS, siteOriginOf } from '../desktop/siteOrigins.ts';
import type { Language } from '../platform/languages.ts';

export const PUBLIC_LANGUAGES = ['en', 'pl', 'de', 'fr'] as const satisfies readonly Language[];
// The site's origin has one reader, shared with the desktop program's release check.
export { LOCAL_SITE_ORIGIN, siteOriginOf };
export const SITE_ORIGIN = SITE_ORIGINS.current;
export const SITE_NAME = 'Brannoway';
export const DEFAULT_TITLE = 'Brannoway';
export const SEO_MARKER = 'data-tallowmere-seo';
export const OPEN_GRAPH_LOCALES: Readonly<Record<Language, string>> = { en: 'en_US', pl: 'pl_PL', de: 'de_DE', fr: 'fr_FR' };
export const socialImageUrl = (origin: string = SITE_ORIGIN): string => `${origin}/social/tallowmere-og.png`;

type Texts = Readonly<Record<Language, string>>;

export interface PublicPageMetadata {
  path: string;
  /** The prerendered file, when the page is prerendered. */
  output: string | null;
  /** The page of the static site, when the path is one. */
  staticPath: string | null;
  metadata: Readonly<Record<Language, { title: string; description: string }>>;
}

function metadataOf(title: Texts, description: Texts): PublicPageMetadata['metadata'] {
  const entry = (language: Language) => ({ title: title[language], description: description[language] });
  return { en: entry('en'), pl: entry('pl'), de: entry('de'), fr: entry('fr') };
}

const row = (path: string, output: string | null, staticPath: string | null, key: keyof typeof PAGE_KEYS): PublicPageMetadata => {
  const [title, description] = PAGE_KEYS[key];
  return { path, output, staticPath, metadata: metadataOf(title, description) };
};

const PAGE_KEYS = {
  home: [publicSite['home.title'], publicSite['home.description']],
  supportedMarkets: [publicSite['supportedMarkets.title'], publicSite['supportedMarkets.description']],
  downloadMacos: [publicSite['downloadMacos.title'], publicSite['downloadMacos.description']],
  terms: [publicSite['terms.title'], publicSite['terms.description']],
  login: [publicSite['login.title'], publicSite['login.description']],
  register: [publicSite['register.title'], publicSite['register.description']],
  privacy: [publicSite['privacy.title'], publicSite['privacy.description']],
  cookies: [publicSite['cookies.title'], publicSite['cookies.description']],
  download: [publicSite['download.title'], publicSite['download.description']],
  downloadWindows: [publicSite['downloadWindows.title'], publicSite['downloadWindows.description']],
} as const;

/** The public pages, by path. */
export const PUBLIC_PAGES: readonly PublicPageMetadata[] = [
  row('/', 'index.html', '', 'home'),
  row('/supported-markets', 'supported-markets.html', null, 'supportedMarkets'),
  row('/download/macos', 'download-macos.html', 'download-macos', 'downloadMacos'),
  row('/terms', 'terms.html', null, 'terms'),
  row('/login', 'login.html', null, 'login'),
  row('/register', 'register.html', null, 'register'),
  row('/privacy', 'privacy.html', null, 'privacy'),
  row('/cookies', 'cookies.html', null, 'cookies'),
  row('/download', null, 'download', 'download'),
  row('/download/windows', null, 'download-windows', 'downloadWindows'),
];

const PAGES_BY_PATH = new Map(PUBLIC_PAGES.map((page) => [page.path, page]));
const TABLE_TITLES = new Set(PUBLIC_PAGES.flatMap((page) => PUBLIC_LANGUAGES.map((language) => page.metadata[language].title)));

/** The prerendered files served by the stand-in: the pages without their own static page. */
export const EMBEDDED_PRERENDER_FILES: readonly string[] = ['login.html', 'register.html', 'privacy.html', 'terms.html', 'cookies.html', 'supported-markets.html'];

export interface HeadTag {
  tag: 'meta' | 'link' | 'script';
  attrs: Readonly<Record<string, string>>;
  content?: string;
}

export interface PublicPageHead {
  publicPage: boolean;
  indexable: boolean;
  title: string;
  canonical: string | null;
  tags: readonly HeadTag[];
}

export function normalizePublicPath(path: string): string {
  const trimmed = path.endsWith('/') ? path.slice(0, -1) : path;
  return trimmed === '' ? '/' : trimmed;
}

function languageOf(value: string | null | undefined): Language {
  return (PUBLIC_LANGUAGES as readonly string[]).includes(value ?? '') ? (value as Language) : 'en';
}

export function publicPageOf(path: string): PublicPageMetadata | null {
  return PAGES_BY_PATH.get(normalizePublicPath(path)) ?? null;
}

export function canonicalUrl(path: string, language: Language, origin: string = SITE_ORIGIN): string {
  return `${origin}${path}${language === 'en' ? '' : `?lang=${language}`}`;
}

const ROBOTS_INDEX = 'index, follow, max-image-preview:large';
const ROBOTS_NOINDEX = 'noindex, follow';
const meta = (attrs: Record<string, string>): HeadTag => ({ tag: 'meta', attrs });
const property = (name: string, content: string) => meta({ property: name, content });
const named = (name: string, content: string) => meta({ name, content });

function queryParams(query: string | URLSearchParams | undefined): URLSearchParams {
  if (query instanceof URLSearchParams) return query;
  return new URLSearchParams(query ?? '');
}

/** The structured data as JSON whose "<" never closes the script element. */
export function structuredDataJson(value: unknown): string {
  return JSON.stringify(value).replace(/</g, '\\u003c');
}

export function buildPublicPageHead(
  path: string,
  requestedLanguage: string | null | undefined,
  query?: string | URLSearchParams,
  origin: string = SITE_ORIGIN,
): PublicPageHead {
  const normalized = normalizePublicPath(path);
  const language = languageOf(requestedLanguage);
  const page = PAGES_BY_PATH.get(normalized);
  const params = queryParams(query);
  const onlyLanguage = [...params.keys()].every((key) => key === 'lang');
  const indexable = page !== undefined && (normalized !== '/login' && normalized !== '/register' ? true : onlyLanguage);
  const robots = named('robots', indexable ? ROBOTS_INDEX : ROBOTS_NOINDEX);
  if (!page) return { publicPage: false, indexable: false, title: DEFAULT_TITLE, canonical: null, tags: [robots] };

  const { title, description } = page.metadata[language];
  const canonical = canonicalUrl(normalized, language, origin);
  const image = socialImageUrl(origin);
  const imageAlt = PAGES_BY_PATH.get('/')!.metadata[language].title;
  const tags: HeadTag[] = [
    robots,
    named('description', description),
    { tag: 'link', attrs: { rel: 'canonical', href: canonical } },
    ...PUBLIC_LANGUAGES.map((alternate): HeadTag => ({
      tag: 'link',
      attrs: { rel: 'alternate', hreflang: alternate, href: canonicalUrl(normalized, alternate, origin) },
    })),
    { tag: 'link', attrs: { rel: 'alternate', hreflang: 'x-default', href: canonicalUrl(normalized, 'en', origin) } },
    property('og:type', 'website'),
    property('og:title', title),
    property('og:description', description),
    property('og:url', canonical),
    property('og:site_name', SITE_NAME),
    property('og:locale', OPEN_GRAPH_LOCALES[language]),
    property('og:image', image),
    property('og:image:secure_url', image),
    property('og:image:type', 'image/png'),
    property('og:image:width', '1200'),
    property('og:image:height', '630'),
    property('og:image:alt', imageAlt),
    ...PUBLIC_LANGUAGES.filter((other) => other !== language).map((other) => property('og:locale:alternate', OPEN_GRAPH_LOCALES[other])),
    named('twitter:card', 'summary_large_image'),
    named('twitter:title', title),
    named('twitter:description', description),
    named('twitter:image', image),
    named('twitter:image:alt', imageAlt),
    {
      tag: 'script',
      attrs: { type: 'application/ld+json' },
      content: structuredDataJson({
        '@context': 'https://schema.org',
        '@graph': [
          { '@type': 'WebSite', '@id': `${origin}/#website`, name: SITE_NAME, url: `${origin}/`, inLanguage: [...PUBLIC_LANGUAGES] },
          {
            '@type': 'WebPage',
            '@id': `${canonical}#webpage`,
            url: canonical,
            name: title,
            description,
            inLanguage: language,
            isPartOf: { '@id': `${origin}/#website` },
            primaryImageOfPage: { '@type': 'ImageObject', url: image, width: 1200, height: 630 },
          },
        ],
      }),
    },
  ];
  return { publicPage: true, indexable, title, canonical, tags };
}

const OWN_SELECTORS = [
  'meta[name="description"]',
  'meta[name="robots"]',
  'link[rel="canonical"]',
  'link[rel="alternate"][hreflang]',
  'meta[property^="og:"]',
  'meta[name^="twitter:"]',
  `script[type="application/ld+json"][${SEO_MARKER}]`,
].join(',');

/** Replaces the head tags of the previous page with those of the current one. */
export function applyPublicPageHead(
  doc: Document,
  path: string,
  language: string | null | undefined,
  query?: string | URLSearchParams,
  origin: string = SITE_ORIGIN,
): PublicPageHead {
  const head = buildPublicPageHead(path, language, query, origin);
  for (const element of [...doc.head.querySelectorAll(OWN_SELECTORS)]) element.remove();
  if (head.publicPage || TABLE_TITLES.has(doc.title)) doc.title = head.title;
  for (const tag of head.tags) {
    const element = doc.createElement(tag.tag);
    for (const [name, value] of Object.entries(tag.attrs)) element.setAttribute(name, value);
    if (tag.content !== undefined) element.textContent = tag.content;
    element.setAttribute(SEO_MARKER, '');
    doc.head.appendChild(element);
  }
  return head;
}

const escapeHtml = (text: string): string =>
  text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

/** The tags as markup, for the prerendered files. */
export function headTagsHtml(tags: readonly HeadTag[]): string {
  return tags
    .map((tag) => {
      const attrs = Object.entries(tag.attrs).map(([name, value]) => ` ${name}="${escapeHtml(value)}"`).join('');
      const opening = `<${tag.tag}${attrs} ${SEO_MARKER}>`;
      return tag.tag === 'script' ? `${opening}${tag.content ?? ''}</script>` : opening;
    })
    .join('\n    ');
}

const SITEMAP_PATHS = ['/', '/supported-markets', '/download', '/download/macos', '/privacy', '/cookies', '/terms', '/login', '/register'];

export function sitemapXml(origin: string = SITE_ORIGIN): string {
  const entries = SITEMAP_PATHS.flatMap((path) =>
    PUBLIC_LANGUAGES.map((language) => `  <url><loc>${escapeHtml(canonicalUrl(path, language, origin))}</loc></url>`),
  );
  return `<?xml version="1.0" encoding="UTF-8"?>\n<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">\n${entries.join('\n')}\n</urlset>\n`;
}

const ROBOTS_DISALLOWED = [
  '/admin', '/app', '/dashboard', '/accounts', '/account-history', '/benchmarks', '/currency-rates', '/fire', '/invitations',
  '/native-vault', '/papers', '/portfolios', '/portfolios-accounts', '/properties', '/public', '/transactions', '/workspaces',
  '/settings', '/verify-email', '/worker-log',
];

export function robotsTxt(origin: string = SITE_ORIGIN): string {
  return [
    'User-agent: *',
    'Allow: /',
    ...ROBOTS_DISALLOWED.map((path) => `Disallow: ${path}`),
    '',
    `Sitemap: ${origin}/sitemap.xml`,
    `Sitemap: ${origin}/tools-sitemap.xml`,
    `Sitemap: ${origin}/help/sitemap-index.xml`,
    '',
  ].join('\n');
}

/**
 * A prerendered public page: the shipped page shell in the page's language,
 * with its title, its head tags after the style sheet link (the shell's own
 * robots meta removed) and the page's markup inside the root element.
 */
export function prerenderedDocument(shell: string, path: string, language: Language, markup: string, origin: string = SITE_ORIGIN): string {
  const head = buildPublicPageHead(path, language, undefined, origin);
  let html = shell
    .replace(/<html\b[^>]*>/i, `<html lang="${language}">`)
    .replace(/<title>[\s\S]*?<\/title>/i, `<title>${escapeHtml(head.title)}</title>`)
    .replace(/[ \t]*<meta\s+name="robots"[^>]*>\r?\n?/gi, '');
  const tags = headTagsHtml(head.tags);
  const stylesheet = /<link\b[^>]*rel="stylesheet"[^>]*>/i.exec(html);
  if (stylesheet) {
    const end = stylesheet.index + stylesheet[0].length;
    html = `${html.slice(0, end)}\n    ${tags}${html.slice(end)}`;
  } else {
    html = html.replace(/<\/head>/i, `    ${tags}\n  </head>`);
  }
  // Style attributes are left out: the page's style policy refuses them in markup (the application sets them itself
  // when it starts). A function replacement, so "$" in the markup is never read as a pattern.
  const body = markup.replace(/ style="[^"]*"/g, '');
  return html.replace(/<div id="root"><\/div>/, () => `<div id="root">${body}</div>`);
}
