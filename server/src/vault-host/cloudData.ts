// The data paths of CLOUD workspaces, answered by the same local service the
// web interface runs for PRIVATE ones, over one server-held document per
// workspace (files in the data folder). The caller's membership and role are
// checked before a request arrives here; FIRE access is checked here, since
// not every caller comes through the gateway. The heavy read models are
// answered on the read-model threads (after this thread kept the workspace's
// market data up), the rest here.

import { createLocalService, withVaultRole, type VaultWorkspace } from '../../../web/src/vault/node/index.ts';
import { VAULT_ROUTES } from '../../../web/src/vault/routes/index.ts';
import { cloudOnlyRoutes } from '../../../web/src/vault/routes/assetClassConfiguration.ts';
import { corporateActionRoutes } from '../../../web/src/vault/routes/corporateActions.ts';
import { CORPORATE_EVENTS } from '../market-reference/data/corporateEvents.ts';
import { HttpError } from '../http/errors.ts';
import { isJsonMediaType, noContent, ok, okText, refuseDeepJson, type Answer } from '../http/router.ts';
import type { Services } from '../services.ts';
import { workspaceDocuments } from '../workspaces/documents.ts';
import { findWorkspace, workspaceView } from '../workspaces/store.ts';
import { requireFireAccess, type WorkspaceDataHandler } from '../workspaces/dataGateway.ts';
import { firePlanAnalysis, savedPlanProjection as fireAnalysisProjection, type PlanProjector } from './firePlanAnalysis.ts';
import { ReadModelThreadLost, THREADED_READS, type ReadJob } from './readModelPool.ts';
import { readXtbWorkbook } from './workbookReader.ts';

const STATUS_OF_CODE: Record<string, number> = {
  WORKSPACE_READ_ONLY: 403,
  PRIVATE_VAULT_WRITE_CONFLICT: 409,
  PRIVATE_VAULT_WRITE_FAILED: 500,
};

function failure(error: unknown): HttpError {
  if (error instanceof HttpError) return error;
  const message = error instanceof Error ? error.message : String(error);
  const raw = typeof error === 'object' && error !== null ? (error as { code?: unknown; serverMessage?: unknown; details?: unknown }) : {};
  const code = typeof raw.code === 'string' ? raw.code : null;
  const text = typeof raw.serverMessage === 'string' ? raw.serverMessage : message;
  if (message.startsWith('Private Vault does not support ')) return new HttpError(404, 'NOT_FOUND', message);
  if (error instanceof SyntaxError) return new HttpError(400, 'INVALID_JSON', message);
  const status = code ? (STATUS_OF_CODE[code] ?? 400) : 400;
  const details = typeof raw.details === 'object' && raw.details !== null ? (raw.details as Record<string, unknown>) : {};
  return new HttpError(status, code, text, details);
}

const MULTIPART = /^multipart\/form-data\b/i;
/** The only data paths that take a file as a form; every other path reads JSON alone. */
const FORM_PATHS = new Set(['/transactions/import/xtb-xlsx-preview']);

/** The form data of a multipart body (already read within the workspace body limit). */
async function formOf(raw: Buffer, contentType: string): Promise<FormData> {
  try {
    return await new Response(new Uint8Array(raw), { headers: { 'content-type': contentType } }).formData();
  } catch {
    throw new HttpError(400, 'VALIDATION_FAILED', 'The form could not be read.');
  }
}

export function cloudWorkspaceDataHandler(services: Services): WorkspaceDataHandler {
  const { host, store, pool } = workspaceDocuments(services);
  const fireAnalysis = firePlanAnalysis({ now: () => services.clock.now() });
  // The server also keeps what a Private Vault does not offer (asset-class order and colours).
  const routes = [...VAULT_ROUTES, ...cloudOnlyRoutes];

  return async (request): Promise<Answer | null> => {
    const { workspaceId, method, path, access, ctx } = request;
    if (access.membership.storage_mode !== 'CLOUD') return null;
    // Routes that call this handler directly (the chat, the reports) pass no gateway.
    requireFireAccess(access, path.split('?')[0]);
    const record = workspaceView(access.membership) as VaultWorkspace;
    // A CLOUD workspace gets its document on first use, unless it was removed
    // while this request waited.
    await store.withVaultLock(workspaceId, async () => {
      if (!(await store.hasPrivateVault(workspaceId)) && findWorkspace(services.db, workspaceId)) await store.createPrivateVault(record);
    });
    // Instrument events name the caller on the audit entries of the steps they take.
    const eventRoutes = corporateActionRoutes(CORPORATE_EVENTS, access.caller.user.display_name || null);
    const local = createLocalService({ ...withVaultRole(host, access.membership.role), readXtbWorkbook }, store, [...routes, ...eventRoutes]);
    const raw = method === 'GET' || method === 'HEAD' ? null : await ctx.rawBody();
    // Bodies are JSON, or a multipart form on the paths that take a file (the XTB preview);
    // no other media type is read, as everywhere else.
    const contentType = ctx.header('content-type') ?? '';
    let body: string | FormData | undefined = raw === null ? undefined : raw.toString('utf8');
    if (raw && raw.length > 0 && MULTIPART.test(contentType) && method === 'POST' && FORM_PATHS.has(path.split('?')[0])) {
      body = await formOf(raw, contentType);
    } else if (raw && raw.length > 0 && !isJsonMediaType(contentType)) {
      throw new HttpError(415, 'UNSUPPORTED_MEDIA_TYPE', 'Send the request body as application/json.');
    } else if (typeof body === 'string') {
      refuseDeepJson(body);
    }
    const readHere = (readPath: string) => local.handlePrivateVaultApi(workspaceId, readPath, { method: 'GET' }, null, false);
    const job = (kind: ReadJob['kind'], jobPath: string): ReadJob => ({
      kind,
      workspaceId,
      path: jobPath,
      role: access.membership.role,
      callerName: access.caller.user.display_name || null,
      now: services.clock.now(),
    });
    /** A GET answered on a read-model thread (as JSON text), or here when there is none or it stopped. */
    const readThreaded = async (kind: ReadJob['kind'], readPath: string, here: () => Promise<unknown>): Promise<{ text?: string; empty?: boolean } | { value: unknown }> => {
      if (!pool) return { value: await here() };
      try {
        await local.service.prepareRead(workspaceId, kind === 'read' ? readPath : '/fire-plan/projection');
        return await pool.run(job(kind, readPath));
      } catch (error) {
        if (error instanceof ReadModelThreadLost) return { value: await here() };
        throw error;
      }
    };
    const valueOf = (answer: { text?: string; empty?: boolean } | { value: unknown }) =>
      'value' in answer ? answer.value : answer.empty ? undefined : (JSON.parse(answer.text!) as unknown);
    const read = async (readPath: string): Promise<unknown> =>
      THREADED_READS.has(readPath.split('?')[0]) ? valueOf(await readThreaded('read', readPath, () => readHere(readPath))) : readHere(readPath);
    const project: PlanProjector = async (id, reads, now, detail) =>
      valueOf(await readThreaded('projection', detail, () => fireAnalysisProjection(id, reads, now, detail))) as Awaited<ReturnType<PlanProjector>>;
    try {
      const fire = await fireAnalysis(workspaceId, method, path, read, project);
      if (fire) return ok(fire.value);
      if (method === 'GET' && THREADED_READS.has(path.split('?')[0])) {
        const answer = await readThreaded('read', path, () => readHere(path));
        if ('value' in answer) return answer.value === undefined ? noContent() : ok(answer.value);
        return answer.empty ? noContent() : okText(answer.text!);
      }
      const result = await local.handlePrivateVaultApi(workspaceId, path, { method, body }, null, false);
      return result === undefined ? noContent() : ok(result);
    } catch (error) {
      throw failure(error);
    }
  };
}
