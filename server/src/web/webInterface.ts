// The built web interface: files of the build folder, and the single-page
// fallback document for every other page address (so "/app", "/login" and
// deep routes load the application). The two page documents carry a strict
// Content-Security-Policy: scripts, styles, fonts and workers from this
// origin only, the inline pre-paint script by its hash, data: images, calls
// to this origin and the API's, and no framing by any page.

import { createHash } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { resolveInside, sendFile } from '../http/files.ts';

const PAGE_DOCUMENTS = new Set(['index.html', 'spa.html']);

/** The sha-256 sources of the inline scripts of a page document. */
export function inlineScriptHashes(html: string): string[] {
  const hashes: string[] = [];
  for (const match of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi)) {
    if (/\bsrc\s*=/i.test(match[1]!)) continue;
    hashes.push(`'sha256-${createHash('sha256').update(match[2]!, 'utf8').digest('base64')}'`);
  }
  return hashes;
}

export function contentSecurityPolicy(html: string, apiOrigin: string | null): string {
  const connect = ["'self'", ...(apiOrigin ? [apiOrigin] : [])];
  return [
    "default-src 'self'",
    `script-src 'self' ${inlineScriptHashes(html).join(' ')}`.trim(),
    "style-src 'self'",
    "img-src 'self' data:",
    "font-src 'self'",
    `connect-src ${connect.join(' ')}`,
    "worker-src 'self'",
    "manifest-src 'self'",
    "object-src 'none'",
    "base-uri 'self'",
    "form-action 'self'",
    "frame-ancestors 'none'",
  ].join('; ');
}

const cache = new Map<string, { mtimeMs: number; size: number; body: Buffer; policy: string }>();

export function sendPageDocument(res: ServerResponse, file: string, method: string, apiOrigin: string | null): void {
  const stat = statSync(file);
  let entry = cache.get(file);
  if (!entry || entry.mtimeMs !== stat.mtimeMs || entry.size !== stat.size) {
    const body = readFileSync(file);
    entry = { mtimeMs: stat.mtimeMs, size: stat.size, body, policy: contentSecurityPolicy(body.toString('utf8'), apiOrigin) };
    cache.set(file, entry);
  }
  res.writeHead(200, {
    'Content-Type': 'text/html; charset=utf-8',
    'Content-Length': String(entry.body.length),
    'Cache-Control': 'no-cache',
    'X-Content-Type-Options': 'nosniff',
    'Content-Security-Policy': entry.policy,
    'X-Frame-Options': 'DENY',
    'Referrer-Policy': 'no-referrer',
  });
  res.end(method === 'HEAD' ? undefined : entry.body);
}

export function handleWebInterface(
  distDir: string | null,
  req: IncomingMessage,
  res: ServerResponse,
  url: URL,
  apiOrigin: string | null = null,
): boolean {
  const method = req.method ?? 'GET';
  if (!distDir || (method !== 'GET' && method !== 'HEAD')) return false;
  const file = resolveInside(distDir, url.pathname);
  if (file) {
    if (PAGE_DOCUMENTS.has(basename(file)) && file === resolve(distDir, basename(file))) {
      sendPageDocument(res, file, method, apiOrigin);
      return true;
    }
    const immutable = url.pathname.startsWith('/assets/');
    sendFile(res, file, method, immutable ? 'public, max-age=31536000, immutable' : 'no-cache');
    return true;
  }
  // Missing files with an extension are real misses, not pages.
  if (/\.[a-z0-9]+$/i.test(url.pathname) || url.pathname.startsWith('/assets/')) return false;
  const fallback = [join(distDir, 'spa.html'), join(distDir, 'index.html')].find((f) => existsSync(f));
  if (!fallback) return false;
  sendPageDocument(res, fallback, method, apiOrigin);
  return true;
}
