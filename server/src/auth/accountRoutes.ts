// Password accounts and sessions: registration, sign-in, refresh, sign-out,
// the signed-in user, e-mail confirmation, password reset and change.

import { requireCaller, bearerToken } from '../access/caller.ts';
import { verifyAccessToken } from './accessTokens.ts';
import { HttpError, badRequest, unauthenticated } from '../http/errors.ts';
import {
  asObject,
  normalizeEmail,
  optionalBoolean,
  optionalString,
  requiredString,
  safeReturnPath,
} from '../http/input.ts';
import { noContent, ok, type RequestContext, type Router } from '../http/router.ts';
import type { Services } from '../services.ts';
import {
  EMAIL_VERIFICATION_WINDOW_MS,
  PASSWORD_RESET_TTL_MS,
  consumeEmailToken,
  issueEmailToken,
  sendResetMail,
  sendVerificationMail,
} from './emailTokens.ts';
import { PASSWORD_MAX_LENGTH, PASSWORD_MIN_LENGTH, burnPasswordCheck, hashPassword, verifyPassword } from './passwords.ts';
import {
  REFRESH_COOKIE,
  AUTH_COOKIE_PATH,
  accessTokenFor,
  clientKind,
  openSession,
  sessionTtlSeconds,
  setRefreshCookie,
} from './sessionAnswer.ts';
import {
  findSessionByRefreshToken,
  revokeSession,
  revokeUserSessions,
  useRefreshToken,
} from './sessions.ts';
import { createChallenge, forgetTrustedDevices, isTrustedDevice, twoFactorEnabled } from './twoFactor.ts';
import { createUser, findUserByEmail, findUserById, languageOf, userView, type UserRow } from './users.ts';
import { noteRightAnswer, noteWrongAnswer, reserveAnswer } from './wrongAnswers.ts';
import { interfacePreferences } from './interfacePreferences.ts';
import { clientAddress, passwordCheckSeam, signInLimits, takePasswordSlot } from './signInLimits.ts';
import { mailSendLog } from '../mail/sendLimits.ts';

const ACCOUNT_MAIL_SPACING_MS = 5 * 60_000;
const ACCOUNT_MAILS_PER_DAY = 5;
const INVALID_CREDENTIALS = () => new HttpError(401, 'INVALID_CREDENTIALS', 'The email or password is incorrect.');

function newPassword(body: Record<string, unknown>, field: string): string {
  const value = requiredString(body, field, { trim: false });
  if (value.length < PASSWORD_MIN_LENGTH || value.length > PASSWORD_MAX_LENGTH) {
    throw badRequest(`Use ${PASSWORD_MIN_LENGTH} to ${PASSWORD_MAX_LENGTH} characters for the password.`, 'PASSWORD_TOO_WEAK', {
      field,
    });
  }
  return value;
}

function refuseDisabled(user: UserRow): void {
  if (user.disabled_at !== null) throw new HttpError(403, 'ACCOUNT_DISABLED', 'This account is disabled.');
}

/** Finishes a first factor: either a session or a two-factor challenge. */
export function completeFirstFactor(
  ctx: RequestContext,
  services: Services,
  user: UserRow,
  client: 'WEB' | 'NATIVE',
  returnTo: string | null,
): Record<string, unknown> {
  refuseDisabled(user);
  if (twoFactorEnabled(user) && !(client === 'WEB' && isTrustedDevice(ctx, services, user.id))) {
    const challengeToken = createChallenge(services, user.id, client, returnTo);
    const answer: Record<string, unknown> = { requiresTwoFactor: true, challengeToken };
    if (returnTo) answer.returnTo = returnTo;
    return answer;
  }
  return openSession(ctx, services, user, client, returnTo);
}

export function registerAccountRoutes(router: Router, services: Services): void {
  const limits = signInLimits(services);
  const accountMails = mailSendLog(services.db, () => services.clock.now());
  const { db } = services;

  router.post('/auth/register', async (ctx) => {
    const body = asObject(await ctx.json());
    const displayName = requiredString(body, 'displayName', { max: 80 });
    const email = normalizeEmail(requiredString(body, 'email'));
    const password = newPassword(body, 'password');
    if (optionalBoolean(body, 'privacyPolicyAccepted') !== true || optionalBoolean(body, 'termsAccepted') !== true) {
      throw badRequest(
        'To create an account, accept the Terms of Service and confirm that you have read the Privacy Policy.',
        'TERMS_NOT_ACCEPTED',
      );
    }
    const language = languageOf(body.language);
    if (findUserByEmail(db, email)) {
      throw new HttpError(409, 'EMAIL_ALREADY_REGISTERED', 'An account with this email address already exists.');
    }
    const now = services.clock.now();
    const passwordHash = await hashPassword(password);
    let user: UserRow;
    try {
      user = createUser(db, {
        email,
        displayName,
        passwordHash,
        role: 'USER',
        language,
        emailVerifiedAt: null,
        emailVerificationExpiresAt: now + EMAIL_VERIFICATION_WINDOW_MS,
        now,
      });
    } catch (error) {
      if (String(error).includes('UNIQUE')) {
        throw new HttpError(409, 'EMAIL_ALREADY_REGISTERED', 'An account with this email address already exists.');
      }
      throw error;
    }
    const token = issueEmailToken(services, user.id, 'verify-email', EMAIL_VERIFICATION_WINDOW_MS);
    sendVerificationMail(services, user.email, user.display_name, token, user.email_verification_expires_at!);
    return ok(openSession(ctx, services, user, clientKind(body.client)));
  });

  router.post('/auth/login', async (ctx) => {
    const body = asObject(await ctx.json());
    const emailText = optionalString(body, 'email') ?? '';
    const password = optionalString(body, 'password', { trim: false }) ?? '';
    const returnTo = body.returnTo === undefined ? null : safeReturnPath(body.returnTo);
    let email: string | null = null;
    try {
      email = normalizeEmail(emailText);
    } catch {
      email = null;
    }
    const attempt = limits.admit(ctx, email ?? emailText.trim().toLowerCase().slice(0, 320));
    let user: UserRow | undefined;
    try {
      if (passwordCheckSeam.hold) await passwordCheckSeam.hold(clientAddress(ctx));
      user = email ? findUserByEmail(db, email) : undefined;
      if (!user || user.password_hash === null) {
        await burnPasswordCheck(password);
        throw INVALID_CREDENTIALS();
      }
      if (!(await verifyPassword(password, user.password_hash))) throw INVALID_CREDENTIALS();
    } finally {
      attempt.finished();
    }
    attempt.succeeded();
    return ok(completeFirstFactor(ctx, services, user, clientKind(body.client), returnTo));
  });

  router.post('/auth/refresh', (ctx) => {
    const token = ctx.cookies.get(REFRESH_COOKIE);
    const refuse = () => {
      ctx.clearCookie(REFRESH_COOKIE, AUTH_COOKIE_PATH);
      return unauthenticated();
    };
    if (!token) throw refuse();
    const outcome = useRefreshToken(db, token, services.clock.now(), (client) => sessionTtlSeconds(services, client));
    if (outcome.kind === 'refused') throw refuse();
    const user = findUserById(db, outcome.session.user_id);
    if (!user || user.disabled_at !== null) {
      revokeSession(db, outcome.session.id, services.clock.now());
      throw refuse();
    }
    if (outcome.kind === 'rotated') setRefreshCookie(ctx, services, outcome.refreshToken, outcome.session.client);
    return ok({ accessToken: accessTokenFor(services, user.id, outcome.session.id), user: userView(user, services.config.adminEmails) });
  });

  // Ends the session named by the refresh cookie and by the bearer token
  // (either may be missing or stale); always clears the cookie.
  router.post('/auth/logout', (ctx) => {
    const now = services.clock.now();
    const cookie = ctx.cookies.get(REFRESH_COOKIE);
    if (cookie) {
      const session = findSessionByRefreshToken(db, cookie);
      if (session) revokeSession(db, session.id, now);
    }
    const bearer = bearerToken(ctx);
    if (bearer) {
      // An expired token still names its session; its signature must be ours.
      const claims = verifyAccessToken(services.secrets.accessTokenKey, bearer, 0);
      if (claims) revokeSession(db, claims.sid, now);
    }
    ctx.clearCookie(REFRESH_COOKIE, AUTH_COOKIE_PATH);
    return noContent();
  });

  router.get('/auth/me', (ctx) => {
    const { user } = requireCaller(ctx, services);
    return ok({ ...userView(user, services.config.adminEmails), ...interfacePreferences(services.db, user.id) });
  });

  router.get('/auth/human-verification', () => ok({ enabled: false, siteKey: null }));

  router.post('/auth/email/verify', async (ctx) => {
    const body = asObject(await ctx.json());
    const token = requiredString(body, 'token', { max: 200 });
    const check = consumeEmailToken(services, token, 'verify-email');
    if (check.kind === 'expired') {
      throw badRequest('Email verification has expired. Request a new verification message.', 'EMAIL_VERIFICATION_EXPIRED');
    }
    if (check.kind === 'invalid') {
      throw badRequest('This confirmation link is invalid or has already been used.', 'EMAIL_VERIFICATION_INVALID');
    }
    db.prepare('UPDATE auth_users SET email_verified_at = COALESCE(email_verified_at, ?) WHERE id = ?').run(
      services.clock.now(),
      check.userId,
    );
    const user = findUserById(db, check.userId)!;
    return ok({ verified: true, email: user.email });
  });

  router.post('/auth/email/resend', async (ctx) => {
    const { user } = requireCaller(ctx, services);
    const body = asObject(await ctx.json());
    if (user.email_verified_at !== null) {
      throw new HttpError(409, 'EMAIL_ALREADY_VERIFIED', 'This email address is already confirmed.');
    }
    // The address may be anyone's until it is confirmed: it gets one mail in 5 minutes, five a day.
    if (
      accountMails.count('verification', ACCOUNT_MAIL_SPACING_MS, { recipient: user.email }) > 0 ||
      accountMails.count('verification', 24 * 60 * 60_000, { recipient: user.email }) >= ACCOUNT_MAILS_PER_DAY
    ) {
      throw new HttpError(429, 'EMAIL_RESEND_RATE_LIMITED', 'A confirmation email was sent recently. Try again later.');
    }
    const expiresAt = services.clock.now() + EMAIL_VERIFICATION_WINDOW_MS;
    db.prepare('UPDATE auth_users SET email_verification_expires_at = ?, language = ? WHERE id = ?').run(
      expiresAt,
      languageOf(body.language, user.language),
      user.id,
    );
    const token = issueEmailToken(services, user.id, 'verify-email', EMAIL_VERIFICATION_WINDOW_MS);
    sendVerificationMail(services, user.email, user.display_name, token, expiresAt);
    accountMails.record('verification', user.id, user.email);
    return ok({ sent: true, emailVerificationExpiresAt: new Date(expiresAt).toISOString() });
  });

  // The answer is the same whether or not the address has an account.
  router.post('/auth/password-reset/request', async (ctx) => {
    const body = asObject(await ctx.json());
    const email = normalizeEmail(requiredString(body, 'email'));
    const user = findUserByEmail(db, email);
    // One mail per address in 5 minutes and five a day, so no address is flooded.
    const mailable =
      accountMails.count('password-reset', ACCOUNT_MAIL_SPACING_MS, { recipient: email }) === 0 &&
      accountMails.count('password-reset', 24 * 60 * 60_000, { recipient: email }) < ACCOUNT_MAILS_PER_DAY;
    if (user && user.password_hash !== null && user.disabled_at === null && mailable) {
      const token = issueEmailToken(services, user.id, 'reset-password', PASSWORD_RESET_TTL_MS);
      sendResetMail(services, user.email, token);
      accountMails.record('password-reset', '', email);
    }
    return ok({ accepted: true });
  });

  router.post('/auth/password-reset/confirm', async (ctx) => {
    const body = asObject(await ctx.json());
    const token = requiredString(body, 'token', { max: 200 });
    const password = newPassword(body, 'newPassword');
    const check = consumeEmailToken(services, token, 'reset-password');
    if (check.kind === 'expired') {
      throw badRequest('This password reset link has expired. Request a new one.', 'PASSWORD_RESET_EXPIRED');
    }
    if (check.kind === 'invalid') {
      throw badRequest('This password reset link is invalid or has already been used.', 'PASSWORD_RESET_INVALID');
    }
    const hash = await hashPassword(password);
    const now = services.clock.now();
    db.transaction(() => {
      db.prepare('UPDATE auth_users SET password_hash = ? WHERE id = ?').run(hash, check.userId);
      revokeUserSessions(db, check.userId, now);
      forgetTrustedDevices(db, check.userId);
    })();
    ctx.clearCookie(REFRESH_COOKIE, AUTH_COOKIE_PATH);
    return noContent();
  });

  router.patch('/auth/password', async (ctx) => {
    const caller = requireCaller(ctx, services);
    const body = asObject(await ctx.json());
    const current = optionalString(body, 'currentPassword', { trim: false, max: PASSWORD_MAX_LENGTH }) ?? '';
    const next = newPassword(body, 'newPassword');
    const user = caller.user;
    if (user.password_hash === null) {
      throw badRequest('This account does not use a password.', 'PASSWORD_NOT_CONFIGURED');
    }
    // 400, not 401: a wrong current password must not look like an expired session.
    reserveAnswer(ctx, services, caller.sessionId);
    // Both hashes take one of the client's slots, as a sign-in does.
    const release = takePasswordSlot(services, ctx);
    let hash: string;
    try {
      if (!(await verifyPassword(current, user.password_hash))) {
        noteWrongAnswer(ctx, services, caller.sessionId, true);
        throw badRequest('The current password is incorrect.', 'CURRENT_PASSWORD_INCORRECT');
      }
      noteRightAnswer(services, caller.sessionId);
      if (current === next) throw badRequest('The new password must be different from the current password.', 'PASSWORD_UNCHANGED');
      hash = await hashPassword(next);
    } finally {
      release();
    }
    db.transaction(() => {
      db.prepare('UPDATE auth_users SET password_hash = ? WHERE id = ?').run(hash, user.id);
      revokeUserSessions(db, user.id, services.clock.now(), caller.sessionId);
      forgetTrustedDevices(db, user.id);
    })();
    return noContent();
  });
}
