// Messages between the page and the vault worker, and the plain form in which
// errors cross between them.

export const VAULT_WORKER_TIMEOUT_MS = 120_000;
export const HOST_CALL_TIMEOUT_MS = 120_000;

export const WORKER_TIMEOUT_CODE = 'PRIVATE_VAULT_WORKER_TIMEOUT';
export const WORKER_TIMEOUT_MESSAGE = 'Private Vault worker timed out. Please retry.';
export const WORKER_CRASHED_CODE = 'PRIVATE_VAULT_WORKER_CRASHED';
export const WORKER_CRASHED_MESSAGE = 'Private Vault worker stopped. Please retry.';
export const HOST_TIMEOUT_MESSAGE = 'Private Vault host timed out.';
export const WORKER_SCOPE_MESSAGE = 'Invalid Private Vault worker scope.';
export const SCOPE_CHANGED_MESSAGE = 'Vault request scope changed.';
export const SERIALIZED_BODY_MESSAGE = 'Private Vault worker requires a serialized request body.';
export const OPERATION_METHOD_MESSAGE = 'Invalid Private Vault operation method.';
export const UNSUPPORTED_OPERATION_MESSAGE = 'Unsupported Private Vault worker operation.';
export const UNSUPPORTED_SERVICE_PREFIX = 'Unsupported Private Vault host service: ';

/** The background reads that follow the first summary read of a workspace. */
export const WARM_PATHS = [
  '/papers',
  '/net-worth',
  '/net-worth/history?fireOnly=true',
  '/account-history?fireOnly=true',
  '/fire-plan?eod=true',
  '/allocation-plan',
] as const;
export const WARM_ROUTE = '__vault_warm__';

export type VaultWorkerOperation =
  | { kind: 'people-missing' }
  | { kind: 'people-pending-cleanup' }
  | { kind: 'people-repair'; people: unknown[] }
  | { kind: 'people-confirm-cleanup'; ids: string[] }
  | { kind: 'papers-revision' };

/** The page operations sent with PATCH; the others go as GET. */
export const CHANGING_OPERATIONS = new Set(['people-repair', 'people-confirm-cleanup']);

export interface PerfContext {
  enabled: boolean;
  navigation: number;
  route: string;
}

/** What the page knows of the session when it sends a request. */
export interface WorkerRequestContext {
  selectedWorkspaceId: string | null;
  storageMode: 'PRIVATE' | 'CLOUD';
  language: string;
  native: boolean;
  timezone: string;
  perf: PerfContext;
  /** The role of the selected workspace (the worker cannot read the page's storage). */
  role?: string;
}

export type SerializedBody = string | { kind: 'form-data'; entries: Array<[string, unknown]> };

export interface ApiMessage {
  kind: 'api';
  id: string;
  workspaceId: string;
  path: string;
  method: string;
  body?: SerializedBody;
  background: boolean;
  operation?: VaultWorkerOperation;
  context: WorkerRequestContext;
  originRequestKey?: string;
}

export type PageToWorker =
  | ApiMessage
  | { kind: 'visibility'; visible: boolean }
  | { kind: 'promote'; workspaceId: string; path: string }
  | { kind: 'lock' }
  | { kind: 'host-result'; id: string; ok: boolean; data?: unknown; error?: SerializedError };

export type WorkerToPage =
  | { kind: 'response'; id: string; ok: boolean; data?: unknown; error?: SerializedError }
  | { kind: 'host-call'; id: string; service: string; args: unknown[] }
  | { kind: 'event'; event: string; data: unknown };

export interface SerializedError {
  name: string;
  message: string;
  code?: string;
  serverMessage?: string;
  details?: Record<string, unknown>;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** The plain form of an error: name, message, and code, server message and details when present with the right type. */
export function serializeError(error: unknown): SerializedError {
  const record = isRecord(error) || error instanceof Error ? (error as unknown as Record<string, unknown>) : null;
  const name = record && typeof record.name === 'string' && record.name !== '' ? record.name : 'Error';
  const message =
    typeof error === 'string' ? error : record && typeof record.message === 'string' ? record.message : 'Private Vault worker failed.';
  const out: SerializedError = { name, message };
  if (record && typeof record.code === 'string') out.code = record.code;
  if (record && typeof record.serverMessage === 'string') out.serverMessage = record.serverMessage;
  if (record && isRecord(record.details)) {
    const details = structuredCloneable(record.details);
    if (details) out.details = details;
  }
  return out;
}

// Details travel by structured clone; anything that cannot is dropped rather than failing the answer.
function structuredCloneable(details: Record<string, unknown>): Record<string, unknown> | undefined {
  try {
    return structuredClone(details);
  } catch {
    try {
      return JSON.parse(JSON.stringify(details)) as Record<string, unknown>;
    } catch {
      return undefined;
    }
  }
}

/** An error rebuilt inside the worker from a serialised one (a failed host call). */
export function errorFromSerialized(serialized: unknown): Error {
  const value = isRecord(serialized) ? serialized : {};
  const error = new Error(typeof value.message === 'string' ? value.message : 'Private Vault worker failed.') as Error & Record<string, unknown>;
  if (typeof value.name === 'string') error.name = value.name;
  if (typeof value.code === 'string') error.code = value.code;
  if (typeof value.serverMessage === 'string') error.serverMessage = value.serverMessage;
  if (isRecord(value.details)) error.details = value.details;
  return error;
}

/** A byte buffer, whichever realm made it (a buffer received from another context may come from another one). */
export function isArrayBuffer(value: unknown): value is ArrayBuffer {
  return value instanceof ArrayBuffer || Object.prototype.toString.call(value) === '[object ArrayBuffer]';
}
