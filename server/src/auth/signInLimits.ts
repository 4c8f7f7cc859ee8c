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

export function signInLimits(services: Services) {
  const db: Db = services.db;
  applySchema(db, SCHEMA);
  const inFlight = new Map<string, number>();

  /**
   * Admits one password check, or refuses it with 429 before any hashing. The
   * attempt is counted as wrong before the hash, so checks sent side by side
   * cannot pass the limit; a right password takes its count back.
   */
  const admit = (ctx: RequestContext, address: string): SignInAttempt => {
    const client = clientAddress(ctx);
    const running = inFlight.get(client) ?? 0;
    if (running >= HASHES_PER_CLIENT) throw tooManyAttempts();
    const now = services.clock.now();
    const id = db.transaction(() => {
      db.prepare('DELETE FROM auth_sign_in_failures WHERE at <= ?').run(now - SIGN_IN_FAILURE_WINDOW_MS);
      const { n } = db.prepare('SELECT COUNT(*) AS n FROM auth_sign_in_failures WHERE address = ?').get(address) as { n: number };
      if (n >= SIGN_IN_FAILURE_LIMIT) return null;
      return Number(db.prepare('INSERT INTO auth_sign_in_failures (address, at) VALUES (?, ?)').run(address, now).lastInsertRowid);
    })();
    if (id === null) throw tooManyAttempts();
    inFlight.set(client, running + 1);
    let done = false;
    return {
      succeeded: () => void db.prepare('DELETE FROM auth_sign_in_failures WHERE id = ?').run(id),
      finished: () => {
        if (done) return;
        done = true;
        const left = (inFlight.get(client) ?? 1) - 1;
        if (left <= 0) inFlight.delete(client);
        else inFlight.set(client, left);
      },
    };
  };

  return { admit };
}
