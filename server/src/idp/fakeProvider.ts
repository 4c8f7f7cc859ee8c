// A stand-in for the outside identity providers (Google, Microsoft, Apple):
// an authorisation page where the tester names the account to sign in with,
// one-time authorisation codes bound to the registered redirect address, and
// the code exchange the sign-in callback performs.

import { createHash } from 'node:crypto';
import type { IncomingMessage } from 'node:http';
import { escapeHtml, page } from '../http/html.ts';
import { hashToken, randomToken } from '../auth/secrets.ts';
import type { Services } from '../services.ts';

export const PROVIDERS = ['google', 'microsoft', 'apple'] as const;
export type Provider = (typeof PROVIDERS)[number];
export const PROVIDER_LABELS: Record<Provider, string> = { google: 'Google', microsoft: 'Microsoft', apple: 'Apple' };
export const IDP_CLIENT_ID = 'brannoway-stand-in';
const CODE_TTL_MS = 5 * 60 * 1000;

export const isProvider = (value: string): value is Provider => (PROVIDERS as readonly string[]).includes(value);

export interface ProviderIdentity {
  subject: string;
  email: string;
  name: string;
  emailVerified: boolean;
}

interface PendingCode {
  provider: Provider;
  redirectUri: string;
  identity: ProviderIdentity;
  expiresAt: number;
}

export function callbackUri(services: Services, provider: Provider): string {
  return `${services.config.publicOrigin}/api/v1/auth/oauth/${provider}/callback`;
}

export function authorizationUrl(services: Services, provider: Provider, state: string): string {
  const query = new URLSearchParams({
    client_id: IDP_CLIENT_ID,
    redirect_uri: callbackUri(services, provider),
    response_type: 'code',
    scope: 'openid email profile',
    state,
  });
  return `${services.config.publicOrigin}/__idp/${provider}/authorize?${query.toString()}`;
}

export interface FakeProvider {
  /** Answers the provider's own pages under "/__idp/". Returns false when the path is not one of them. */
  handle(req: IncomingMessage, url: URL, respond: (status: number, headers: Record<string, string>, body: string) => void): Promise<boolean>;
  /** The callback's server-to-provider step: a code for an identity, once. */
  exchange(provider: Provider, code: string, redirectUri: string): ProviderIdentity | null;
}

const EMAIL = /^[^\s@<>]+@[^\s@<>]+\.[^\s@<>]+$/;

async function readForm(req: IncomingMessage): Promise<URLSearchParams> {
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req) {
    size += (chunk as Buffer).length;
    if (size > 16_384) throw new Error('Form too large.');
    chunks.push(chunk as Buffer);
  }
  return new URLSearchParams(Buffer.concat(chunks).toString('utf8'));
}

export function createFakeProvider(services: Services): FakeProvider {
  const codes = new Map<string, PendingCode>();

  const authorizePage = (provider: Provider, params: URLSearchParams, error?: string) => {
    const hidden = ['client_id', 'redirect_uri', 'state', 'response_type', 'scope']
      .map((name) => `<input type="hidden" name="${name}" value="${escapeHtml(params.get(name) ?? '')}">`)
      .join('');
    const label = PROVIDER_LABELS[provider];
    return page(
      `${label} sign-in (stand-in)`,
      `<h1>${escapeHtml(label)}</h1>
<p class="note">Local stand-in for the ${escapeHtml(label)} sign-in page. Choose the account that signs in to Brannoway.</p>
${error ? `<p role="alert">${escapeHtml(error)}</p>` : ''}
<form method="post" action="/__idp/${provider}/authorize">${hidden}
<label for="email">Email</label><input id="email" name="email" type="email" autocomplete="email" required value="${escapeHtml(params.get('email') ?? '')}">
<label for="name">Name</label><input id="name" name="name" type="text" autocomplete="name" value="${escapeHtml(params.get('name') ?? '')}">
<div class="actions"><button type="submit" name="decision" value="allow">Continue</button>
<button type="submit" name="decision" value="deny" class="secondary" formnovalidate>Cancel</button></div>
</form>`,
    );
  };

  return {
    async handle(req, url, respond) {
      const match = /^\/__idp\/([a-z]+)\/authorize$/.exec(url.pathname);
      if (!match || !isProvider(match[1])) return false;
      const provider = match[1];
      const params = req.method === 'POST' ? await readForm(req) : url.searchParams;
      if (req.method !== 'GET' && req.method !== 'POST') {
        respond(405, { 'Content-Type': 'text/plain; charset=utf-8' }, 'Method not allowed.');
        return true;
      }
      // The provider only ever sends codes to the address registered for the client.
      const redirectUri = params.get('redirect_uri') ?? '';
      if (params.get('client_id') !== IDP_CLIENT_ID || redirectUri !== callbackUri(services, provider)) {
        respond(400, { 'Content-Type': 'text/html; charset=utf-8' }, page('Sign-in error', '<p role="alert">Unknown client or redirect address.</p>'));
        return true;
      }
      if (params.get('response_type') !== 'code' || !params.get('state')) {
        respond(400, { 'Content-Type': 'text/html; charset=utf-8' }, page('Sign-in error', '<p role="alert">Malformed authorisation request.</p>'));
        return true;
      }
      if (req.method === 'GET') {
        respond(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' }, authorizePage(provider, params));
        return true;
      }
      const target = new URL(redirectUri);
      target.searchParams.set('state', params.get('state')!);
      if (params.get('decision') !== 'allow') {
        target.searchParams.set('error', 'access_denied');
        respond(303, { Location: target.toString() }, '');
        return true;
      }
      const email = (params.get('email') ?? '').trim().toLowerCase();
      if (!EMAIL.test(email) || email.length > 254) {
        respond(400, { 'Content-Type': 'text/html; charset=utf-8' }, authorizePage(provider, params, 'Enter a valid email address.'));
        return true;
      }
      const name = (params.get('name') ?? '').trim().slice(0, 80) || email.split('@')[0];
      const subject = `${provider}-${createHash('sha256').update(`${provider}:${email}`).digest('hex').slice(0, 24)}`;
      const code = randomToken(24);
      codes.set(hashToken(code), {
        provider,
        redirectUri,
        identity: { subject, email, name, emailVerified: true },
        expiresAt: services.clock.now() + CODE_TTL_MS,
      });
      target.searchParams.set('code', code);
      respond(303, { Location: target.toString() }, '');
      return true;
    },

    exchange(provider, code, redirectUri) {
      const key = hashToken(code);
      const pending = codes.get(key);
      codes.delete(key);
      if (!pending || pending.provider !== provider || pending.redirectUri !== redirectUri) return null;
      if (pending.expiresAt <= services.clock.now()) return null;
      return pending.identity;
    },
  };
}
