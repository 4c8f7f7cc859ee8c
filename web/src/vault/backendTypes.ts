// What a storage back end of the vault store offers, apart from any one back
// end (backend.ts) and from the host that may carry one (host.ts): both
// import it.

export interface VaultDescriptor {
  revision: string;
  readOnly: boolean;
}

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
