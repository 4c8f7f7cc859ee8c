// The only server paths the Private Vault may ask for on its own: the public
// market-reference paths and the public FIRE rules.

const PSEUDO_ORIGIN = 'https://tallowmere.invalid';

/**
 * True when the path begins with "/" (not "//"), resolves inside a fixed
 * pseudo-origin to exactly the text before "?", contains no "%", and is a
 * market-reference path or the FIRE rules path. Anything that could be
 * rewritten by URL resolution (dot segments, backslashes, encoded characters,
 * another host) is refused.
 */
export function isPublicVaultHostPath(path: string): boolean {
  if (typeof path !== 'string' || !path.startsWith('/') || path.startsWith('//')) return false;
  let url: URL;
  try {
    url = new URL(path, PSEUDO_ORIGIN);
  } catch {
    return false;
  }
  const beforeQuery = path.split('?')[0];
  if (url.origin !== PSEUDO_ORIGIN || url.pathname !== beforeQuery || url.pathname.includes('%')) return false;
  return url.pathname.startsWith('/market-reference/') || url.pathname === '/fire-plan/rules';
}

export const HOST_PUBLIC_ONLY = 'Private Vault host accepts only public market-reference requests.';
