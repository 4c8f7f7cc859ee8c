// Limits on password sign-in, so that no one can guess passwords through or
// stall sign-in for everyone else: five wrong passwords for an address
// (known or not) within 15 minutes refuse that address, unhashed, until the
// window moves on; and one client address has at most two password hashes
// in flight, more from it being refused at once, so no one queues behind it.

import { applySchema, type Db } from '../db/database.ts';
import { HttpError } from '../http/errors.ts';
import type { RequestContext } from '../http/router.ts';
import type { Services } from '../services.ts';

export const SIGN_IN_FAILURE_LIMIT = 5;
export const SIGN_IN_FAILURE_WINDOW_MS = 15 * 60_000;
export const HASHES_PER_CLIENT = 2;

const SCHEMA = `
CREATE TABLE IF NOT EXISTS auth_sign_in_failures (
  id INTEGER PRIMARY KEY,
  address TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS auth_sign_in_failures_address ON auth_sign_in_failures (address, at);`;

export const tooManyAttempts = () => new HttpError(429, 'AUTH_TOO_MANY_ATTEMPTS', 'Too many sign-in attempts. Try again later.');

/** Lets a test hold the password checks of a client address (to see what answers meanwhile); null in service. */
export const passwordCheckSeam: { hold: ((client: string) => Promise<void>) | null } = { hold: null };

export const clientAddress = (ctx: RequestContext): string => ctx.req.socket.remoteAddress ?? '';

export interface SignInAttempt {
  /** The password was right: the attempt is not counted against the address. */
  succeeded(): void;
  /** The hash is done, right or wrong: the client's slot is free again. */
  finished(): void;
}

/** Password hashes in flight per client address, per stand-in. */
const inFlightOf = new WeakMap<Services, Map<string, number>>();

/**
 * Takes one of the client address's password-hash slots for any password
 * check (sign-in, password change, account deletion), or refuses with 429 at
 * once when the address already holds all of them. Returns the release.
 */
export function takePasswordSlot(services: Services, ctx: RequestContext): () => void {
  let inFlight = inFlightOf.get(services);
  if (!inFlight) inFlightOf.set(services, (inFlight = new Map()));
  const slots = inFlight;
  const client = clientAddress(ctx);
  const running = slots.get(client) ?? 0;
  if (running >= HASHES_PER_CLIENT) throw tooManyAttempts();
  slots.set(client, running + 1);
  let released = false;
  return () => {
    if (released) return;
    released = true;
    const left = (slots.get(client) ?? 1) - 1;
    if (left <= 0) slots.delete(client);
    else slots.set(client, left);
  };
}

export function signInLimits(services: Services) {
  const db: Db = services.db;
  applySchema(db, SCHEMA);

  /**
   * Admits one password check, or refuses it with 429 before any hashing. The
   * attempt is counted as wrong before the hash, so checks sent side by side
   * cannot pass the limit; a right password takes its count back.
   */
  const admit = (ctx: RequestContext, address: string): SignInAttempt => {
    const client = clientAddress(ctx);
    const running = inFlightOf.get(services)?.get(client) ?? 0;
    if (running >= HASHES_PER_CLIENT) throw tooManyAttempts();
    const now = services.clock.now();
    const id = db.transaction(() => {
      db.prepare('DELETE FROM auth_sign_in_failures WHERE at <= ?').run(now - SIGN_IN_FAILURE_WINDOW_MS);
      const { n } = db.prepare('SELECT COUNT(*) AS n FROM auth_sign_in_failures WHERE address = ?').get(address) as { n: number };
      if (n >= SIGN_IN_FAILURE_LIMIT) return null;
      return Number(db.prepare('INSERT INTO auth_sign_in_failures (address, at) VALUES (?, ?)').run(address, now).lastInsertRowid);
    })();
    if (id === null) throw tooManyAttempts();
    const release = takePasswordSlot(services, ctx);
    return {
      succeeded: () => void db.prepare('DELETE FROM auth_sign_in_failures WHERE id = ?').run(id),
      finished: release,
    };
  };

  return { admit };
}
