// Files of the product web site: the release manifest (built from this
// installation's settings), and whatever has been published under
// "downloads/" and "help/" of the site folder (update manifest, installers,
// release feed), then the release history and the help centre built with
// the web interface.

import type { IncomingMessage, ServerResponse } from 'node:http';
import { resolveInside, sendFile } from '../http/files.ts';
import type { Services } from '../services.ts';
import { EMBEDDED_CHANGELOG } from '../../../web/src/help/embeddedChangelog.ts';
import { sendStaticSitePage, siteLanguage } from './staticPages.ts';
import { embeddedPrerenderFile } from './prerendered.ts';
import { sendPageDocument } from '../web/webInterface.ts';

// Without a public origin (local and test runs) the site is the one the
// desktop program's local builds know: the stand-in on 127.0.0.1:3000.
const LOCAL_SITE_ORIGIN = 'http://127.0.0.1:3000';

export function releaseManifest(services: Services): Record<string, unknown> {
  const origin = services.config.publicOrigin || LOCAL_SITE_ORIGIN;
  return {
    schemaVersion: 1,
    latestVersion: services.config.releaseVersion,
    minimumSupportedVersion: services.config.minimumSupportedVersion,
    publishedAt: new Date(services.clock.now()).toISOString(),
    downloadPageUrl: `${origin}/download/macos`,
    dmgUrl: `${origin}/downloads/macos/Brannoway-latest.dmg`,
  };
}

/** Answers a site path; false when the path is not a site path. */
export function handleSiteRequest(services: Services, req: IncomingMessage, res: ServerResponse, url: URL): boolean {
  const path = url.pathname;
  const method = req.method ?? 'GET';
  if (method === 'GET' || method === 'HEAD') {
    const manifest = releaseManifest(services);
    const release = { version: String(manifest.latestVersion), dmgUrl: String(manifest.dmgUrl) };
    if (sendStaticSitePage(res, path, method, url.searchParams, req.headers.cookie, release, services.config.webDistDir)) return true;
    // The embedded public pages in the visitor's language, prerendered by the build; the application takes over when it starts.
    const prerendered = embeddedPrerenderFile(services.config.webDistDir, path, siteLanguage(url.searchParams, req.headers.cookie));
    if (prerendered) {
      sendPageDocument(res, prerendered, method, services.config.publicOrigin || null);
      return true;
    }
  }
  if (!path.startsWith('/downloads/') && !path.startsWith('/help/')) return false;
  if (method !== 'GET' && method !== 'HEAD') {
    res.writeHead(405, { Allow: 'GET, HEAD', 'Content-Type': 'text/plain; charset=utf-8' }).end('Method not allowed.');
    return true;
  }
  // The help centre's search index is imported as a module by the desktop program's page, from another origin.
  if (path.startsWith('/help/pagefind/')) res.setHeader('Access-Control-Allow-Origin', '*');
  const published = resolveInside(services.config.siteDir, path);
  if (published) {
    sendFile(res, published, method, 'no-store');
    return true;
  }
  if (path === '/help/changelog.json') {
    // The release history the web interface embeds, from the same source.
    const body = JSON.stringify(EMBEDDED_CHANGELOG);
    res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store', 'Access-Control-Allow-Origin': '*' });
    res.end(method === 'HEAD' ? undefined : body);
    return true;
  }
  // The help centre the web build wrote beside the interface.
  const built = path.startsWith('/help/') && services.config.webDistDir ? resolveInside(services.config.webDistDir, path.endsWith('/') ? `${path}index.html` : path) : null;
  if (built) {
    sendFile(res, built, method, 'no-store');
    return true;
  }
  if (path === '/downloads/macos/release.json') {
    const body = JSON.stringify(releaseManifest(services));
    res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end(method === 'HEAD' ? undefined : body);
    return true;
  }
  res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' }).end('Not found.');
  return true;
}
