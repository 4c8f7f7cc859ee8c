// Storage back ends of the vault store: the desktop program's native store,
// the browser's IndexedDB, and the Node host's SQLite file. Each one stores
// whole documents under a compare-and-swap of their `updatedAt`.

import type { PrivateVaultHost, VaultDescriptor } from './host.ts';
import { PrivateVaultUnavailableError } from './errors.ts';

export interface StoredRead {
  /** The stored revision. */
  revision: string;
  /** The stored document; absent when it still has the revision the caller already knows. */
  document?: unknown;
  /** The stored text `document` was parsed from, where the back end read one. */
  text?: string;
}

export interface VaultBackend {
  readonly kind: 'native' | 'browser' | 'node';
  /** Reads the stored document; fails with `PrivateVaultUnavailableError` when there is none or it cannot be read. */
  read(workspaceId: string, knownRevision?: string): Promise<StoredRead>;
  /**
   * Stores the document when the stored revision equals `expected` (or, with
   * `expected` undefined, when nothing is stored yet); otherwise fails with
   * "PRIVATE_VAULT_WRITE_CONFLICT".
   */
  write(workspaceId: string, document: unknown, expected: string | undefined): Promise<void>;
  /** The same with the document's JSON text already made (`revision` is its `updatedAt`). */
  writeText?(workspaceId: string, text: string, revision: string, expected: string | undefined): Promise<void>;
  has(workspaceId: string): Promise<boolean>;
  remove(workspaceId: string): Promise<void>;
  /** The stored revision and whether local writes are allowed (native only). */
  descriptor?(workspaceId: string): Promise<VaultDescriptor>;
  /**
   * The stored revision without the document (and, where the back end knows
   * it, whether local writes are allowed); fails with
   * `PrivateVaultUnavailableError` when nothing is stored. Back ends without it
   * are read in full every time.
   */
  revision?(workspaceId: string): Promise<StoredRevision>;
}

export interface StoredRevision {
  revision: string;
  readOnly?: boolean;
}

/** The desktop back end: the native vault commands, as the host offers them. */
export function nativeBackend(host: PrivateVaultHost): VaultBackend {
  const need = <T>(member: T | undefined): T => {
    if (!member) throw new Error('Private Vault host does not offer the native store.');
    return member;
  };
  return {
    kind: 'native',
    async read(workspaceId) {
      try {
        const document = await need(host.nativeRead)(workspaceId);
        const revision = (document as { updatedAt?: unknown } | null)?.updatedAt;
        return { revision: typeof revision === 'string' ? revision : '', document };
      } catch {
        throw new PrivateVaultUnavailableError();
      }
    },
    write: (_workspaceId, document, expected) => need(host.nativeWrite)(document, expected),
    has: (workspaceId) => need(host.nativeHas)(workspaceId),
    remove: (workspaceId) => need(host.nativeDelete)(workspaceId),
    descriptor: host.nativeDescriptor ? (workspaceId) => host.nativeDescriptor!(workspaceId) : undefined,
    revision: host.nativeDescriptor
      ? (workspaceId) => host.nativeDescriptor!(workspaceId)
      : host.nativeRevision
        ? async (workspaceId) => ({ revision: await host.nativeRevision!(workspaceId) })
        : undefined,
  };
}
