// A vault store in plain files for Node: one JSON file per workspace, named
// by the SHA-256 of the workspace id (so no id can reach outside the folder),
// replaced atomically. Reads and the compare-and-swap of `updatedAt` run as
// synchronous file operations, so no other write of the process can come
// between the check and the replacement.
//
// The back end remembers, per workspace, the file's identity (device, inode,
// size and modification time) with the revision it held at its last read or
// write. While the file keeps that identity its revision is known without
// reading it, so the store's kept document serves reads, `has` answers from a
// stat, and a write checks its expected revision without parsing the file.
// A file replaced behind the back end's back gets a new identity and is read
// again.

import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { StoredRead, StoredRevision, VaultBackend } from '../backend.ts';
import { PrivateVaultUnavailableError, VaultError } from '../errors.ts';

const CONFLICT = 'PRIVATE_VAULT_WRITE_CONFLICT';

interface Known {
  identity: string;
  /** The stored `updatedAt`; null when the file does not hold this workspace's document. */
  revision: string | null;
  /** A parse made to learn the revision, handed to the next read of the same file and then dropped. */
  pending?: { document: unknown; text: string };
}

export function fileBackend(directory: string): VaultBackend {
  mkdirSync(directory, { recursive: true, mode: 0o700 });
  const fileOf = (workspaceId: string) => join(directory, `${createHash('sha256').update(workspaceId, 'utf8').digest('hex')}.json`);
  const known = new Map<string, Known>();

  /** The file's identity, or null when there is none. */
  const identityOf = (file: string): string | null => {
    try {
      const stat = statSync(file, { bigint: true });
      return `${stat.dev}:${stat.ino}:${stat.size}:${stat.mtimeNs}`;
    } catch {
      return null;
    }
  };

  /** Reads and parses the file, remembering what it holds. Throws when it cannot be parsed. */
  const load = (workspaceId: string, identity: string): Known => {
    const text = readFileSync(fileOf(workspaceId), 'utf8');
    const document = JSON.parse(text) as { updatedAt?: unknown; workspace?: { id?: unknown } };
    const ours = document?.workspace?.id === workspaceId;
    const entry: Known = {
      identity,
      revision: ours ? (typeof document.updatedAt === 'string' ? document.updatedAt : '') : null,
      ...(ours ? { pending: { document, text } } : {}),
    };
    known.set(workspaceId, entry);
    return entry;
  };

  /** What the file holds now: from memory while its identity is unchanged, else read. Null when there is no file. */
  const current = (workspaceId: string): Known | null => {
    const identity = identityOf(fileOf(workspaceId));
    if (identity === null) {
      known.delete(workspaceId);
      return null;
    }
    const entry = known.get(workspaceId);
    if (entry && entry.identity === identity) return entry;
    known.delete(workspaceId);
    return load(workspaceId, identity);
  };

  const storeText = (workspaceId: string, text: string, revision: string, expected: string | undefined) => {
    let stored: Known | null;
    try {
      stored = current(workspaceId);
    } catch {
      // An unreadable file is no document: only a create may replace it.
      stored = { identity: '', revision: null };
    }
    const storedRevision = stored?.revision ?? null;
    if (expected === undefined ? storedRevision !== null : storedRevision === null || storedRevision !== expected) {
      throw new VaultError(CONFLICT, CONFLICT);
    }
    const file = fileOf(workspaceId);
    const temporary = `${file}.tmp`;
    known.delete(workspaceId);
    writeFileSync(temporary, text, { mode: 0o600 });
    renameSync(temporary, file);
    const identity = identityOf(file);
    if (identity !== null) known.set(workspaceId, { identity, revision: revision });
  };

  return {
    kind: 'node',
    async read(workspaceId): Promise<StoredRead> {
      let entry: Known | null;
      try {
        entry = current(workspaceId);
        if (entry && entry.revision !== null && !entry.pending) entry = load(workspaceId, entry.identity);
      } catch {
        known.delete(workspaceId);
        throw new PrivateVaultUnavailableError();
      }
      if (!entry || entry.revision === null || !entry.pending) throw new PrivateVaultUnavailableError();
      const { document, text } = entry.pending;
      delete entry.pending;
      return { revision: entry.revision, document, text };
    },
    async revision(workspaceId): Promise<StoredRevision> {
      let entry: Known | null;
      try {
        entry = current(workspaceId);
      } catch {
        known.delete(workspaceId);
        throw new PrivateVaultUnavailableError();
      }
      if (!entry || entry.revision === null) throw new PrivateVaultUnavailableError();
      return { revision: entry.revision };
    },
    async write(workspaceId, document, expected) {
      const revision = (document as { updatedAt?: unknown } | null)?.updatedAt;
      storeText(workspaceId, JSON.stringify(document), typeof revision === 'string' ? revision : '', expected);
    },
    async writeText(workspaceId, text, revision, expected) {
      storeText(workspaceId, text, revision, expected);
    },
    async has(workspaceId) {
      try {
        return (current(workspaceId)?.revision ?? null) !== null;
      } catch {
        known.delete(workspaceId);
        return false;
      }
    },
    async remove(workspaceId) {
      known.delete(workspaceId);
      // A replacement cut short leaves its temporary copy: it goes too.
      rmSync(`${fileOf(workspaceId)}.tmp`, { force: true });
      rmSync(fileOf(workspaceId), { force: true });
    },
  };
}
