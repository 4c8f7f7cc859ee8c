// Where to go after signing in. Every return path read from outside (query,
// deep link, server answer) passes one check: an in-app path that begins with
// a single "/", holds no backslash, white space or control character, and
// stays on this application when resolved.

const PSEUDO_ORIGIN = 'https://return.invalid';

/** The normal form (path, query, fragment) of a safe in-app path, or null. */
export function normalizeInAppPath(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  if (!value.startsWith('/') || value.startsWith('//')) return null;
  // eslint-disable-next-line no-control-regex
  if (/[\\\s\u0000-\u001f\u007f]/.test(value)) return null;
  let url: URL;
  try {
    url = new URL(value, PSEUDO_ORIGIN);
  } catch {
    return null;
  }
  if (url.origin !== PSEUDO_ORIGIN) return null;
  return `${url.pathname}${url.search}${url.hash}`;
}

export function isSafeInAppPath(value: unknown): value is string {
  return normalizeInAppPath(value) !== null;
}

/** A safe in-app path, else "/app". */
export function safeReturnPath(value: unknown, fallback = '/app'): string {
  return normalizeInAppPath(value) ?? fallback;
}

const CONNECT_REQUEST = /^[A-Za-z0-9_-]{20,100}$/;

/** The page to open after signing in: an invitation, an AI app connection request, else "/app". */
export function returnTargetFromQuery(search: string | URLSearchParams): string {
  const params = typeof search === 'string' ? new URLSearchParams(search) : search;
  const invite = params.get('invite');
  if (invite) return `/invitations/${encodeURIComponent(invite)}`;
  const connect = params.get('connect');
  if (connect && CONNECT_REQUEST.test(connect)) return `/connect/authorize?request=${connect}`;
  return '/app';
}

/** The query that carries an invitation or a connection request between the sign-in and registration pages. */
export function carriedQuery(search: string | URLSearchParams): string {
  const params = typeof search === 'string' ? new URLSearchParams(search) : search;
  const invite = params.get('invite');
  if (invite) return `?invite=${encodeURIComponent(invite)}`;
  const connect = params.get('connect');
  if (connect && CONNECT_REQUEST.test(connect)) return `?connect=${connect}`;
  return '';
}
