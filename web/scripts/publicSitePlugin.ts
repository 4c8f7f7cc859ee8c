// Vite plugin: writes the site root's "sitemap.xml" and "robots.txt" for the
// product web site named by VITE_SITE_DOMAIN (the local stand-in when unset),
// and the prerendered public pages "prerender/<language>/<file>" rendered into
// the built page shell.

import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { createServer, loadEnv, type Plugin } from 'vite';
import { textPacks } from './textPacksPlugin.ts';
import { robotsTxt, siteOriginOf, sitemapXml } from '../src/site/publicPageHead.ts';

type PrerenderModule = typeof import('../src/app/seo/prerenderEntry.tsx');

// The test environment's DOM (jsdom ships no type declarations): the parts used here.
interface DomWindow {
  document: unknown;
  navigator: unknown;
  localStorage: unknown;
  sessionStorage: unknown;
  location: unknown;
  HTMLElement: unknown;
  Node: unknown;
  matchMedia?: unknown;
  close(): void;
}
type DomConstructor = new (html: string, options: { url: string }) => { window: DomWindow };
const JSDOM_MODULE = 'jsdom';

const BROWSER_GLOBALS = ['window', 'document', 'navigator', 'localStorage', 'sessionStorage', 'location', 'HTMLElement', 'Node', 'matchMedia'] as const;

/** Runs `work` with a browser-like global environment at the site origin, restoring the globals afterwards. */
async function withBrowserGlobals<T>(origin: string, work: () => Promise<T>): Promise<T> {
  const { JSDOM } = (await import(JSDOM_MODULE)) as { JSDOM: DomConstructor };
  const dom = new JSDOM('<!doctype html><html><head></head><body></body></html>', { url: `${origin}/` });
  const globals = globalThis as Record<string, unknown>;
  const saved = new Map<string, PropertyDescriptor | undefined>();
  const window = dom.window;
  const values: Record<string, unknown> = {
    window,
    document: window.document,
    navigator: window.navigator,
    localStorage: window.localStorage,
    sessionStorage: window.sessionStorage,
    location: window.location,
    HTMLElement: window.HTMLElement,
    Node: window.Node,
    matchMedia: () => ({ matches: false, addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {} }),
  };
  window.matchMedia = values.matchMedia;
  for (const name of BROWSER_GLOBALS) {
    saved.set(name, Object.getOwnPropertyDescriptor(globals, name));
    Object.defineProperty(globals, name, { value: values[name], configurable: true, writable: true });
  }
  try {
    return await work();
  } finally {
    for (const [name, descriptor] of saved) {
      if (descriptor) Object.defineProperty(globals, name, descriptor);
      else delete globals[name];
    }
    dom.window.close();
  }
}

/**
 * A prerendered page's language is known: its texts (see textPacksPlugin.ts) start downloading beside the
 * application's script, which waits for them before its first render.
 */
function withTextsPreload(html: string, language: string, assets: readonly string[]): string {
  const pack = assets.find((name) => name.startsWith(`_texts_texts-${language}-start-`) && name.endsWith('.js'));
  if (!pack) throw new Error(`The build wrote no start texts for ${language}.`);
  return html.replace(/(<script type="module"[^>]*><\/script>)/, `$1\n    <link rel="modulepreload" crossorigin href="/assets/${pack}">`);
}

/** Renders every prerendered page of the built shell into the output folder. */
export async function writePrerenderedPages(root: string, outDir: string, origin: string, mode: string): Promise<number> {
  const shell = readFileSync(join(outDir, 'index.html'), 'utf8');
  // The rendering server's own cache, so it never touches the project's.
  const cacheDir = mkdtempSync(join(tmpdir(), 'prerender-vite-'));
  const server = await createServer({
    root,
    mode,
    cacheDir,
    configFile: false,
    logLevel: 'error',
    plugins: [react(), textPacks()],
    server: { middlewareMode: true, hmr: false, ws: false, watch: null },
    appType: 'custom',
    optimizeDeps: { noDiscovery: true, include: [] },
  });
  try {
    return await withBrowserGlobals(origin, async () => {
      const entry = (await server.ssrLoadModule('/src/app/seo/prerenderEntry.tsx')) as PrerenderModule;
      const files = entry.prerenderedFiles(shell, origin);
      const assets = readdirSync(join(outDir, 'assets'));
      for (const { file, html } of files) {
        const target = join(outDir, file);
        mkdirSync(dirname(target), { recursive: true });
        writeFileSync(target, withTextsPreload(html, file.split('/')[1], assets));
      }
      return files.length;
    });
  } finally {
    await server.close();
    rmSync(cacheDir, { recursive: true, force: true });
  }
}

export function publicSiteFiles(): Plugin {
  let outDir = 'dist';
  let root = '.';
  let mode = 'production';
  let origin = siteOriginOf(undefined);
  return {
    name: 'public-site-files',
    apply: 'build',
    configResolved(config) {
      root = config.root;
      mode = config.mode;
      outDir = resolve(config.root, config.build.outDir);
      origin = siteOriginOf(loadEnv(config.mode, config.envDir || config.root, 'VITE_').VITE_SITE_DOMAIN ?? process.env.VITE_SITE_DOMAIN);
    },
    async closeBundle() {
      writeFileSync(join(outDir, 'sitemap.xml'), sitemapXml(origin));
      writeFileSync(join(outDir, 'robots.txt'), robotsTxt(origin));
      await writePrerenderedPages(root, outDir, origin, mode);
    },
  };
}
