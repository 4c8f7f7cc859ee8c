// Sign-in through outside identity providers, in the browser (the callback
// opens the session with the refresh cookie and returns to the web
// interface) and in the desktop program. A browser flow is bound to the
// browser that started it by a state cookie, so a callback link handed to
// someone else cannot sign them in. A desktop flow is bound to the program
// that started it by a proof key: the start carries the SHA-256 of a secret
// verifier the program keeps; the callback only records the verified
// identity and hands a one-time code to the "tallowmere://oauth/callback"
// link; the exchange acts on the identity only for that code together with
// the verifier. The `state` alone never gets more than `pending`.

import { requireCaller } from '../access/caller.ts';
import { HttpError, badRequest, notFound } from '../http/errors.ts';
import { escapeHtml, page } from '../http/html.ts';
import { asObject, optionalString, requiredString, safeReturnPath } from '../http/input.ts';
import { html, ok, redirect, type Answer, type RequestContext, type Router } from '../http/router.ts';
import type { Services } from '../services.ts';
import {
  PROVIDERS,
  PROVIDER_LABELS,
  authorizationUrl,
  callbackUri,
  isProvider,
  type FakeProvider,
  type Provider,
  type ProviderIdentity,
} from '../idp/fakeProvider.ts';
import { completeFirstFactor } from './accountRoutes.ts';
import { createHash } from 'node:crypto';
import { hashToken, randomToken, sameText } from './secrets.ts';
import { clientKind, type ClientKind } from './sessionAnswer.ts';
import { createUser, findUserByEmail, findUserById, type UserRow } from './users.ts';

const STATE_TTL_MS = 10 * 60 * 1000;
const DEEP_LINK = 'tallowmere://oauth/callback';
const STATE_COOKIE = 'tm_oauth_state';
const STATE_COOKIE_PATH = '/api/v1/auth/oauth';
const NOT_CONFIGURED = () => badRequest('This provider is not configured yet.', 'OAUTH_PROVIDER_NOT_CONFIGURED');

interface StateRow {
  state_hash: string;
  provider: string;
  client: string;
  purpose: 'signin' | 'link';
  user_id: string | null;
  return_to: string;
  expires_at: number;
  result_json: string | null;
  completed_at: number | null;
  code_challenge: string | null;
  code_hash: string | null;
}

/** A base64url SHA-256 digest: 43 characters. */
const CODE_CHALLENGE = /^[A-Za-z0-9_-]{43}$/;

function challengeOf(verifier: string): string {
  return createHash('sha256').update(verifier, 'utf8').digest('base64url');
}

type Outcome = { kind: 'user'; userId: string; returnTo: string } | { kind: 'error'; message: string };

function providerParam(ctx: RequestContext): Provider {
  const provider = ctx.params.provider;
  if (!isProvider(provider)) throw notFound('Unknown sign-in provider.', 'OAUTH_PROVIDER_UNKNOWN');
  return provider;
}

export function registerOAuthRoutes(router: Router, services: Services, idp: FakeProvider): void {
  const { db } = services;

  const available = services.config.testIdentityProvider;

  const startFlow = (
    ctx: RequestContext,
    body: Record<string, unknown>,
    provider: Provider,
    client: ClientKind,
    purpose: 'signin' | 'link',
    userId: string | null,
    returnTo: string,
  ) => {
    if (!available) throw NOT_CONFIGURED();
    let codeChallenge: string | null = null;
    if (client === 'NATIVE') {
      const raw = body.codeChallenge;
      if (typeof raw !== 'string' || !CODE_CHALLENGE.test(raw)) {
        throw badRequest('The field "codeChallenge" is required.', 'VALIDATION_FAILED', { field: 'codeChallenge' });
      }
      codeChallenge = raw;
    }
    const now = services.clock.now();
    db.prepare('DELETE FROM auth_oauth_states WHERE expires_at <= ?').run(now);
    const state = randomToken();
    // SameSite Lax: the provider's redirect back is a top-level navigation, which carries it.
    if (client === 'WEB') {
      ctx.setCookie(STATE_COOKIE, state, { path: STATE_COOKIE_PATH, maxAgeSeconds: STATE_TTL_MS / 1000, httpOnly: true, sameSite: 'Lax' });
    }
    db.prepare(
      `INSERT INTO auth_oauth_states (state_hash, provider, client, purpose, user_id, return_to, expires_at, code_challenge)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?)`,
    ).run(hashToken(state), provider, client, purpose, userId, returnTo, now + STATE_TTL_MS, codeChallenge);
    return { authorizationUrl: authorizationUrl(services, provider, state) };
  };

  router.get('/auth/oauth/providers', () => ok(Object.fromEntries(PROVIDERS.map((p) => [p, available]))));

  router.post('/auth/oauth/:provider/start', async (ctx) => {
    const provider = providerParam(ctx);
    const body = asObject(await ctx.json());
    return ok(startFlow(ctx, body, provider, clientKind(body.client), 'signin', null, safeReturnPath(body.returnTo)));
  });

  router.post('/auth/oauth/:provider/link', async (ctx) => {
    const provider = providerParam(ctx);
    const { user } = requireCaller(ctx, services);
    const body = asObject(await ctx.json());
    return ok(startFlow(ctx, body, provider, clientKind(body.client), 'link', user.id, safeReturnPath(body.returnTo, '/settings')));
  });

  router.get('/auth/oauth/methods', (ctx) => {
    const { user } = requireCaller(ctx, services);
    const rows = db.prepare('SELECT provider, email FROM auth_oauth_identities WHERE user_id = ?').all(user.id) as Array<{
      provider: string;
      email: string;
    }>;
    return ok(
      PROVIDERS.map((provider) => {
        const row = rows.find((r) => r.provider === provider);
        return { provider, connected: !!row, email: row?.email ?? null, available };
      }),
    );
  });

  const findIdentityUser = (provider: Provider, subject: string): UserRow | undefined => {
    const row = db.prepare('SELECT user_id FROM auth_oauth_identities WHERE provider = ? AND subject = ?').get(provider, subject) as
      | { user_id: string }
      | undefined;
    return row ? findUserById(db, row.user_id) : undefined;
  };

  const linkIdentity = (userId: string, provider: Provider, identity: ProviderIdentity) => {
    db.prepare('INSERT INTO auth_oauth_identities (provider, subject, user_id, email) VALUES (?, ?, ?, ?)').run(
      provider,
      identity.subject,
      userId,
      identity.email,
    );
  };

  // `apply` false judges the answer without writing to the accounts: the
  // desktop callback does that, and the exchange judges again and applies.
  const signInOutcome = (provider: Provider, identity: ProviderIdentity, returnTo: string, apply = true): Outcome => {
    let user = findIdentityUser(provider, identity.subject);
    if (!user) {
      // An address the provider has confirmed joins the account that already
      // uses it, but only when that account confirmed it too: an unconfirmed
      // one may have been registered in advance by someone else, who would
      // then share this sign-in.
      const byEmail = findUserByEmail(db, identity.email);
      if (byEmail && (!identity.emailVerified || byEmail.email_verified_at === null)) {
        return { kind: 'error', message: 'An account with this email address already exists.' };
      }
      if (byEmail) {
        const other = db.prepare('SELECT 1 FROM auth_oauth_identities WHERE user_id = ? AND provider = ?').get(byEmail.id, provider);
        if (other) {
          return { kind: 'error', message: `This Brannoway account is already connected to another ${PROVIDER_LABELS[provider]} account.` };
        }
        if (apply) linkIdentity(byEmail.id, provider, identity);
        user = byEmail;
      } else {
        if (!apply) return { kind: 'user', userId: '', returnTo };
        const now = services.clock.now();
        user = db.transaction(() => {
          const created = createUser(db, {
            email: identity.email,
            displayName: identity.name,
            passwordHash: null,
            role: 'USER',
            language: 'en',
            emailVerifiedAt: identity.emailVerified ? now : null,
            emailVerificationExpiresAt: null,
            now,
          });
          linkIdentity(created.id, provider, identity);
          return created;
        })();
      }
    }
    if (user.disabled_at !== null) return { kind: 'error', message: 'This Brannoway account is disabled.' };
    return { kind: 'user', userId: user.id, returnTo };
  };

  const linkOutcome = (provider: Provider, identity: ProviderIdentity, userId: string, returnTo: string, apply = true): Outcome => {
    const label = PROVIDER_LABELS[provider];
    const owner = findIdentityUser(provider, identity.subject);
    if (owner && owner.id !== userId) {
      return { kind: 'error', message: `This ${label} account is already connected to another Brannoway account.` };
    }
    if (!owner) {
      const existing = db.prepare('SELECT 1 FROM auth_oauth_identities WHERE user_id = ? AND provider = ?').get(userId, provider);
      if (existing) return { kind: 'error', message: `Another ${label} account is already connected to this Brannoway account.` };
      if (apply) linkIdentity(userId, provider, identity);
    }
    const target = new URL(returnTo, 'http://return.invalid');
    target.searchParams.set('oauthLinked', provider);
    return { kind: 'user', userId, returnTo: `${target.pathname}${target.search}` };
  };

  const webLogin = (message: string) => redirect(`${services.config.publicOrigin}/login?oauthMessage=${encodeURIComponent(message)}`);

  const nativeReturnPage = (outcome: Outcome, code: string | null): Answer => {
    const link = new URL(DEEP_LINK);
    if (outcome.kind === 'user' && code !== null) {
      link.searchParams.set('code', code);
      link.searchParams.set('returnTo', outcome.returnTo);
    } else if (outcome.kind === 'error') {
      link.searchParams.set('oauthMessage', outcome.message);
    }
    const href = escapeHtml(link.toString());
    const text =
      outcome.kind === 'user'
        ? '<p>You can return to Brannoway now.</p>'
        : `<p role="alert">${escapeHtml(outcome.message)}</p>`;
    return html(
      page(
        'Return to Brannoway',
        `<h1>Brannoway</h1>${text}<div class="actions"><a class="button" id="return" href="${href}">Open Brannoway</a></div>
<script>window.location.href = document.getElementById('return').href;</script>`,
      ),
    );
  };

  router.get('/auth/oauth/:provider/callback', (ctx) => {
    const provider = providerParam(ctx);
    const state = ctx.query.get('state') ?? '';
    const now = services.clock.now();
    const row = state
      ? (db.prepare('SELECT * FROM auth_oauth_states WHERE state_hash = ?').get(hashToken(state)) as StateRow | undefined)
      : undefined;
    const startedHere = (candidate: StateRow) => {
      if (candidate.client !== 'WEB') return true;
      const cookie = ctx.cookies.get(STATE_COOKIE);
      return cookie !== undefined && sameText(hashToken(cookie), candidate.state_hash);
    };
    if (row?.client === 'WEB') ctx.clearCookie(STATE_COOKIE, STATE_COOKIE_PATH);
    if (!row || row.completed_at !== null || row.expires_at <= now || row.provider !== provider || !startedHere(row)) {
      return webLogin('External sign-in could not be completed. Start again.');
    }
    const code = ctx.query.get('code');
    const identity = code ? idp.exchange(provider, code, callbackUri(services, provider)) : null;
    const native = row.client === 'NATIVE';
    let outcome: Outcome;
    if (ctx.query.get('error')) {
      outcome = { kind: 'error', message: `Sign-in with ${PROVIDER_LABELS[provider]} was cancelled.` };
    } else if (!identity) {
      outcome = { kind: 'error', message: `The answer from ${PROVIDER_LABELS[provider]} could not be verified.` };
    } else if (row.purpose === 'link') {
      outcome = row.user_id
        ? linkOutcome(provider, identity, row.user_id, row.return_to, !native)
        : { kind: 'error', message: 'Sign in first.' };
    } else {
      outcome = signInOutcome(provider, identity, row.return_to, !native);
    }

    if (native) {
      // The identity waits for the program holding the verifier; the link
      // carries a one-time code for it, never the state.
      const oneTime = outcome.kind === 'user' && identity ? randomToken() : null;
      db.prepare('UPDATE auth_oauth_states SET result_json = ?, code_hash = ?, completed_at = ? WHERE state_hash = ?').run(
        oneTime ? JSON.stringify(identity) : null,
        oneTime ? hashToken(oneTime) : null,
        now,
        row.state_hash,
      );
      return nativeReturnPage(outcome, oneTime);
    }
    db.prepare('DELETE FROM auth_oauth_states WHERE state_hash = ?').run(row.state_hash);
    if (outcome.kind === 'error') {
      if (row.purpose === 'link') {
        return redirect(`${services.config.publicOrigin}/settings/security?oauthMessage=${encodeURIComponent(outcome.message)}`);
      }
      return webLogin(outcome.message);
    }
    const user = findUserById(db, outcome.userId)!;
    if (row.purpose === 'link') return redirect(`${services.config.publicOrigin}${outcome.returnTo}`);
    const answer = completeFirstFactor(ctx, services, user, 'WEB', outcome.returnTo);
    if (answer.requiresTwoFactor) {
      return redirect(
        `${services.config.publicOrigin}/login?twoFactorChallenge=${encodeURIComponent(String(answer.challengeToken))}`,
      );
    }
    return redirect(`${services.config.publicOrigin}${outcome.returnTo}`);
  });

  const exchangeInvalid = () => badRequest('External sign-in could not be completed. Start again.', 'OAUTH_EXCHANGE_INVALID');

  router.post('/auth/oauth/native/exchange', async (ctx) => {
    const body = asObject(await ctx.json());
    const code = requiredString(body, 'code', { max: 200 });
    const verifier = optionalString(body, 'codeVerifier', { max: 200 });
    const now = services.clock.now();
    if (verifier === null) {
      // The state only tells that its flow still lives, also after its
      // callback and exchange, so a poll crossing the exchange shows no error.
      const row = db.prepare('SELECT * FROM auth_oauth_states WHERE state_hash = ?').get(hashToken(code)) as StateRow | undefined;
      if (!row || row.client !== 'NATIVE' || row.expires_at <= now) throw exchangeInvalid();
      return ok({ pending: true });
    }
    const row = db.prepare('SELECT * FROM auth_oauth_states WHERE code_hash = ?').get(hashToken(code)) as StateRow | undefined;
    if (!row || row.client !== 'NATIVE' || row.expires_at <= now || row.result_json === null) throw exchangeInvalid();
    // The code is spent by its first use, whatever the verifier.
    const spent = db
      .prepare('UPDATE auth_oauth_states SET code_hash = NULL, result_json = NULL WHERE state_hash = ? AND code_hash = ?')
      .run(row.state_hash, row.code_hash);
    if (spent.changes !== 1) throw exchangeInvalid();
    if (row.code_challenge === null || !sameText(challengeOf(verifier), row.code_challenge)) throw exchangeInvalid();
    const provider = row.provider as Provider;
    const identity = JSON.parse(row.result_json) as ProviderIdentity;
    const outcome: Outcome =
      row.purpose === 'link'
        ? row.user_id
          ? linkOutcome(provider, identity, row.user_id, row.return_to)
          : { kind: 'error', message: 'Sign in first.' }
        : signInOutcome(provider, identity, row.return_to);
    if (outcome.kind === 'error') throw new HttpError(400, 'OAUTH_FAILED', outcome.message);
    const user = findUserById(db, outcome.userId);
    if (!user) throw exchangeInvalid();
    return ok(completeFirstFactor(ctx, services, user, 'NATIVE', outcome.returnTo));
  });
}
