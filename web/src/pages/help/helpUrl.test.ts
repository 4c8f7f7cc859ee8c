import { describe, expect, it } from 'vitest';
import { contextArticles, helpContextOf, helpUrl } from './helpUrl';

describe('helpUrl', () => {
  it.each([
    [{ language: 'pl' }, '/help/pl/'],
    [{ language: 'es', article: 'imports/universal' }, '/help/en/imports/universal/'],
    [{ language: 'de', article: 'fire-plan', context: 'fire', theme: 'dark' }, '/help/de/fire-plan/?context=fire&theme=dark'],
    [{ language: 'fr', article: 'accounts', anchor: 'IKE limit/2026' }, '/help/fr/accounts/#IKE%20limit%2F2026'],
    [{ language: 'en', theme: 'light', anchor: 'a' }, '/help/en/?theme=light#a'],
  ])('%j → %s', (parts, url) => expect(helpUrl(parts)).toBe(url));

  it.each([
    [{ language: 'en', article: 'Accounts' }, 'Invalid help article slug'],
    [{ language: 'en', article: 'imports//universal' }, 'Invalid help article slug'],
    [{ language: 'en', article: '../etc' }, 'Invalid help article slug'],
    [{ language: 'en', context: '1fire' }, 'Invalid help context'],
    [{ language: 'en', context: 'Fire' }, 'Invalid help context'],
    [{ language: 'en', theme: 'blue' }, 'Invalid help theme'],
  ])('%j fails with %s', (parts, message) => expect(() => helpUrl(parts)).toThrow(message));
});

describe('helpContextOf', () => {
  it.each([
    ['/accounts/limits', 'account-limits'],
    ['/accounts/limits/2026', 'account-limits'],
    ['/public/abc/accounts/limits', 'account-limits'],
    ['/public/abc/papers/instrument/1', 'assets'],
    ['/accounts', 'accounts'],
    ['/accounts/limitsx', 'accounts'],
    ['/transactions/import?step=2', 'import'],
    ['/transactions/new', 'transactions'],
    ['/settings/ai-apps', 'ai-apps'],
    ['/settings/security', 'settings'],
    ['/etf-analysis/x', 'etfs'],
    ['/allocation-plan', 'allocation'],
    ['/net-worth', 'net-worth'],
    ['/support', ''],
    ['/', ''],
    ['/public/abc', ''],
  ])('%s → %s', (path, context) => expect(helpContextOf(path)).toBe(context));

  it('offers the context articles in order', () => {
    expect(contextArticles('import')).toEqual(['imports', 'imports/universal', 'transactions']);
    expect(contextArticles('nothing')).toEqual([]);
  });
});

describe('help centre pages', () => {
  /** The articles named by `<HelpLink article="…">` in the interface's sources. */
  async function helpLinkArticles(): Promise<string[]> {
    const { readdirSync, readFileSync } = await import('node:fs');
    const { join } = await import('node:path');
    const root = join(import.meta.dirname, '..', '..');
    const files = (readdirSync(root, { recursive: true }) as string[]).filter((name) => name.endsWith('.tsx') && !name.includes('.test.'));
    return files.flatMap((name) => [...readFileSync(join(root, name), 'utf8').matchAll(/<HelpLink\b[^>]*?\barticle="([^"]+)"/g)].map((match) => match[1]!));
  }

  it('has a page in four languages for every article the interface links to', async () => {
    const { CONTEXT_ARTICLES } = await import('./helpUrl');
    const { IMPORT_SOURCES } = await import('../imports/sources');
    const { helpSitePages } = await import('../../../../server/src/site/help/render.ts');
    const { EMBEDDED_CHANGELOG } = await import('../../help/embeddedChangelog');
    const paths = new Set(helpSitePages(EMBEDDED_CHANGELOG).map((page) => page.path));
    const fromLinks = await helpLinkArticles();
    // The scan finds the links (a broken pattern would find none and pass).
    expect(fromLinks).toEqual(expect.arrayContaining(['position-transfers', 'support', 'desktop-installation', 'changelog']));
    const linked = new Set([...Object.values(CONTEXT_ARTICLES).flat(), ...IMPORT_SOURCES.map((source) => source.help), ...fromLinks, 'changelog']);
    const missing = [...linked].flatMap((slug) => ['en', 'pl', 'de', 'fr'].map((lang) => `${lang}/${slug}/index.html`)).filter((path) => !paths.has(path));
    expect(missing).toEqual([]);
  });
});
