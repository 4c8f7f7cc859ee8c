// The static pages of the product web site the stand-in plays: the landing
// page and the download choice. They are plain documents that link to the
// public pages of the application and never load it (the application hands
// these addresses back to the web server).

import type { ServerResponse } from 'node:http';
import { PUBLIC_PAGES, PUBLIC_LANGUAGES } from '../../../web/src/site/publicPageHead.ts';
import type { Language } from '../../../web/src/platform/languages.ts';
import { staticDownloadPage } from './prerendered.ts';
import { STATIC_SITE_STYLE, STATIC_SITE_STYLE_PATH } from './staticStyle.ts';

export const STATIC_SITE_PATHS: readonly string[] = ['/', '/download', '/download/windows', '/download/macos'];
const LANGUAGE_COOKIE = 'tallowmere_language';

const isLanguage = (value: string | null | undefined): value is Language => (PUBLIC_LANGUAGES as readonly string[]).includes(value ?? '');

/** The page language: a valid `lang` in the query, else the language cookie, else English. */
export function siteLanguage(query: URLSearchParams, cookieHeader: string | undefined): Language {
  const requested = query.get('lang');
  if (isLanguage(requested)) return requested;
  for (const part of (cookieHeader ?? '').split(';')) {
    const [name, ...rest] = part.trim().split('=');
    if (name !== LANGUAGE_COOKIE) continue;
    let value = rest.join('=');
    try {
      value = decodeURIComponent(value);
    } catch {
      continue;
    }
    if (isLanguage(value)) return value;
  }
  return 'en';
}

const escape = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

// The public pages each static page links to (those the application answers).
const LINKS: Record<string, readonly string[]> = {
  '/': ['/login', '/register', '/download', '/supported-markets', '/privacy', '/terms', '/cookies'],
  '/download': ['/download/windows', '/login', '/supported-markets', '/privacy', '/terms'],
  '/download/windows': ['/download', '/login', '/privacy', '/terms'],
  '/download/macos': ['/download', '/login', '/privacy', '/terms'],
};

const VERSION_LINE: Record<Language, string> = {
  en: 'Version {version} · Universal DMG',
  pl: 'Wersja {version} · uniwersalny DMG',
  de: 'Version {version} · Universal-DMG',
  fr: 'Version {version} · DMG universel',
};
const DOWNLOAD_LABEL: Record<Language, string> = {
  en: 'Download for macOS',
  pl: 'Pobierz na macOS',
  de: 'Für macOS herunterladen',
  fr: 'Télécharger pour macOS',
};

// Signing in and creating an account are the pages' actions; the other pages are plain links.
const BUTTONS: Record<string, 'primary' | 'secondary'> = { '/login': 'secondary', '/register': 'primary' };

const BUTTON_LABEL: Record<'/login' | '/register', Record<Language, string>> = {
  '/login': { en: 'Log in', pl: 'Zaloguj się', de: 'Anmelden', fr: 'Se connecter' },
  '/register': { en: 'Create account', pl: 'Utwórz konto', de: 'Konto erstellen', fr: 'Créer un compte' },
};

// The brand mark: a rounded square with a rising curve, and the two-tone name.
const LOGO = `<a class="site-logo" href="/" aria-label="Brannoway"><svg viewBox="0 0 512 512" width="32" height="32" aria-hidden="true" focusable="false"><rect width="512" height="512" rx="112" ry="112" fill="#3d6fd6"/><path d="M104 372 C 180 360, 220 300, 262 250 S 352 150, 408 136" fill="none" stroke="#ffffff" stroke-width="44" stroke-linecap="round"/><circle cx="408" cy="136" r="30" fill="#ffffff"/></svg><span aria-hidden="true" translate="no">Branno<span class="site-logo-accent">way</span></span></a>`;

export function staticPageHtml(path: string, language: Language, release: { version: string; dmgUrl: string } | null = null): string {
  const page = PUBLIC_PAGES.find((row) => row.path === path)!;
  const { title, description } = page.metadata[language];
  const suffix = language === 'en' ? '' : `?lang=${language}`;
  const targets = LINKS[path] ?? [];
  const buttons = targets
    .filter((target) => target in BUTTONS)
    .sort((a, b) => (BUTTONS[a] === 'primary' ? -1 : 0) - (BUTTONS[b] === 'primary' ? -1 : 0))
    .map((target) => `        <a class="site-button site-button-${BUTTONS[target]}" href="${escape(target + suffix)}">${escape(BUTTON_LABEL[target as '/login' | '/register'][language])}</a>`)
    .join('\n');
  const links = targets
    .filter((target) => !(target in BUTTONS))
    .map((target) => {
      const label = PUBLIC_PAGES.find((row) => row.path === target)?.metadata[language].title ?? target;
      return `        <li><a href="${escape(target + suffix)}">${escape(label)}</a></li>`;
    })
    .join('\n');
  return `<!doctype html>
<html lang="${language}">
  <head>
    <meta charset="utf-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1" />
    <link rel="icon" type="image/png" sizes="96x96" href="/favicon.png" />
    <title>${escape(title)}</title>
    <meta name="description" content="${escape(description)}" />
    <link rel="stylesheet" href="${STATIC_SITE_STYLE_PATH}" />
  </head>
  <body>
    <header class="site-header">${LOGO}</header>
    <main class="site-main" data-static-page="${escape(page.staticPath ?? '')}">
      <div class="site-card">
      <h1>${escape(title)}</h1>
      <p class="site-lead">${escape(description)}</p>
${buttons ? `      <div class="site-actions">\n${buttons}\n      </div>\n` : ''}${path === '/download/macos' && release ? `      <p class="site-release"><a href="${escape(release.dmgUrl)}" download data-macos-download-link="">${escape(DOWNLOAD_LABEL[language])}</a> <span data-macos-release-version="${escape(release.version)}">${escape(VERSION_LINE[language].replace('{version}', release.version))}</span></p>\n` : ''}      <ul class="site-links">
${links}
      </ul>
      </div>
    </main>
  </body>
</html>
`;
}

/** Answers a static site page; false for other paths. */
export function sendStaticSitePage(
  res: ServerResponse,
  path: string,
  method: string,
  query: URLSearchParams,
  cookieHeader: string | undefined,
  release: { version: string; dmgUrl: string } | null = null,
  distDir: string | null = null,
): boolean {
  if (path === STATIC_SITE_STYLE_PATH) {
    res.writeHead(200, { 'Content-Type': 'text/css; charset=utf-8', 'Cache-Control': 'no-cache', 'X-Content-Type-Options': 'nosniff' });
    res.end(method === 'HEAD' ? undefined : STATIC_SITE_STYLE);
    return true;
  }
  if (!STATIC_SITE_PATHS.includes(path)) return false;
  const language = siteLanguage(query, cookieHeader);
  // The download page the build prerendered, without the application; the plain page when there is none.
  const prerendered = path === '/download/macos' && release ? staticDownloadPage(distDir, language, release) : null;
  const body = prerendered ?? staticPageHtml(path, language, release);
  res.writeHead(200, {
    'Content-Type': 'text/html; charset=utf-8',
    'Cache-Control': 'no-cache',
    'X-Content-Type-Options': 'nosniff',
    'Content-Security-Policy': "default-src 'none'; img-src 'self' data:; style-src 'self'; font-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'",
    'X-Frame-Options': 'DENY',
    'Referrer-Policy': 'no-referrer',
  });
  res.end(method === 'HEAD' ? undefined : body);
  return true;
}
