// The built web interface: files of the build folder, and the single-page
// fallback document for every other page address (so "/app", "/login" and
// deep routes load the application).

import type { IncomingMessage, ServerResponse } from 'node:http';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { resolveInside, sendFile } from '../http/files.ts';

export function handleWebInterface(distDir: string | null, req: IncomingMessage, res: ServerResponse, url: URL): boolean {
  const method = req.method ?? 'GET';
  if (!distDir || (method !== 'GET' && method !== 'HEAD')) return false;
  const file = resolveInside(distDir, url.pathname);
  if (file) {
    const immutable = url.pathname.startsWith('/assets/');
    sendFile(res, file, method, immutable ? 'public, max-age=31536000, immutable' : 'no-cache');
    return true;
  }
  // Missing files with an extension are real misses, not pages.
  if (/\.[a-z0-9]+$/i.test(url.pathname) || url.pathname.startsWith('/assets/')) return false;
  const fallback = [join(distDir, 'spa.html'), join(distDir, 'index.html')].find((f) => existsSync(f));
  if (!fallback) return false;
  sendFile(res, fallback, method, 'no-cache');
  return true;
}
