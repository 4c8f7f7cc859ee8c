// Where to come back after help opened in the system browser: the help link
// stores the page under a random token and passes the token to the help
// pages, which later open "tallowmere://help-return?token=…".

import { WORKING_STATE_KEYS } from '../platform/storage/storageKeys';
import { normalizeInAppPath } from '../auth/returnPath';

export const HELP_RETURNS_KEY = WORKING_STATE_KEYS.helpReturns;
const LIFETIME_MS = 86_400_000;
const KEPT = 20;
const PSEUDO_ORIGIN = 'https://help-return.invalid';
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

interface HelpReturn {
  path: string;
  expires: number;
}

export function isUuid(value: unknown): value is string {
  return typeof value === 'string' && UUID.test(value);
}

/**
 * The path as the router matches it: each segment percent-decoded, in any
 * letter case ("/HELP/x" and "/%68elp/x" both open the help centre).
 */
function routedPath(pathname: string): string {
  return pathname
    .split('/')
    .map((segment) => {
      try {
        return decodeURIComponent(segment).replace(/\//g, '%2F');
      } catch {
        return segment;
      }
    })
    .join('/')
    .toLowerCase();
}

/** A safe in-app path outside the help section, in its normal form, or null. */
export function helpReturnPath(value: unknown): string | null {
  const path = normalizeInAppPath(value);
  if (path === null) return null;
  const pathname = routedPath(new URL(path, PSEUDO_ORIGIN).pathname);
  if (pathname === '/help' || pathname.startsWith('/help/')) return null;
  return path;
}

function readReturns(storage: Storage, now: number): [string, HelpReturn][] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(storage.getItem(HELP_RETURNS_KEY) ?? '{}');
  } catch {
    return [];
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return [];
  const kept: [string, HelpReturn][] = [];
  for (const [token, entry] of Object.entries(parsed as Record<string, unknown>)) {
    if (!isUuid(token) || typeof entry !== 'object' || entry === null) continue;
    const { path, expires } = entry as Record<string, unknown>;
    if (typeof expires !== 'number' || !Number.isFinite(expires) || expires <= now) continue;
    const safe = helpReturnPath(path);
    if (safe !== null) kept.push([token, { path: safe, expires }]);
  }
  return kept;
}

/** Stores a return target for a day; the token, or null for an unsafe path or a storage failure. */
export function rememberHelpReturn(storage: Storage, path: string, now = Date.now()): string | null {
  const safe = helpReturnPath(path);
  if (safe === null) return null;
  try {
    const kept = readReturns(storage, now).slice(-(KEPT - 1));
    const token = crypto.randomUUID();
    kept.push([token, { path: safe, expires: now + LIFETIME_MS }]);
    storage.setItem(HELP_RETURNS_KEY, JSON.stringify(Object.fromEntries(kept)));
    return token;
  } catch {
    return null;
  }
}

/** The stored path of a live token, or null. */
export function lookupHelpReturn(storage: Storage, token: string | null, now = Date.now()): string | null {
  if (!isUuid(token)) return null;
  try {
    return readReturns(storage, now).find(([stored]) => stored === token)?.[1].path ?? null;
  } catch {
    return null;
  }
}

/** The help URL with the return token and, in the desktop program, the marker native=1. */
export function decorateHelpUrl(url: string, token: string | null, desktop: boolean): string {
  const resolved = new URL(url, PSEUDO_ORIGIN);
  if (isUuid(token)) resolved.searchParams.set('from', token);
  if (desktop) resolved.searchParams.set('native', '1');
  if (resolved.origin === PSEUDO_ORIGIN) return `${resolved.pathname}${resolved.search}${resolved.hash}`;
  return resolved.toString();
}

/** The path a help-return deep link leads to, or null when it is not one or its token is unknown. */
export function helpReturnTarget(link: string, storage: Storage, now = Date.now()): string | null {
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    return null;
  }
  if (url.protocol !== 'tallowmere:' || url.host !== 'help-return') return null;
  if (url.pathname !== '' && url.pathname !== '/') return null;
  return lookupHelpReturn(storage, url.searchParams.get('token'), now);
}

/** The route a widget deep link opens, or null. */
export function widgetLinkRoute(link: string): string | null {
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    return null;
  }
  if (url.protocol !== 'tallowmere:' || url.host !== 'widget') return null;
  if (url.pathname === '/fire') return '/fire';
  if (url.pathname === '/dashboard') return '/dashboard';
  return null;
}
