// A vault store in plain files for Node: one JSON file per workspace, named
// by the SHA-256 of the workspace id (so no id can reach outside the folder),
// replaced atomically. Reads and the compare-and-swap of `updatedAt` run as
// synchronous file operations, so no other write of the process can come
// between the check and the replacement.

import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { StoredRead, VaultBackend } from '../backend.ts';
import { PrivateVaultUnavailableError, VaultError } from '../errors.ts';

const CONFLICT = 'PRIVATE_VAULT_WRITE_CONFLICT';

export function fileBackend(directory: string): VaultBackend {
  mkdirSync(directory, { recursive: true, mode: 0o700 });
  const fileOf = (workspaceId: string) => join(directory, `${createHash('sha256').update(workspaceId, 'utf8').digest('hex')}.json`);
  const load = (workspaceId: string): { updatedAt: string; document: unknown; text: string } | null => {
    const file = fileOf(workspaceId);
    if (!existsSync(file)) return null;
    const text = readFileSync(file, 'utf8');
    const document = JSON.parse(text) as { updatedAt?: unknown; workspace?: { id?: unknown } };
    if (document?.workspace?.id !== workspaceId) return null;
    return { updatedAt: typeof document.updatedAt === 'string' ? document.updatedAt : '', document, text };
  };
  return {
    kind: 'node',
    async read(workspaceId): Promise<StoredRead> {
      let stored: ReturnType<typeof load>;
      try {
        stored = load(workspaceId);
      } catch {
        throw new PrivateVaultUnavailableError();
      }
      if (!stored) throw new PrivateVaultUnavailableError();
      return { revision: stored.updatedAt, document: stored.document, text: stored.text };
    },
    async write(workspaceId, document, expected) {
      const stored = load(workspaceId);
      if (expected === undefined ? stored !== null : stored === null || stored.updatedAt !== expected) {
        throw new VaultError(CONFLICT, CONFLICT);
      }
      const file = fileOf(workspaceId);
      const temporary = `${file}.tmp`;
      writeFileSync(temporary, JSON.stringify(document), { mode: 0o600 });
      renameSync(temporary, file);
    },
    async has(workspaceId) {
      try {
        return load(workspaceId) !== null;
      } catch {
        return false;
      }
    },
    async remove(workspaceId) {
      // A replacement cut short leaves its temporary copy: it goes too.
      rmSync(`${fileOf(workspaceId)}.tmp`, { force: true });
      rmSync(fileOf(workspaceId), { force: true });
    },
  };
}
