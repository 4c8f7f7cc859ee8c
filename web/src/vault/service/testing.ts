// A vault for tests of the local service: an in-memory store, a settable
// clock, a scripted public market-reference service, and one call to drive a
// request through the router exactly as the page does.

import type { StoredRead, VaultBackend } from '../backend.ts';
import type { Rec, VaultDocument } from '../document.ts';
import { PrivateVaultUnavailableError, VaultError } from '../errors.ts';
import type { HostResponse, PrivateVaultHost, VaultRole, WriteMeta } from '../host.ts';
import { createNodeVaultHost, withVaultRole } from '../node/nodeHost.ts';
import type { Route } from '../router.ts';
import { VAULT_ROUTES } from '../routes/index.ts';
import { createLocalService } from '../service.ts';
import { setBackgroundHistory } from './history.ts';
import { PrivateVaultStore } from '../store.ts';

/**
 * Documents held as JSON text, with the same compare-and-swap as the real
 * stores. The revision is kept beside the text (as the browser's `meta`
 * record is), so a revision check or a write never parses the text. Setting
 * a text directly (`texts.set`) stands for a write by another device: the
 * revision is then taken from that text.
 */
export function memoryBackend(): VaultBackend & { texts: Map<string, string>; put(workspaceId: string, text: string, revision: string): void } {
  const texts = new Map<string, string>();
  const revisions = new Map<string, { text: string; revision: string }>();
  const revisionOf = (workspaceId: string): string | undefined => {
    const text = texts.get(workspaceId);
    if (text === undefined) return undefined;
    const known = revisions.get(workspaceId);
    if (known && known.text === text) return known.revision;
    const revision = String((JSON.parse(text) as Rec).updatedAt ?? '');
    revisions.set(workspaceId, { text, revision });
    return revision;
  };
  return {
    kind: 'node',
    texts,
    /** Stores a text whose revision is known (another device's write), without parsing it. */
    put(workspaceId, text, revision) {
      texts.set(workspaceId, text);
      revisions.set(workspaceId, { text, revision });
    },
    async read(workspaceId): Promise<StoredRead> {
      const text = texts.get(workspaceId);
      if (text === undefined) throw new PrivateVaultUnavailableError();
      const document = JSON.parse(text) as Rec;
      return { revision: String(document.updatedAt ?? ''), document, text };
    },
    async revision(workspaceId) {
      const revision = revisionOf(workspaceId);
      if (revision === undefined) throw new PrivateVaultUnavailableError();
      return { revision };
    },
    async write(workspaceId, document, expected) {
      await this.writeText!(workspaceId, JSON.stringify(document), String((document as Rec).updatedAt ?? ''), expected);
    },
    async writeText(workspaceId, text, revision, expected) {
      const stored = revisionOf(workspaceId);
      if (expected === undefined ? stored !== undefined : stored !== expected) throw new VaultError('PRIVATE_VAULT_WRITE_CONFLICT', 'PRIVATE_VAULT_WRITE_CONFLICT');
      texts.set(workspaceId, text);
      revisions.set(workspaceId, { text, revision });
    },
    async has(workspaceId) {
      return texts.has(workspaceId);
    },
    async remove(workspaceId) {
      texts.delete(workspaceId);
      revisions.delete(workspaceId);
    },
  };
}

export type PublicResponder = (path: string, init: RequestInit) => unknown | Promise<unknown>;

/** Answers the demand registrations and an empty change feed; every other public request goes to `rest`. */
export function marketFeeds(
  rest: PublicResponder = () => {
    throw new Error('offline');
  },
): PublicResponder {
  return (path, init) => {
    if (path.startsWith('/market-reference/demand/')) return {};
    if (path.startsWith('/market-reference/changes')) return { changes: [], nextCursor: '1', hasMore: false };
    return rest(path, init);
  };
}

/** The server's current quote of NASDAQ:AAPL:USD at the default clock: intraday 120.5 after a close of 119. */
export const SERVER_QUOTE = {
  price: '120.5',
  currency: 'USD',
  observationKind: 'MQL',
  currentForMarketDay: true,
  effectiveDate: '2026-03-10',
  effectiveAt: '2026-03-10T11:59:00.000Z',
  sourceTimeKnown: true,
  source: 'INTERNAL',
  quality: 'VERIFIED',
  fallbackReason: null,
  fetchedAt: '2026-03-10T12:00:00.000Z',
  previousClosePrice: '119',
  previousCloseDate: '2026-03-09',
};

export interface TestVaultOptions {
  /** Members laid over the initial document of the workspace. */
  document?: Rec;
  workspace?: Rec;
  /** The clock (milliseconds); change `vault.clock.now` to move it. */
  now?: number;
  role?: VaultRole;
  routes?: readonly Route[];
  /**
   * Answers public market-reference requests: return `{ status, body }` for a
   * full answer, any other value as the `data` of a 200 answer, or throw to fail
   * the request. Without it every public request fails.
   */
  publicRequest?: PublicResponder;
  /** Lets requests and writes start background history runs (timers and the resume loop); off by default. */
  backgroundHistory?: boolean;
}

export const TEST_WORKSPACE = { id: 'w1', name: 'Home', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE' };

export async function createTestVault(options: TestVaultOptions = {}) {
  const backend = memoryBackend();
  const clock = { now: options.now ?? Date.parse('2026-03-10T12:00:00.000Z') };
  const publicCalls: string[] = [];
  const writes: Array<{ updatedAt: string; meta: WriteMeta }> = [];
  const workspace = { ...TEST_WORKSPACE, ...(options.workspace ?? {}) };
  const host: PrivateVaultHost = createNodeVaultHost({
    backend,
    now: () => clock.now,
    onWritten: (_id, updatedAt, _force, meta) => writes.push({ updatedAt, meta }),
    async publicRequest(path, init): Promise<HostResponse> {
      publicCalls.push(`${(init.method ?? 'GET').toUpperCase()} ${path}`);
      if (!options.publicRequest) return { status: 503, ok: false, text: JSON.stringify({ error: { code: 'UNAVAILABLE', message: 'No market data in this test.' } }) };
      const answer = (await options.publicRequest(path, init)) as { status?: number; body?: unknown } | undefined;
      if (answer && typeof answer === 'object' && typeof answer.status === 'number') {
        return { status: answer.status, ok: answer.status < 400, text: answer.body === undefined ? '' : JSON.stringify(answer.body) };
      }
      return { status: 200, ok: true, text: JSON.stringify({ data: answer ?? null }) };
    },
  });
  const roleHost = options.role ? withVaultRole(host, options.role) : host;
  const store = new PrivateVaultStore(roleHost);
  await store.createPrivateVault(workspace as never);
  if (options.document) {
    const document = await store.readVault(workspace.id);
    Object.assign(document, options.document);
    await store.writeVault(document, false);
  }
  const local = createLocalService(roleHost, store, options.routes ?? VAULT_ROUTES);
  if (!options.backgroundHistory) setBackgroundHistory(local.service, false);
  writes.length = 0;
  return {
    ...local,
    host: roleHost,
    backend,
    clock,
    publicCalls,
    writes,
    workspaceId: workspace.id,
    /** One request through the router, as the API client makes it. */
    call(method: string, path: string, body?: unknown): Promise<any> {
      return local.handlePrivateVaultApi(workspace.id, path, { method, ...(body === undefined ? {} : { body: JSON.stringify(body) }) });
    },
    /** The stored document. */
    read(): Promise<VaultDocument> {
      return store.readVault(workspace.id);
    },
  };
}
