// The e-mail outbox: messages are stored (table and one JSON file each in
// "<data>/outbox") instead of being sent, and their links are printed on the
// console so a person running the stand-in can follow them.

import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { applySchema, type Db } from '../db/database.ts';

export interface OutboxMessage {
  id: number;
  to: string;
  subject: string;
  text: string;
  links: string[];
  sentAt: string;
}

export interface Outbox {
  send(message: { to: string; subject: string; text: string; links: string[] }): OutboxMessage;
  list(to?: string): OutboxMessage[];
}

const SCHEMA = `
CREATE TABLE IF NOT EXISTS mail_outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  to_address TEXT NOT NULL,
  subject TEXT NOT NULL,
  body TEXT NOT NULL,
  links_json TEXT NOT NULL,
  sent_at TEXT NOT NULL
);`;

export function createOutbox(db: Db, dataDir: string, now: () => number, print: (line: string) => void): Outbox {
  applySchema(db, SCHEMA);
  const dir = join(dataDir, 'outbox');
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const insert = db.prepare('INSERT INTO mail_outbox (to_address, subject, body, links_json, sent_at) VALUES (?, ?, ?, ?, ?)');
  const rows = (to?: string) =>
    (to === undefined
      ? db.prepare('SELECT * FROM mail_outbox ORDER BY id').all()
      : db.prepare('SELECT * FROM mail_outbox WHERE to_address = ? ORDER BY id').all(to)) as Array<Record<string, string | number>>;
  return {
    send({ to, subject, text, links }) {
      const sentAt = new Date(now()).toISOString();
      const info = insert.run(to, subject, text, JSON.stringify(links), sentAt);
      const message: OutboxMessage = { id: Number(info.lastInsertRowid), to, subject, text, links, sentAt };
      const name = `${String(message.id).padStart(6, '0')}.json`;
      writeFileSync(join(dir, name), `${JSON.stringify(message, null, 2)}\n`, { mode: 0o600 });
      print(`[outbox] to ${to}: ${subject}`);
      for (const link of links) print(`[outbox]   ${link}`);
      return message;
    },
    list(to) {
      return rows(to).map((r) => ({
        id: Number(r.id),
        to: String(r.to_address),
        subject: String(r.subject),
        text: String(r.body),
        links: JSON.parse(String(r.links_json)) as string[],
        sentAt: String(r.sent_at),
      }));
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
