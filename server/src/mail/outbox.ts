// The e-mail outbox: messages are stored (table and one JSON file each in
// "<data>/outbox") instead of being sent, and their links are printed on the
// console so a person running the stand-in can follow them. Mails carry live
// links and codes, so the outbox keeps only what can still be used: a mail
// goes (row and file) once the token it carries is used, replaced or
// expired, and only the newest mails are kept at all. A mail's attachments
// are stored with it (rows, and files in "<data>/outbox/<id>.files") and go
// with it.

import { chmodSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { applySchema, type Db } from '../db/database.ts';

/** How many mails the outbox keeps. */
export const OUTBOX_LIMIT = 200;

export interface MailAttachment {
  fileName: string;
  mediaType: string;
  content: Buffer;
}

export interface OutboxMessage {
  id: number;
  to: string;
  subject: string;
  text: string;
  links: string[];
  sentAt: string;
  attachments: MailAttachment[];
}

/** A mail as its outbox file holds it: the attachments named, their bytes in the mail's folder. */
export type OutboxFile = Omit<OutboxMessage, 'attachments'> & { attachments: Array<{ fileName: string; mediaType: string; size: number; path: string }> };

export interface OutgoingMail {
  to: string;
  subject: string;
  text: string;
  links: string[];
  attachments?: MailAttachment[];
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
CREATE TABLE IF NOT EXISTS mail_outbox_attachment (
  mail_id INTEGER NOT NULL REFERENCES mail_outbox(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  file_name TEXT NOT NULL,
  media_type TEXT NOT NULL,
  content BLOB NOT NULL,
  PRIMARY KEY (mail_id, position)
);
CREATE INDEX IF NOT EXISTS mail_outbox_token_hash ON mail_outbox_token(token_hash);
CREATE INDEX IF NOT EXISTS mail_outbox_token_expiry ON mail_outbox_token(expires_at);`;

const fileName = (id: number) => `${String(id).padStart(6, '0')}.json`;
const folderName = (id: number) => `${String(id).padStart(6, '0')}.files`;
/** An attachment's name as a plain file name inside the mail's folder. */
const safeName = (name: string, position: number) => {
  const plain = name.replace(/[/\\\0]/g, '_').replace(/^\.+/, '');
  return plain === '' ? `attachment-${position + 1}` : plain;
};

export function createOutbox(db: Db, dataDir: string, now: () => number, print: (line: string) => void): Outbox {
  applySchema(db, SCHEMA);
  const dir = join(dataDir, 'outbox');
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  chmodSync(dir, 0o700);
  const insert = db.prepare('INSERT INTO mail_outbox (to_address, subject, body, links_json, sent_at) VALUES (?, ?, ?, ?, ?)');
  const insertToken = db.prepare('INSERT INTO mail_outbox_token (mail_id, token_hash, expires_at) VALUES (?, ?, ?)');
  const insertAttachment = db.prepare('INSERT INTO mail_outbox_attachment (mail_id, position, file_name, media_type, content) VALUES (?, ?, ?, ?, ?)');
  const attachmentsOf = db.prepare('SELECT file_name, media_type, content FROM mail_outbox_attachment WHERE mail_id = ? ORDER BY position');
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
    for (const id of ids) {
      rmSync(join(dir, fileName(id)), { force: true });
      rmSync(join(dir, folderName(id)), { recursive: true, force: true });
    }
  };
  const prune = () => {
    const expired = db.prepare('SELECT mail_id AS id FROM mail_outbox_token WHERE expires_at <= ?').all(now()) as { id: number }[];
    const old = db.prepare('SELECT id FROM mail_outbox ORDER BY id DESC LIMIT -1 OFFSET ?').all(OUTBOX_LIMIT) as { id: number }[];
    removeMails([...new Set([...expired, ...old].map((row) => Number(row.id)))]);
  };

  return {
    send({ to, subject, text, links, attachments = [], token }) {
      const sentAt = new Date(now()).toISOString();
      const id = db.transaction(() => {
        const info = insert.run(to, subject, text, JSON.stringify(links), sentAt);
        const mailId = Number(info.lastInsertRowid);
        if (token) insertToken.run(mailId, token.hash, token.expiresAt);
        attachments.forEach((a, position) => insertAttachment.run(mailId, position, a.fileName, a.mediaType, a.content));
        return mailId;
      })();
      const message: OutboxMessage = { id, to, subject, text, links, sentAt, attachments: attachments.map((a) => ({ ...a, content: Buffer.from(a.content) })) };
      const names = attachments.map((a, position) => safeName(a.fileName, position));
      // Whatever an earlier database left under this number is not this mail's.
      rmSync(join(dir, folderName(id)), { recursive: true, force: true });
      if (attachments.length > 0) {
        mkdirSync(join(dir, folderName(id)), { mode: 0o700 });
        attachments.forEach((a, position) => writeFileSync(join(dir, folderName(id), names[position]), a.content, { mode: 0o600 }));
      }
      const file: OutboxFile = {
        ...message,
        attachments: attachments.map((a, position) => ({ fileName: a.fileName, mediaType: a.mediaType, size: a.content.length, path: `${folderName(id)}/${names[position]}` })),
      };
      writeFileSync(join(dir, fileName(id)), `${JSON.stringify(file, null, 2)}\n`, { mode: 0o600 });
      print(`[outbox] to ${to}: ${subject}`);
      for (const link of links) print(`[outbox]   ${link}`);
      for (const attached of file.attachments) print(`[outbox]   attached ${join(dir, attached.path)}`);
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
        attachments: (attachmentsOf.all(Number(r.id)) as Array<{ file_name: string; media_type: string; content: Buffer }>).map((a) => ({
          fileName: a.file_name,
          mediaType: a.media_type,
          content: Buffer.from(a.content),
        })),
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
export function readOutboxDir(dataDir: string): OutboxFile[] {
  const dir = join(dataDir, 'outbox');
  let names: string[];
  try {
    names = readdirSync(dir).filter((n) => n.endsWith('.json')).sort();
  } catch {
    return [];
  }
  return names.map((n) => JSON.parse(readFileSync(join(dir, n), 'utf8')) as OutboxFile);
}
