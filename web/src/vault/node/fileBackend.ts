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
//
// Another thread of the process may write a workspace's text into a temporary
// file of its own and have the thread that owns the back end `commit` it: the
// check of the expected revision and the replacement then stay one step of
// that thread, and the writer `adopt`s the new file's identity with its
// revision, so neither reads the file again.

import { createHash, randomUUID } from 'node:crypto';
import { closeSync, fstatSync, mkdirSync, openSync, readdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync, type BigIntStats } from 'node:fs';
import { dirname, join } from 'node:path';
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

export interface FileVaultBackend extends VaultBackend {
  /** A new temporary file beside the workspace's file, for a text written before `commit`. */
  temporaryFile(workspaceId: string): string;
  /**
   * Puts a temporary file written for the workspace in place of its file when
   * the stored revision equals `expected` (undefined: when nothing is stored);
   * otherwise removes the temporary file and fails with
   * "PRIVATE_VAULT_WRITE_CONFLICT". Answers the new file's identity.
   */
  commit(workspaceId: string, temporary: string, revision: string, expected: string | undefined): string | null;
  /** Remembers that the workspace's file, while it has this identity, holds this revision (committed by another thread). */
  adopt(workspaceId: string, identity: string, revision: string): void;
}

const identityText = (stat: BigIntStats) => `${stat.dev}:${stat.ino}:${stat.size}:${stat.mtimeNs}`;

export function fileBackend(directory: string): FileVaultBackend {
  mkdirSync(directory, { recursive: true, mode: 0o700 });
  const nameOf = (workspaceId: string) => `${createHash('sha256').update(workspaceId, 'utf8').digest('hex')}.json`;
  const fileOf = (workspaceId: string) => join(directory, nameOf(workspaceId));
  const known = new Map<string, Known>();

  /** The file's identity, or null when there is none. */
  const identityOf = (file: string): string | null => {
    try {
      return identityText(statSync(file, { bigint: true }));
    } catch {
      return null;
    }
  };

  /** Reads and parses the file, remembering what it holds and the identity of the file read. Throws when it cannot be parsed. */
  const load = (workspaceId: string): Known => {
    const descriptor = openSync(fileOf(workspaceId), 'r');
    let identity: string;
    let text: string;
    try {
      identity = identityText(fstatSync(descriptor, { bigint: true }));
      text = readFileSync(descriptor, 'utf8');
    } finally {
      closeSync(descriptor);
    }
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
    return load(workspaceId);
  };

  /** Fails with the write conflict unless the stored revision is the expected one. */
  const checkExpected = (workspaceId: string, expected: string | undefined) => {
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
  };

  /** Moves the temporary file over the workspace's file and remembers the revision it holds. */
  const replace = (workspaceId: string, temporary: string, revision: string): string | null => {
    const file = fileOf(workspaceId);
    known.delete(workspaceId);
    renameSync(temporary, file);
    const identity = identityOf(file);
    if (identity !== null) known.set(workspaceId, { identity, revision });
    return identity;
  };

  const storeText = (workspaceId: string, text: string, revision: string, expected: string | undefined) => {
    checkExpected(workspaceId, expected);
    const temporary = `${fileOf(workspaceId)}.tmp`;
    known.delete(workspaceId);
    writeFileSync(temporary, text, { mode: 0o600 });
    replace(workspaceId, temporary, revision);
  };

  return {
    kind: 'node',
    async read(workspaceId): Promise<StoredRead> {
      let entry: Known | null;
      try {
        entry = current(workspaceId);
        if (entry && entry.revision !== null && !entry.pending) entry = load(workspaceId);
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
      const name = nameOf(workspaceId);
      for (const entry of readdirSync(directory)) {
        if (entry.startsWith(`${name}.`) && entry.endsWith('.tmp')) rmSync(join(directory, entry), { force: true });
      }
      rmSync(fileOf(workspaceId), { force: true });
    },
    temporaryFile(workspaceId) {
      return `${fileOf(workspaceId)}.${randomUUID()}.tmp`;
    },
    commit(workspaceId, temporary, revision, expected) {
      const file = fileOf(workspaceId);
      if (dirname(temporary) !== dirname(file) || !temporary.startsWith(`${file}.`) || !temporary.endsWith('.tmp')) {
        throw new Error('Not a temporary file of this workspace.');
      }
      try {
        checkExpected(workspaceId, expected);
        return replace(workspaceId, temporary, revision);
      } catch (error) {
        rmSync(temporary, { force: true });
        throw error;
      }
    },
    adopt(workspaceId, identity, revision) {
      known.set(workspaceId, { identity, revision });
    },
  };
}
