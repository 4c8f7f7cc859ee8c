// Storage back ends of the vault store: the desktop program's native store,
// the browser's IndexedDB, and the Node host's SQLite file. Each one stores
// whole documents under a compare-and-swap of their `updatedAt`.

import type { VaultBackend } from './backendTypes.ts';
import { PrivateVaultUnavailableError } from './errors.ts';
import type { PrivateVaultHost } from './host.ts';

export type { StoredRead, StoredRevision, VaultBackend } from './backendTypes.ts';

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
