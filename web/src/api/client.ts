// The one client through which the web interface calls the server API: the
// envelope and errors, the in-memory access token with single-flight refresh,
// one retry after 401, the routing of the selected PRIVATE workspace's calls
// to the local service, downloads, and the local service's public requests.

import { selectedWorkspaceId, selectedWorkspaceStorageMode } from '../platform/selectedWorkspace';
import { onSessionReset } from '../platform/sessionReset';
import { readPreference } from '../platform/storage/consent';
import { PREFERENCE_KEYS } from '../platform/storage/storageKeys';
import { apiErrorFromBody, clientApiError, restorePrivateVaultApiError } from './apiError';
import { clearApiReadCache, inflightCalls } from './cacheCore';
import { apiBaseUrl } from './config';
import { cacheKey, pathnameOf, privateVaultOriginKey } from './keys';
import { forgetKnownWorkspaces, knownStorageMode, noteSelectedWorkspace, noteWorkspaceRecords } from './knownWorkspaces';
import {
  onPrivateVaultServiceRegistered,
  privateVaultService,
  requirePrivateVaultService,
  type PrivateVaultLocalService,
  type PrivateVaultWorkerClient,
} from './privateVaultService';
import { buildRequestLogRecord } from './requestLog';
import {
  currentAccessToken,
  effectiveToken,
  isPublicWorkspaceToken,
  reportRejectedToken,
  setCurrentAccessToken,
  tokenIdentity,
} from './token';
import { sendHttp } from './transport';
import { noteApiWrite } from './writeNotices';
import { isPublicVaultHostPath } from './publicPath';

export interface ApiRequestOptions extends RequestInit {
  /** After a successful write: false leaves the read cache alone; a list invalidates those path prefixes. */
  invalidate?: false | string[];
  /** "background" marks a read that may wait behind foreground work of the vault worker. */
  vaultPriority?: 'background';
}

/** The answer `data` of a sign-in, two-factor or refresh call. */
export interface SessionData {
  accessToken: string;
  user?: unknown;
  returnTo?: string;
  [field: string]: unknown;
}

export type SessionChangeCallback = (data: SessionData | null) => void;

export const privateVaultReadMaxAgeMs = 300_000;
export const SESSION_REFRESH_LOCK = 'tallowmere:session-refresh';
const REQUEST_FALLBACK = 'The request could not be completed.';
const FILE_FALLBACK = 'The file request could not be completed.';
const SESSION_FALLBACK = 'Your session has expired. Please sign in again.';
const WRITE_DROPS_CACHE = /import|transfer|restore/;

let sessionChange: SessionChangeCallback | null = null;

// ---------------------------------------------------------------- helpers

function headersOf(init: RequestInit | undefined): Headers {
  return new Headers(init?.headers);
}

function workspaceHeader(init: RequestInit | undefined): string | null {
  return headersOf(init).get('x-workspace-id');
}

function withoutWorkspaceHeader(init: RequestInit): RequestInit {
  const headers = headersOf(init);
  headers.delete('x-workspace-id');
  return { ...init, headers };
}

function isSelectedPrivate(workspaceId: string | null): workspaceId is string {
  return workspaceId !== null && workspaceId === selectedWorkspaceId() && selectedWorkspaceStorageMode() === 'PRIVATE';
}

/** True when the options are a call of the selected PRIVATE workspace. */
export function isPrivateVaultRead(options?: RequestInit): boolean {
  return isSelectedPrivate(workspaceHeader(options));
}

async function readJson(response: Response): Promise<unknown> {
  try {
    const text = await response.text();
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------- transport with the request log

async function transportSend(url: string, init: RequestInit): Promise<Response> {
  const workspaceId = selectedWorkspaceId();
  const log = privateVaultService()?.appendPrivateVaultRequestLog;
  if (!workspaceId || selectedWorkspaceStorageMode() !== 'PRIVATE' || !url.startsWith(apiBaseUrl) || !log) {
    return sendHttp(url, init);
  }
  const requestedAt = new Date().toISOString();
  const started = performance.now();
  const write = (status: number | null) => {
    try {
      const record = buildRequestLogRecord({
        workspaceId,
        requestedAt,
        method: init.method ?? 'GET',
        url,
        body: init.body,
        status,
        durationMs: performance.now() - started,
      });
      Promise.resolve(log(record)).catch(() => {});
    } catch {
      // A failure to log never changes the request's outcome.
    }
  };
  try {
    const response = await sendHttp(url, init);
    write(response.status);
    return response;
  } catch (error) {
    write(null);
    throw error;
  }
}

// ---------------------------------------------------------------- session and refresh

/**
 * Sets the in-memory token and, when given, the session-change callback. A
 * token of another identity clears the whole read cache first.
 */
export function setApiAuthSession(token: string | null, onChange?: SessionChangeCallback | null): void {
  if (tokenIdentity(token) !== tokenIdentity(currentAccessToken())) clearApiReadCache();
  setCurrentAccessToken(token);
  if (onChange !== undefined) sessionChange = onChange;
}

/** True for an answer that refuses the session (as opposed to a server or network failure). */
function refusesSession(status: number): boolean {
  return status >= 400 && status < 500 && status !== 408 && status !== 429;
}

async function runRefresh(): Promise<SessionData> {
  // No answer (network down) passes the transport's error on and keeps the session.
  const response = await transportSend(`${apiBaseUrl}/auth/refresh`, {
    method: 'POST',
    credentials: 'include',
    headers: { 'Content-Type': 'application/json' },
  });
  const body = await readJson(response);
  const data = (body as { data?: SessionData } | null)?.data;
  if (response.ok && data && typeof data.accessToken === 'string') {
    setApiAuthSession(data.accessToken);
    sessionChange?.(data);
    return data;
  }
  const error = apiErrorFromBody(body, SESSION_FALLBACK);
  if (response.ok || refusesSession(response.status)) {
    setApiAuthSession(null);
    sessionChange?.(null);
  }
  throw error;
}

let refreshInFlight: Promise<SessionData> | null = null;

/**
 * Renews the access token from the refresh cookie. One refresh at a time in
 * the page (callers share its result) and, where Web Locks exist, across tabs.
 */
export function refreshAccessToken(): Promise<SessionData> {
  if (refreshInFlight) return refreshInFlight;
  const locks = typeof navigator !== 'undefined' ? navigator.locks : undefined;
  const run = (): Promise<SessionData> =>
    locks?.request ? (locks.request(SESSION_REFRESH_LOCK, runRefresh) as unknown as Promise<SessionData>) : runRefresh();
  const flight = run().finally(() => {
    refreshInFlight = null;
  });
  refreshInFlight = flight;
  return flight;
}

/** Restores a session from the refresh cookie (start-up). */
export function restoreApiSession(): Promise<SessionData> {
  return refreshAccessToken();
}

// ---------------------------------------------------------------- sending

async function sendApiRequest(path: string, init: RequestInit, token: string | null, retry = true): Promise<Response> {
  const headers = headersOf(init);
  const body = init.body;
  const formBody = (typeof FormData !== 'undefined' && body instanceof FormData) || body instanceof URLSearchParams;
  if (!formBody && !headers.has('content-type')) headers.set('Content-Type', 'application/json');
  if (token) headers.set('Authorization', `Bearer ${token}`);
  else headers.delete('authorization');
  const response = await transportSend(`${apiBaseUrl}${path}`, { ...init, headers, credentials: 'include' });
  if (response.status === 401) reportRejectedToken(token);
  if (response.status === 401 && token && retry && !isPublicWorkspaceToken(token) && pathnameOf(path) !== '/auth/refresh') {
    const held = currentAccessToken();
    const next = held && held !== token ? held : (await refreshAccessToken()).accessToken;
    return sendApiRequest(path, init, next, false);
  }
  return response;
}

async function readApiEnvelope<T>(response: Response): Promise<T> {
  if (response.status === 204) return undefined as T;
  const body = await readJson(response);
  if (!response.ok) throw apiErrorFromBody(body, REQUEST_FALLBACK);
  return (body as { data?: T } | null)?.data as T;
}

// ---------------------------------------------------------------- the PRIVATE workspace guard

const REGISTRY_PATH = /^\/workspaces(\/[^/]+(\/enable-cloud-sync)?)?$/;
const INSTRUMENT_PATHS = new Set(['/instruments/search', '/instruments/lookup']);

/**
 * Refuses a server call that carries the id of a workspace known to be
 * PRIVATE, so data of a Private Vault never reaches the server (for example
 * from a form left open while another tab changed the selection). The calls
 * sent to the server on purpose pass: the workspace registry and the
 * conversion to CLOUD, and instrument search and lookup.
 */
function refusePrivateDataOnServer(workspaceId: string | null, method: string, pathname: string): void {
  if (!workspaceId || knownStorageMode(workspaceId) !== 'PRIVATE') return;
  if (REGISTRY_PATH.test(pathname)) return;
  if (method === 'GET' && INSTRUMENT_PATHS.has(pathname)) return;
  throw clientApiError('PRIVATE_VAULT_SERVER_REQUEST_BLOCKED', 'errors.privateVaultServerRequestBlocked');
}

// ---------------------------------------------------------------- the local service

let workerClient: Promise<PrivateVaultWorkerClient> | null = null;

function vaultWorkerEnabled(service: PrivateVaultLocalService): boolean {
  return !!service.loadVaultWorkerClient && readPreference(PREFERENCE_KEYS.vaultWorker) === '1';
}

function loadWorker(service: PrivateVaultLocalService): Promise<PrivateVaultWorkerClient> {
  workerClient ??= service.loadVaultWorkerClient!().catch((error: unknown) => {
    workerClient = null;
    throw error;
  });
  return workerClient;
}

/** The vault worker client when it is switched on and loaded (used to promote queued reads). */
export async function privateVaultWorkerClient(): Promise<PrivateVaultWorkerClient | null> {
  const service = privateVaultService();
  return service && vaultWorkerEnabled(service) ? loadWorker(service) : null;
}

/** The local papers revision of a PRIVATE workspace: through the vault worker when it is switched on, else from the local service. */
export async function privateVaultPapersRevision(workspaceId: string): Promise<string | null> {
  const service = requirePrivateVaultService();
  if (vaultWorkerEnabled(service)) {
    const answer = await (await loadWorker(service)).requestPrivateVaultWorkerOperation(workspaceId, { kind: 'papers-revision' });
    return typeof answer === 'string' ? answer : null;
  }
  return service.readPrivateVaultPapersRevision ? service.readPrivateVaultPapersRevision(workspaceId) : null;
}

async function callLocal(workspaceId: string, path: string, init: RequestInit, method: string, background: boolean): Promise<unknown> {
  const service = requirePrivateVaultService();
  const originKey = method === 'GET' ? privateVaultOriginKey(path) : undefined;
  if (vaultWorkerEnabled(service)) {
    const worker = await loadWorker(service);
    return worker.requestPrivateVaultWorker(workspaceId, path, init, null, originKey, background);
  }
  try {
    return await service.handlePrivateVaultApi(workspaceId, path, init, null, false, originKey);
  } catch (error) {
    throw restorePrivateVaultApiError(error);
  }
}

type PeopleStep = 'people-missing' | 'people-pending-cleanup';

async function peopleIds(service: PrivateVaultLocalService, workspaceId: string, step: PeopleStep): Promise<string[]> {
  if (vaultWorkerEnabled(service)) {
    const worker = await loadWorker(service);
    return (await worker.requestPrivateVaultWorkerOperation(workspaceId, { kind: step })) as string[];
  }
  return step === 'people-missing'
    ? service.missingPrivateVaultPersonIds(workspaceId)
    : service.pendingPrivateVaultServerPersonCleanupIds(workspaceId);
}

/**
 * After a local people read: fills in people the FIRE plan names but the
 * device lacks from the server's registration, and deletes on the server the
 * people removed on the device. Every failure is ignored; the local answer stands.
 */
async function repairPeople(
  workspaceId: string,
  path: string,
  init: RequestInit,
  token: string | undefined | null,
  localResult: unknown,
): Promise<unknown> {
  let result = localResult;
  const service = privateVaultService();
  if (!service) return result;
  const serverInit: RequestInit = withoutWorkspaceHeader({ ...init, method: 'GET' });
  const chosen = effectiveToken(token);
  try {
    const missing = await peopleIds(service, workspaceId, 'people-missing');
    if (missing.length > 0) {
      const people = await readApiEnvelope<unknown[]>(await sendApiRequest(path, serverInit, chosen));
      const added = vaultWorkerEnabled(service)
        ? ((await (await loadWorker(service)).requestPrivateVaultWorkerOperation(workspaceId, {
            kind: 'people-repair',
            people: Array.isArray(people) ? people : [],
          })) as string[])
        : await service.repairPrivateVaultPeople(workspaceId, Array.isArray(people) ? people : []);
      if (added.length > 0) result = await callLocal(workspaceId, path, init, 'GET', false);
    }
  } catch {
    // ignored
  }
  try {
    const pending = await peopleIds(service, workspaceId, 'people-pending-cleanup');
    if (pending.length > 0) {
      const outcomes = await Promise.allSettled(
        pending.map(async (id) => {
          const response = await sendApiRequest(
            `/workspaces/${encodeURIComponent(workspaceId)}/people/${encodeURIComponent(id)}`,
            withoutWorkspaceHeader({ ...init, method: 'DELETE', body: undefined }),
            chosen,
          );
          await readApiEnvelope(response);
          return id;
        }),
      );
      const deleted = outcomes.flatMap((o) => (o.status === 'fulfilled' ? [o.value] : []));
      if (deleted.length > 0) {
        if (vaultWorkerEnabled(service)) {
          await (await loadWorker(service)).requestPrivateVaultWorkerOperation(workspaceId, { kind: 'people-confirm-cleanup', ids: deleted });
        } else {
          await service.confirmPrivateVaultServerPersonCleanup(workspaceId, deleted);
        }
      }
    }
  } catch {
    // ignored
  }
  return result;
}

// ---------------------------------------------------------------- api

function invalidateAfterWrite(path: string, workspaceId: string | null, invalidate: false | string[] | undefined): void {
  if (invalidate === false) return;
  const scope = workspaceId ?? undefined;
  if (Array.isArray(invalidate)) {
    for (const prefix of invalidate) clearApiReadCache(prefix, scope, undefined, undefined, 'mutation');
    return;
  }
  if (WRITE_DROPS_CACHE.test(path)) clearApiReadCache(undefined, scope);
  else clearApiReadCache(undefined, scope, undefined, undefined, 'mutation');
}

async function route<T>(path: string, options: ApiRequestOptions, token: string | null | undefined): Promise<T> {
  const { invalidate, vaultPriority, ...init } = options;
  const method = (init.method ?? 'GET').toUpperCase();
  const workspaceId = workspaceHeader(init);
  const pathname = pathnameOf(path);
  let result: unknown;

  if (isSelectedPrivate(workspaceId) && method === 'GET' && INSTRUMENT_PATHS.has(pathname)) {
    const query = path.includes('?') ? path.slice(path.indexOf('?')) : '';
    const rerouted = `/market-reference${pathname}${query}`;
    result = await readApiEnvelope(await sendApiRequest(rerouted, withoutWorkspaceHeader(init), effectiveToken(token)));
  } else if (isSelectedPrivate(workspaceId)) {
    result = await callLocal(workspaceId, path, init, method, vaultPriority === 'background');
    if (method === 'GET' && path.split('?')[0] === `/workspaces/${workspaceId}/people`) {
      result = await repairPeople(workspaceId, path, init, token, result);
    }
  } else {
    refusePrivateDataOnServer(workspaceId, method, pathname);
    result = await readApiEnvelope(await sendApiRequest(path, init, effectiveToken(token)));
    if (pathname === '/workspaces' || pathname.startsWith('/workspaces/')) noteWorkspaceRecords(result);
  }
  if (method !== 'GET') {
    invalidateAfterWrite(path, workspaceId, invalidate);
    noteApiWrite({ method, pathname, workspaceId });
  }
  return result as T;
}

/**
 * Sends one call and resolves to the answer's `data` (nothing for 204).
 * `token`: omitted = the session token; null = none; a token string (see
 * `effectiveToken`). Rejects with an `ApiError` for error answers, or with the
 * transport's own error when no answer arrived.
 */
export function api<T = unknown>(path: string, options: ApiRequestOptions = {}, token?: string | null): Promise<T> {
  const method = (options.method ?? 'GET').toUpperCase();
  if (method !== 'GET' || (options.body !== undefined && options.body !== null)) return route<T>(path, options, token);
  const key = cacheKey(effectiveToken(token), path, headersOf(options));
  const running = inflightCalls.get(key);
  if (running) return running.promise as Promise<T>;
  const promise = route<T>(path, options, token);
  const call = { promise: promise as Promise<unknown>, path, workspaceId: workspaceHeader(options) };
  inflightCalls.set(key, call);
  const forget = () => {
    if (inflightCalls.get(key) === call) inflightCalls.delete(key);
  };
  promise.then(forget, forget);
  return promise;
}

// ---------------------------------------------------------------- downloads and host text

export interface DownloadedFile {
  blob: Blob;
  filename: string | null;
}

function filenameOf(disposition: string | null): string | null {
  if (!disposition) return null;
  const match = /(?:^|;)\s*filename\s*=\s*"([^"]*)"/i.exec(disposition);
  return match ? match[1] : null;
}

/** Downloads a file from the server (also for a PRIVATE workspace). */
export async function downloadApiFile(path: string, init: RequestInit = {}, token?: string | null): Promise<DownloadedFile> {
  const headers = headersOf(init);
  const chosen = effectiveToken(token);
  const send = async (bearer: string | null, retry: boolean): Promise<Response> => {
    const h = new Headers(headers);
    if (bearer) h.set('Authorization', `Bearer ${bearer}`);
    const response = await transportSend(`${apiBaseUrl}${path}`, { ...init, headers: h, credentials: 'include' });
    if (response.status === 401) reportRejectedToken(bearer);
    if (response.status === 401 && bearer && retry && !isPublicWorkspaceToken(bearer)) {
      const held = currentAccessToken();
      const next = held && held !== bearer ? held : (await refreshAccessToken()).accessToken;
      return send(next, false);
    }
    return response;
  };
  const response = await send(chosen, true);
  if (!response.ok) throw apiErrorFromBody(await readJson(response), FILE_FALLBACK);
  return { blob: await response.blob(), filename: filenameOf(response.headers.get('Content-Disposition')) };
}

const HOST_TEXT_REFUSED = 'Private Vault host accepts only public market-reference requests.';

/** True for the public paths the local service may ask the server for (the vault's own rule). */
export const isVaultHostPublicPath = isPublicVaultHostPath;

/** The local service's requests for public data: raw status and text, no envelope. */
export async function requestVaultHostText(path: string, init: RequestInit = {}): Promise<{ status: number; ok: boolean; text: string }> {
  if (!isVaultHostPublicPath(path)) throw new Error(HOST_TEXT_REFUSED);
  const response = await sendApiRequest(path, withoutWorkspaceHeader(init), currentAccessToken());
  return { status: response.status, ok: response.ok, text: await response.text() };
}

// ---------------------------------------------------------------- wiring at load

function connectHost(service: PrivateVaultLocalService | null): void {
  workerClient = null;
  service?.connectVaultHost?.(requestVaultHostText, currentAccessToken);
}

onPrivateVaultServiceRegistered(connectHost);
connectHost(privateVaultService());

onSessionReset(() => {
  clearApiReadCache();
  forgetKnownWorkspaces();
  noteSelectedWorkspace();
});
