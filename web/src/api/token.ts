// The access token: held in memory only, never in storage.

let accessToken: string | null = null;

export function currentAccessToken(): string | null {
  return accessToken;
}

export function setCurrentAccessToken(token: string | null): void {
  accessToken = token;
}

/** The token's payload (second part, base64url), unchecked; null when unreadable. */
export function tokenPayload(token: string): Record<string, unknown> | null {
  const part = token.split('.')[1];
  if (!part) return null;
  try {
    const base64 = part.replace(/-/g, '+').replace(/_/g, '/');
    const padded = base64 + '='.repeat((4 - (base64.length % 4)) % 4);
    const binary = atob(padded);
    const bytes = Uint8Array.from(binary, (ch) => ch.charCodeAt(0));
    const value: unknown = JSON.parse(new TextDecoder().decode(bytes));
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/** "anonymous", "public:<workspace>", "user:<sub>" or "authenticated". */
export function tokenIdentity(token: string | null | undefined): string {
  if (!token) return 'anonymous';
  const payload = tokenPayload(token);
  if (payload && typeof payload.publicWorkspaceId === 'string') return `public:${payload.publicWorkspaceId}`;
  if (payload && typeof payload.sub === 'string') return `user:${payload.sub}`;
  return 'authenticated';
}

export function isPublicWorkspaceToken(token: string): boolean {
  return typeof tokenPayload(token)?.publicWorkspaceId === 'string';
}

/**
 * The token a request uses: none given means the session token; null means
 * none; a public-view token as given; any other given token is replaced by the
 * session token when one is held (a page holding an old token sends the
 * latest one).
 */
export function effectiveToken(given: string | null | undefined): string | null {
  if (given === undefined) return accessToken;
  if (given === null) return null;
  if (isPublicWorkspaceToken(given)) return given;
  return accessToken ?? given;
}

// A public-view token refused by the server (expired, or sharing switched off):
// the shared view listens to renew its token; requests themselves never retry it.
type RejectedViewTokenListener = (token: string) => void;
const rejectedViewTokenListeners = new Set<RejectedViewTokenListener>();

export function onPublicViewTokenRejected(listener: RejectedViewTokenListener): () => void {
  rejectedViewTokenListeners.add(listener);
  return () => {
    rejectedViewTokenListeners.delete(listener);
  };
}

export function reportRejectedToken(token: string | null): void {
  if (!token || !isPublicWorkspaceToken(token)) return;
  for (const listener of [...rejectedViewTokenListeners]) listener(token);
}

/** The token's expiry in epoch milliseconds, or null when it carries none. */
export function tokenExpiresAt(token: string): number | null {
  const exp = tokenPayload(token)?.exp;
  return typeof exp === 'number' && Number.isFinite(exp) ? exp * 1000 : null;
}
