// Sign-in through an outside identity provider: in the browser the page
// navigates to the provider; in the desktop program the provider's page opens
// in the system browser and the outcome comes back through a
// "tallowmere://oauth/callback" link, whose one-time code the server honours
// only together with the verifier this program made for the flow (its
// SHA-256 went with the start). Polling the server with the flow's state
// only tells whether the flow still lives.

import { apiBaseUrl } from '../api/config';
import { storageGet, storageRemove, storageSet } from '../platform/storage/browserStorage';
import { SESSION_STATE_KEYS } from '../platform/storage/storageKeys';
import { isDesktopApp } from '../desktop/native';
import { documentLanguage } from '../platform/languages';
import { translate } from '../i18n/translate';
import { desktopLinkServices } from '../platform/deviceServices';
import { normalizeInAppPath } from './returnPath';

export const POLL_INTERVAL_MS = 750;
const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]']);

/** How the browser leaves for the provider; replaceable in tests. */
export const externalNavigation = {
  assign(url: string): void {
    window.location.assign(url);
  },
};

export function pendingPollCode(): string | null {
  return storageGet(SESSION_STATE_KEYS.nativeOauthPollCode, 'session');
}

export function pendingVerifier(): string | null {
  return storageGet(SESSION_STATE_KEYS.nativeOauthVerifier, 'session');
}

/** Ends the pending desktop flow: its poll code and its verifier go together. */
export function removePollCode(): void {
  storageRemove(SESSION_STATE_KEYS.nativeOauthPollCode, 'session');
  storageRemove(SESSION_STATE_KEYS.nativeOauthVerifier, 'session');
}

export interface ProofKey {
  verifier: string;
  codeChallenge: string;
}

function base64url(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** A fresh verifier (32 random bytes) and the challenge sent with the start: base64url(SHA-256(verifier)). */
export async function createProofKey(): Promise<ProofKey> {
  const verifier = base64url(crypto.getRandomValues(new Uint8Array(32)));
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return { verifier, codeChallenge: base64url(new Uint8Array(digest)) };
}

/** The start request's fields for this client: a desktop start carries the flow's challenge. */
export async function nativeStartFields(): Promise<{ proof: ProofKey | null; fields: { codeChallenge?: string } }> {
  if (!isDesktopApp()) return { proof: null, fields: {} };
  const proof = await createProofKey();
  return { proof, fields: { codeChallenge: proof.codeChallenge } };
}

/**
 * Only https provider pages are opened, or, for local builds talking to the
 * stand-in over plain HTTP on this computer, pages of that same server.
 */
export function isAllowedProviderUrl(url: string): boolean {
  let target: URL;
  try {
    target = new URL(url);
  } catch {
    return false;
  }
  if (target.protocol === 'https:') return true;
  if (target.protocol !== 'http:') return false;
  let api: URL;
  try {
    api = new URL(apiBaseUrl, typeof window === 'undefined' ? 'http://localhost' : window.location.href);
  } catch {
    return false;
  }
  return (
    api.protocol === 'http:' &&
    LOOPBACK_HOSTS.has(api.hostname) &&
    LOOPBACK_HOSTS.has(target.hostname) &&
    target.port === api.port
  );
}

const text = (key: Parameters<typeof translate>[1]) => translate(documentLanguage(), key);

/** Leaves for the provider's authorisation page; the desktop keeps the flow's verifier with its poll code. */
export async function startExternalSignIn(authorizationUrl: string, proof: ProofKey | null = null): Promise<void> {
  if (!isAllowedProviderUrl(authorizationUrl)) throw new Error(text('auth.insecureProviderUrl'));
  if (!isDesktopApp()) {
    externalNavigation.assign(authorizationUrl);
    return;
  }
  const state = new URL(authorizationUrl).searchParams.get('state');
  if (!state) throw new Error(text('auth.nativeStateMissing'));
  const links = desktopLinkServices();
  if (!links) throw new Error(text('auth.desktopLinksUnavailable'));
  storageSet(SESSION_STATE_KEYS.nativeOauthPollCode, state, 'session');
  if (proof) storageSet(SESSION_STATE_KEYS.nativeOauthVerifier, proof.verifier, 'session');
  else storageRemove(SESSION_STATE_KEYS.nativeOauthVerifier, 'session');
  try {
    await links.openUrl(authorizationUrl);
  } catch (error) {
    removePollCode();
    throw error;
  }
}

export interface NativeOAuthResult {
  code: string | null;
  error: string | null;
  returnTo: string | null;
  /** Set when the code is the pending flow's state, produced by polling rather than read from a link. */
  poll?: true;
}

/** The outcome a "tallowmere://oauth/callback" link carries, or null for any other link. */
export function parseOAuthCallbackLink(link: string): NativeOAuthResult | null {
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    return null;
  }
  if (url.protocol !== 'tallowmere:' || url.host !== 'oauth' || url.pathname !== '/callback') return null;
  const returnTo = normalizeInAppPath(url.searchParams.get('returnTo'));
  const code = url.searchParams.get('code');
  if (code) return { code, error: null, returnTo };
  return { code: null, error: url.searchParams.get('oauthMessage') || text('auth.externalFailed'), returnTo };
}

/**
 * Listens for the outcome of a desktop sign-in: callback links (each handled
 * once, and only while this program's own sign-in is pending) and, every
 * 750 ms and on window focus, the pending sign-in's code. Returns the stop function.
 */
export function listenNativeOAuthCallbacks(onResult: (result: NativeOAuthResult) => void): () => void {
  const handled = new Set<string>();
  let stopped = false;
  let unsubscribe: (() => void) | null = null;
  let deepLinks: Awaited<ReturnType<NonNullable<ReturnType<typeof desktopLinkServices>>['loadDeepLinks']>> | null = null;

  const consider = (links: readonly string[] | null) => {
    for (const link of links ?? []) {
      if (stopped || handled.has(link)) continue;
      const result = parseOAuthCallbackLink(link);
      if (!result) continue;
      handled.add(link);
      if (pendingPollCode() === null) continue; // not a sign-in this program started
      onResult(result);
    }
  };

  const poll = () => {
    if (stopped) return;
    deepLinks
      ?.getCurrent()
      .then(consider)
      .catch(() => {});
    const code = pendingPollCode();
    if (code) onResult({ code, error: null, returnTo: null, poll: true });
  };

  const services = desktopLinkServices();
  services
    ?.loadDeepLinks()
    .then(async (service) => {
      if (stopped) return;
      deepLinks = service;
      const stop = await service.onOpenUrl(consider);
      if (stopped) stop();
      else unsubscribe = stop;
      consider(await service.getCurrent());
    })
    .catch(() => {});

  const timer = setInterval(poll, POLL_INTERVAL_MS);
  window.addEventListener('focus', poll);
  return () => {
    stopped = true;
    clearInterval(timer);
    window.removeEventListener('focus', poll);
    unsubscribe?.();
  };
}
