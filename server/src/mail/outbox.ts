// The e-mail outbox: messages are stored (table and one JSON file each in
// "<data>/outbox") instead of being sent, and their links are printed on the
// console so a person running the stand-in can follow them. Mails carry live
// links and codes, so the outbox keeps only what can still be used: a mail
// goes (row and file) once the token it carries is used, replaced or
// expired, and only the newest mails are kept at all.

import { chmodSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { applySchema, type Db } from '../db/database.ts';

/** How many mails the outbox keeps. */
export const OUTBOX_LIMIT = 200;

export interface OutboxMessage {
  id: number;
  to: string;
  subject: string;
  text: string;
  links: string[];
  sentAt: string;
}

export interface OutgoingMail {
  to: string;
  subject: string;
  text: string;
  links: string[];
  /** The token (link or code) the mail carries, by its stored hash, and when it stops working. */
  token?: { hash: string; expiresAt: number };
}

export interface Outbox {
  send(message: OutgoingMail): OutboxMessage;
  list(to?: string): OutboxMessage[];
  /** Removes the mails carrying these tokens (used, replaced or void). */
  forget(tokenHashes: readonly string[]): void;
}

const SCHEMA = `
CREATE TABLE IF NOT EXISTS mail_outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  to_address TEXT NOT NULL,
  subject TEXT NOT NULL,
  body TEXT NOT NULL,
  links_json TEXT NOT NULL,
  sent_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS mail_outbox_token (
  mail_id INTEGER PRIMARY KEY REFERENCES mail_outbox(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS mail_outbox_token_hash ON mail_outbox_token(token_hash);
CREATE INDEX IF NOT EXISTS mail_outbox_token_expiry ON mail_outbox_token(expires_at);`;

const fileName = (id: number) => `${String(id).padStart(6, '0')}.json`;

export function createOutbox(db: Db, dataDir: string, now: () => number, print: (line: string) => void): Outbox {
  applySchema(db, SCHEMA);
  const dir = join(dataDir, 'outbox');
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  chmodSync(dir, 0o700);
  const insert = db.prepare('INSERT INTO mail_outbox (to_address, subject, body, links_json, sent_at) VALUES (?, ?, ?, ?, ?)');
  const insertToken = db.prepare('INSERT INTO mail_outbox_token (mail_id, token_hash, expires_at) VALUES (?, ?, ?)');
  const rows = (to?: string) =>
    (to === undefined
      ? db.prepare('SELECT * FROM mail_outbox ORDER BY id').all()
      : db.prepare('SELECT * FROM mail_outbox WHERE to_address = ? ORDER BY id').all(to)) as Array<Record<string, string | number>>;

  const removeMails = (ids: number[]) => {
    if (ids.length === 0) return;
    const remove = db.prepare('DELETE FROM mail_outbox WHERE id = ?');
    db.transaction(() => {
      for (const id of ids) remove.run(id);
    })();
    for (const id of ids) rmSync(join(dir, fileName(id)), { force: true });
  };
  const prune = () => {
    const expired = db.prepare('SELECT mail_id AS id FROM mail_outbox_token WHERE expires_at <= ?').all(now()) as { id: number }[];
    const old = db.prepare('SELECT id FROM mail_outbox ORDER BY id DESC LIMIT -1 OFFSET ?').all(OUTBOX_LIMIT) as { id: number }[];
    removeMails([...new Set([...expired, ...old].map((row) => Number(row.id)))]);
  };

  return {
    send({ to, subject, text, links, token }) {
      const sentAt = new Date(now()).toISOString();
      const id = db.transaction(() => {
        const info = insert.run(to, subject, text, JSON.stringify(links), sentAt);
        const mailId = Number(info.lastInsertRowid);
        if (token) insertToken.run(mailId, token.hash, token.expiresAt);
        return mailId;
      })();
      const message: OutboxMessage = { id, to, subject, text, links, sentAt };
      writeFileSync(join(dir, fileName(id)), `${JSON.stringify(message, null, 2)}\n`, { mode: 0o600 });
      print(`[outbox] to ${to}: ${subject}`);
      for (const link of links) print(`[outbox]   ${link}`);
      prune();
      return message;
    },
    list(to) {
      prune();
      return rows(to).map((r) => ({
        id: Number(r.id),
        to: String(r.to_address),
        subject: String(r.subject),
        text: String(r.body),
        links: JSON.parse(String(r.links_json)) as string[],
        sentAt: String(r.sent_at),
      }));
    },
    forget(tokenHashes) {
      if (tokenHashes.length === 0) return;
      const find = db.prepare('SELECT mail_id AS id FROM mail_outbox_token WHERE token_hash = ?');
      removeMails(tokenHashes.flatMap((hash) => (find.all(hash) as { id: number }[]).map((row) => Number(row.id))));
    },
  };
}

/** Reads the outbox files of a data directory (for tests running the stand-in as a process). */
export function readOutboxDir(dataDir: string): OutboxMessage[] {
  const dir = join(dataDir, 'outbox');
  let names: string[];
  try {
    names = readdirSync(dir).filter((n) => n.endsWith('.json')).sort();
  } catch {
    return [];
  }
  return names.map((n) => JSON.parse(readFileSync(join(dir, n), 'utf8')) as OutboxMessage);
}
