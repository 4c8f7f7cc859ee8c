// Two-factor paths: status, set-up, confirmation, disabling, and the second
// step of a sign-in.

import { requireCaller } from '../access/caller.ts';
import { HttpError, badRequest } from '../http/errors.ts';
import { asObject, optionalBoolean, requiredString } from '../http/input.ts';
import { noContent, ok, type Router } from '../http/router.ts';
import type { Services } from '../services.ts';
import { openSecret, sealSecret } from './secrets.ts';
import { clientKind, openSession } from './sessionAnswer.ts';
import { matchTotp, newTotpSecret, otpauthUri } from './totp.ts';
import {
  acceptSecondFactor,
  findOpenChallenge,
  forgetTrustedDevices,
  issueRecoveryCodes,
  recordChallengeAttempt,
  remainingRecoveryCodes,
  trustDevice,
  twoFactorEnabled,
} from './twoFactor.ts';
import { findUserById } from './users.ts';
import { noteRightAnswer, noteWrongAnswer } from './wrongAnswers.ts';

const CODE_INVALID = () => badRequest('The verification code is not valid.', 'TWO_FACTOR_CODE_INVALID');

export function registerTwoFactorRoutes(router: Router, services: Services): void {
  const { db } = services;

  router.get('/auth/2fa/status', (ctx) => {
    const { user } = requireCaller(ctx, services);
    return ok({
      enabled: twoFactorEnabled(user),
      setupPending: !twoFactorEnabled(user) && user.totp_pending_secret_sealed !== null,
      recoveryCodesRemaining: twoFactorEnabled(user) ? remainingRecoveryCodes(db, user.id) : 0,
    });
  });

  router.post('/auth/2fa/setup', (ctx) => {
    const { user } = requireCaller(ctx, services);
    if (twoFactorEnabled(user)) {
      throw new HttpError(409, 'TWO_FACTOR_ALREADY_ENABLED', 'Two-factor authentication is already enabled.');
    }
    const secret = newTotpSecret();
    db.prepare('UPDATE auth_users SET totp_pending_secret_sealed = ? WHERE id = ?').run(
      sealSecret(services.secrets.dataKey, secret),
      user.id,
    );
    return ok({ otpauthUri: otpauthUri(secret, user.email, 'Brannoway'), secret });
  });

  router.post('/auth/2fa/confirm', async (ctx) => {
    const { user } = requireCaller(ctx, services);
    const body = asObject(await ctx.json());
    const code = requiredString(body, 'code', { max: 24 });
    if (twoFactorEnabled(user)) {
      throw new HttpError(409, 'TWO_FACTOR_ALREADY_ENABLED', 'Two-factor authentication is already enabled.');
    }
    if (!user.totp_pending_secret_sealed) {
      throw badRequest('Start the two-factor set-up first.', 'TWO_FACTOR_SETUP_REQUIRED');
    }
    const sealed = user.totp_pending_secret_sealed;
    const step = matchTotp(openSecret(services.secrets.dataKey, sealed), code, services.clock.now(), null);
    if (step === null) throw CODE_INVALID();
    const recoveryCodes = db.transaction(() => {
      db.prepare(
        `UPDATE auth_users SET totp_secret_sealed = ?, totp_pending_secret_sealed = NULL, totp_enabled_at = ?,
           totp_last_step = ? WHERE id = ?`,
      ).run(sealed, services.clock.now(), step, user.id);
      return issueRecoveryCodes(db, user.id);
    })();
    return ok({ recoveryCodes });
  });

  router.post('/auth/2fa/disable', async (ctx) => {
    const { user, sessionId } = requireCaller(ctx, services);
    const body = asObject(await ctx.json());
    const code = requiredString(body, 'code', { max: 24 });
    if (!twoFactorEnabled(user)) throw badRequest('Two-factor authentication is not enabled.', 'TWO_FACTOR_NOT_ENABLED');
    if (!acceptSecondFactor(services, user, code)) {
      noteWrongAnswer(ctx, services, sessionId);
      throw CODE_INVALID();
    }
    noteRightAnswer(services, sessionId);
    db.transaction(() => {
      db.prepare(
        `UPDATE auth_users SET totp_secret_sealed = NULL, totp_pending_secret_sealed = NULL, totp_enabled_at = NULL,
           totp_last_step = NULL WHERE id = ?`,
      ).run(user.id);
      db.prepare('DELETE FROM auth_recovery_codes WHERE user_id = ?').run(user.id);
      forgetTrustedDevices(db, user.id);
    })();
    return noContent();
  });

  router.post('/auth/2fa/verify', async (ctx) => {
    const body = asObject(await ctx.json());
    const challengeToken = requiredString(body, 'challengeToken', { max: 200 });
    const code = requiredString(body, 'code', { max: 24 });
    const challenge = findOpenChallenge(services, challengeToken);
    if (!challenge) {
      throw badRequest('This sign-in attempt has expired. Sign in again.', 'TWO_FACTOR_CHALLENGE_EXPIRED');
    }
    const user = findUserById(db, challenge.user_id);
    if (!user || !twoFactorEnabled(user)) {
      throw badRequest('This sign-in attempt has expired. Sign in again.', 'TWO_FACTOR_CHALLENGE_EXPIRED');
    }
    const accepted = acceptSecondFactor(services, user, code);
    recordChallengeAttempt(services, challenge, accepted);
    if (!accepted) throw CODE_INVALID();
    const client = clientKind(challenge.client);
    if (optionalBoolean(body, 'trustDevice') === true && client === 'WEB') trustDevice(ctx, services, user.id);
    return ok(openSession(ctx, services, user, client, challenge.return_to));
  });
}
