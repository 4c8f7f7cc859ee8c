// A record of the mails sent on someone's request (invitations, password
// reset and confirmation links), so that no account or address can be flooded through the
// stand-in: each kind is limited per sender, per recipient or both.

import { applySchema, type Db } from '../db/database.ts';

const SCHEMA = `
CREATE TABLE IF NOT EXISTS mail_send_log (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  sender TEXT NOT NULL,
  recipient TEXT NOT NULL,
  sent_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS mail_send_log_sender ON mail_send_log (kind, sender, sent_at);
CREATE INDEX IF NOT EXISTS mail_send_log_recipient ON mail_send_log (kind, recipient, sent_at);`;

/** The longest window any limit looks back on. */
const KEPT_MS = 24 * 60 * 60_000;

export type MailKind = 'invitation' | 'password-reset' | 'verification';

export function mailSendLog(db: Db, now: () => number) {
  applySchema(db, SCHEMA);
  return {
    /** How many mails of the kind went out within the window, from the sender and/or to the recipient given. */
    count(kind: MailKind, windowMs: number, who: { sender?: string; recipient?: string }): number {
      const since = now() - windowMs;
      const row = db
        .prepare(
          `SELECT COUNT(*) AS n FROM mail_send_log WHERE kind = ? AND sent_at > ?
           AND (? IS NULL OR sender = ?) AND (? IS NULL OR recipient = ?)`,
        )
        .get(kind, since, who.sender ?? null, who.sender ?? null, who.recipient ?? null, who.recipient ?? null) as { n: number };
      return row.n;
    },
    record(kind: MailKind, sender: string, recipient: string): void {
      const at = now();
      db.prepare('DELETE FROM mail_send_log WHERE sent_at <= ?').run(at - KEPT_MS);
      db.prepare('INSERT INTO mail_send_log (kind, sender, recipient, sent_at) VALUES (?, ?, ?, ?)').run(kind, sender, recipient, at);
    },
  };
}
