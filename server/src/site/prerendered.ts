// The prerendered public pages the web build writes under "prerender/<language>/":
// the embedded pages (sign-in, registration, legal pages, supported markets)
// are answered in the visitor's language with the application, and the macOS
// download page of the web site is the prerendered page without it, carrying
// the release manifest's version and installer.

import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { EMBEDDED_PRERENDER_FILES, normalizePublicPath, publicPageOf } from '../../../web/src/site/publicPageHead.ts';
import type { Language } from '../../../web/src/platform/languages.ts';

/** The prerendered file of an embedded public page in a language, when the build wrote it. */
export function embeddedPrerenderFile(distDir: string | null, path: string, language: Language): string | null {
  if (!distDir) return null;
  const output = publicPageOf(normalizePublicPath(path))?.output;
  if (!output || !EMBEDDED_PRERENDER_FILES.includes(output)) return null;
  const file = join(distDir, 'prerender', language, output);
  return existsSync(file) ? file : null;
}

const escapeHtml = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
const unescapeHtml = (text: string) => text.replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&#x27;|&#39;/g, "'").replace(/&amp;/g, '&');

/**
 * The prerendered macOS download page as a page of the web site: every
 * executable script and module preload removed (structured data stays), with
 * them the language switch and theme toggle that only the application
 * drives, the version line filled from its template and the download link
 * pointing at the release's installer. Null when the build wrote no such page.
 */
export function staticDownloadPage(distDir: string | null, language: Language, release: { version: string; dmgUrl: string }): string | null {
  if (!distDir) return null;
  const file = join(distDir, 'prerender', language, 'download-macos.html');
  if (!existsSync(file)) return null;
  return readFileSync(file, 'utf8')
    .replace(/[ \t]*<script\b(?![^>]*type="application\/ld\+json")[^>]*>[\s\S]*?<\/script>\r?\n?/gi, '')
    .replace(/[ \t]*<link\b[^>]*rel="modulepreload"[^>]*>\r?\n?/gi, '')
    .replace(/<div class="language-control[^"]*">[\s\S]*?<\/select><\/div>/, '')
    .replace(/<button\b[^>]*class="download-theme-toggle"[^>]*>[\s\S]*?<\/button>/, '')
    .replace(
      /<([a-z]+)([^>]*?) data-macos-release-version="[^"]*" data-version-template="([^"]*)"([^>]*)>[^<]*<\/\1>/i,
      (_whole, tag: string, before: string, template: string, after: string) => {
        const text = unescapeHtml(template).replace('__VERSION__', release.version);
        return `<${tag}${before} data-macos-release-version="${escapeHtml(release.version)}" data-version-template="${template}"${after}>${escapeHtml(text)}</${tag}>`;
      },
    )
    .replace(/(<a\b[^>]*?)href="[^"]*"([^>]*data-macos-download-link)/i, (_whole, start: string, rest: string) => `${start}href="${escapeHtml(release.dmgUrl)}"${rest}`);
}
