// Sign-in through outside identity providers, in the browser (the callback
// opens the session with the refresh cookie and returns to the web
// interface) and in the desktop program (the callback records the outcome;
// the program collects it with its `state` through the native exchange and
// is pointed back by a "tallowmere://oauth/callback" link). A browser flow is
// bound to the browser that started it by a state cookie, so a callback link
// handed to someone else cannot sign them in.

import { requireCaller } from '../access/caller.ts';
import { HttpError, badRequest, notFound } from '../http/errors.ts';
import { escapeHtml, page } from '../http/html.ts';
import { asObject, requiredString, safeReturnPath } from '../http/input.ts';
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
    provider: Provider,
    client: ClientKind,
    purpose: 'signin' | 'link',
    userId: string | null,
    returnTo: string,
  ) => {
    if (!available) throw NOT_CONFIGURED();
    const state = randomToken();
    // SameSite Lax: the provider's redirect back is a top-level navigation, which carries it.
    if (client === 'WEB') {
      ctx.setCookie(STATE_COOKIE, state, { path: STATE_COOKIE_PATH, maxAgeSeconds: STATE_TTL_MS / 1000, httpOnly: true, sameSite: 'Lax' });
    }
    db.prepare(
      `INSERT INTO auth_oauth_states (state_hash, provider, client, purpose, user_id, return_to, expires_at)
       VALUES (?, ?, ?, ?, ?, ?, ?)`,
    ).run(hashToken(state), provider, client, purpose, userId, returnTo, services.clock.now() + STATE_TTL_MS);
    return { authorizationUrl: authorizationUrl(services, provider, state) };
  };

  router.get('/auth/oauth/providers', () => ok(Object.fromEntries(PROVIDERS.map((p) => [p, available]))));

  router.post('/auth/oauth/:provider/start', async (ctx) => {
    const provider = providerParam(ctx);
    const body = asObject(await ctx.json());
    return ok(startFlow(ctx, provider, clientKind(body.client), 'signin', null, safeReturnPath(body.returnTo)));
  });

  router.post('/auth/oauth/:provider/link', async (ctx) => {
    const provider = providerParam(ctx);
    const { user } = requireCaller(ctx, services);
    const body = asObject(await ctx.json());
    return ok(startFlow(ctx, provider, clientKind(body.client), 'link', user.id, safeReturnPath(body.returnTo, '/settings')));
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

  const signInOutcome = (provider: Provider, identity: ProviderIdentity, returnTo: string): Outcome => {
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
        linkIdentity(byEmail.id, provider, identity);
        user = byEmail;
      } else {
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

  const linkOutcome = (provider: Provider, identity: ProviderIdentity, userId: string, returnTo: string): Outcome => {
    const label = PROVIDER_LABELS[provider];
    const owner = findIdentityUser(provider, identity.subject);
    if (owner && owner.id !== userId) {
      return { kind: 'error', message: `This ${label} account is already connected to another Brannoway account.` };
    }
    if (!owner) {
      const existing = db.prepare('SELECT 1 FROM auth_oauth_identities WHERE user_id = ? AND provider = ?').get(userId, provider);
      if (existing) return { kind: 'error', message: `Another ${label} account is already connected to this Brannoway account.` };
      linkIdentity(userId, provider, identity);
    }
    const target = new URL(returnTo, 'http://return.invalid');
    target.searchParams.set('oauthLinked', provider);
    return { kind: 'user', userId, returnTo: `${target.pathname}${target.search}` };
  };

  const webLogin = (message: string) => redirect(`${services.config.publicOrigin}/login?oauthMessage=${encodeURIComponent(message)}`);

  const nativeReturnPage = (outcome: Outcome, state: string): Answer => {
    const link = new URL(DEEP_LINK);
    if (outcome.kind === 'user') {
      link.searchParams.set('code', state);
      link.searchParams.set('returnTo', outcome.returnTo);
    } else {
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
    let outcome: Outcome;
    const code = ctx.query.get('code');
    const identity = code ? idp.exchange(provider, code, callbackUri(services, provider)) : null;
    if (ctx.query.get('error')) {
      outcome = { kind: 'error', message: `Sign-in with ${PROVIDER_LABELS[provider]} was cancelled.` };
    } else if (!identity) {
      outcome = { kind: 'error', message: `The answer from ${PROVIDER_LABELS[provider]} could not be verified.` };
    } else if (row.purpose === 'link') {
      outcome = row.user_id ? linkOutcome(provider, identity, row.user_id, row.return_to) : { kind: 'error', message: 'Sign in first.' };
    } else {
      outcome = signInOutcome(provider, identity, row.return_to);
    }

    if (row.client === 'NATIVE') {
      db.prepare('UPDATE auth_oauth_states SET result_json = ?, completed_at = ?, expires_at = ? WHERE state_hash = ?').run(
        JSON.stringify(outcome),
        now,
        now + STATE_TTL_MS,
        row.state_hash,
      );
      return nativeReturnPage(outcome, state);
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

  router.post('/auth/oauth/native/exchange', async (ctx) => {
    const body = asObject(await ctx.json());
    const code = requiredString(body, 'code', { max: 200 });
    const now = services.clock.now();
    const row = db.prepare('SELECT * FROM auth_oauth_states WHERE state_hash = ?').get(hashToken(code)) as StateRow | undefined;
    if (!row || row.client !== 'NATIVE' || row.expires_at <= now) {
      throw badRequest('External sign-in could not be completed. Start again.', 'OAUTH_EXCHANGE_INVALID');
    }
    if (row.completed_at === null || row.result_json === null) return ok({ pending: true });
    // The outcome is handed out once.
    const taken = db.prepare('DELETE FROM auth_oauth_states WHERE state_hash = ?').run(row.state_hash);
    if (taken.changes !== 1) throw badRequest('External sign-in could not be completed. Start again.', 'OAUTH_EXCHANGE_INVALID');
    const outcome = JSON.parse(row.result_json) as Outcome;
    if (outcome.kind === 'error') throw new HttpError(400, 'OAUTH_FAILED', outcome.message);
    const user = findUserById(db, outcome.userId);
    if (!user) throw badRequest('External sign-in could not be completed. Start again.', 'OAUTH_EXCHANGE_INVALID');
    return ok(completeFirstFactor(ctx, services, user, 'NATIVE', outcome.returnTo));
  });
}
