// Assembles the stand-in: the API under "/api/v1", the outside identity
// provider pages under "/__idp/", the product web site files, and the built
// web interface for every other page address.

import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { ensureDataDir, loadInstallationSecrets } from './config/installation.ts';
import { openDatabase, applySchema, ensureColumn, type Db } from './db/database.ts';
import { AUTH_SCHEMA } from './auth/schema.ts';
import { registerAccountRoutes } from './auth/accountRoutes.ts';
import { registerTwoFactorRoutes } from './auth/twoFactorRoutes.ts';
import { registerOAuthRoutes } from './auth/oauthRoutes.ts';
import { applyWrongAnswerSchema } from './auth/wrongAnswers.ts';
import { registerInterfacePreferenceRoutes } from './auth/interfacePreferences.ts';
import { createFakeProvider } from './idp/fakeProvider.ts';
import { createCloudStoreHandler, CLOUD_PREFIX } from './cloudstore/recordStore.ts';
import { applyFeatureSchema, featureEnabled, KNOWN_FEATURES, registerFeatureRoutes, setFeature } from './features/environmentFeatures.ts';
import { registerAiChatRoutes } from './aiChat/routes.ts';
import { applyWorkspaceSchema } from './workspaces/store.ts';
import { registerWorkspaceRoutes } from './workspaces/routes.ts';
import { registerWorkspaceBackupRoutes } from './workspaces/backups.ts';
import { applySharingSchema } from './sharing/store.ts';
import { registerSharingRoutes } from './sharing/routes.ts';
import { registerPublicViewRoutes } from './sharing/publicView.ts';
import { applyAccountDeletionSchema, registerAccountDeletionRoutes } from './accountDeletion/routes.ts';
import { registerMcpConnectionRoutes } from './mcpConnections/routes.ts';
import { registerMarketReferenceRoutes } from './market-reference/routes.ts';
import type { EtfCompositionReadNote } from './market-reference/history.ts';
import { optionalCaller } from './access/caller.ts';
import { marketDemandBookOf } from './market-reference/demands.ts';
import { closeWorkspaceDocuments } from './workspaces/documents.ts';
import { DEFAULT_READ_MODEL_THREADS } from './vault-host/readModelPool.ts';
import { searchInstruments } from './market-reference/search.ts';
import { transactionExportHandler } from './vault-host/transactionExport.ts';
import { WorkspaceDataGateway } from './workspaces/dataGateway.ts';
import { cloudWorkspaceDataHandler } from './vault-host/cloudData.ts';
import { cloudConversionHandler } from './workspaces/cloudConversion.ts';
import { createOutbox, type Outbox } from './mail/outbox.ts';
import { handleSiteRequest } from './site/siteFiles.ts';
import { registerSupportRoutes } from './support/routes.ts';
import { registerDashboardLayoutRoutes } from './dashboard/layouts.ts';
import { registerReportRoutes, type ReportSchedules } from './reports/routes.ts';
import { handleWebInterface } from './web/webInterface.ts';
import { registerAdminRoutes } from './admin/routes.ts';
import { SourceSettings } from './admin/sources.ts';
import { MarketDelivery, MarketFaults } from './admin/marketDelivery.ts';
import { Worker } from './admin/worker.ts';
import { registerWorkerRoutes, workerRunsHandler } from './admin/workerRoutes.ts';
import { registerQuoteRoutes as registerAdminQuoteRoutes } from './admin/quoteRoutes.ts';
import { EtfCatalogue, registerEtfCatalogueRoutes } from './admin/etfCatalogue.ts';
import { InstrumentRegistry, registerInstrumentRegistryRoutes } from './admin/instrumentRegistry.ts';
import { ETF_SNAPSHOT_BODY_LIMIT, registerEtfSectionRoutes } from './admin/etfSnapshots.ts';
import { RequestAudit } from './admin/requestAudit.ts';
import { auditedProvider } from './admin/auditedProvider.ts';
import { EodObservations, gateWithObservations, registerExternalDataRoutes, requestedEodRanges, type ExternalDataDeps } from './admin/externalData.ts';
import { parseCookies } from './http/cookies.ts';
import { HttpError, notFound } from './http/errors.ts';
import { ClientAbort, Router, makeCookieSetter, ok, parseJsonBody, readBody, type Answer, type RequestContext } from './http/router.ts';
import type { Clock, Services, StandInConfig } from './services.ts';

export const API_PREFIX = '/api/v1';
const DEFAULT_BODY_LIMIT = 1024 * 1024;
/** Workspace data paths where the page sends a whole document or a file. */
const WORKSPACE_BODY_LIMIT = 144 * 1024 * 1024;
const LARGE_WORKSPACE_BODIES = [/^\/workspaces\/[^/]+\/enable-cloud-sync$/, /^\/transactions\/import(?:\/[^/]+)?$/];

export interface StandInOptions {
  dataDir: string;
  host?: string;
  port?: number;
  publicOrigin?: string;
  webDistDir?: string | null;
  siteDir?: string;
  adminEmails?: string[];
  accessTokenTtlSeconds?: number;
  refreshTtlSeconds?: number;
  webSessionTtlSeconds?: number;
  releaseVersion?: string;
  minimumSupportedVersion?: string;
  clock?: Clock;
  /** Console lines (outbox links, request log); defaults to standard output. */
  log?: (line: string) => void;
  logRequests?: boolean;
  /**
   * Turns on the stand-in identity provider, which signs anyone in as any
   * address it is told. Only tests start it; without it the providers read
   * as not configured.
   */
  testIdentityProvider?: boolean;
  /** Turns on the cloud record store's test switches (accounts, faults, planted records). Only tests start it. */
  testCloudStore?: boolean;
  /** Lets a test make a listing's market data fail through a file in the data folder; only tests start it. */
  testMarketFaults?: boolean;
  /** Environment switches set at start, e.g. { AI_ACCOUNT_CHAT: true } (tests turn AI features on this way). */
  environmentFeatures?: Record<string, boolean>;
  /** Questions per workspace and day the stand-in's AI chat answers. */
  aiChatDailyLimit?: number;
  /** Threads for the heavy read models of CLOUD workspaces (default: one fewer than the processors, at most 8); 0 answers them on the request thread. */
  readModelThreads?: number;
}

export interface StandIn {
  readonly server: Server;
  readonly url: string;
  readonly services: Services;
  readonly db: Db;
  readonly outbox: Outbox;
  readonly workspaceData: WorkspaceDataGateway;
  /** The background worker; tests wait for its queue with `drain`. */
  readonly worker: Worker;
  /** The scheduled PDF reports; a timer checks them once a minute, tests call `runDue` after moving the clock. */
  readonly reportSchedules: ReportSchedules;
  close(): Promise<void>;
}

function writeAnswer(res: ServerResponse, answer: Answer, cookies: string[]): void {
  const headers: Record<string, string | string[]> = { 'Cache-Control': 'no-store', 'X-Content-Type-Options': 'nosniff' };
  if (cookies.length) headers['Set-Cookie'] = cookies;
  switch (answer.kind) {
    case 'json': {
      const body = answer.text !== undefined ? `{"data":${answer.text}}` : JSON.stringify({ data: answer.data ?? null });
      res.writeHead(answer.status, { ...headers, 'Content-Type': 'application/json; charset=utf-8' }).end(body);
      return;
    }
    case 'empty':
      res.writeHead(answer.status, headers).end();
      return;
    case 'redirect':
      res.writeHead(303, { ...headers, Location: answer.location }).end();
      return;
    case 'raw':
      res
        .writeHead(answer.status, {
          ...headers,
          ...answer.headers,
          'Content-Type': answer.contentType,
          'Cache-Control': answer.cacheControl ?? 'no-store',
        })
        .end(answer.body);
      return;
  }
}

function writeError(res: ServerResponse, error: HttpError, cookies: string[]): void {
  const headers: Record<string, string | string[]> = {
    'Cache-Control': 'no-store',
    'Content-Type': 'application/json; charset=utf-8',
  };
  if (cookies.length) headers['Set-Cookie'] = cookies;
  if (error.status === 405) headers.Allow = 'GET, POST, PUT, PATCH, DELETE';
  res.writeHead(error.status, headers).end(
    JSON.stringify({ error: { message: error.message, code: error.code, details: error.details } }),
  );
}

/** The program's version, as its web interface's package states it. */
function defaultReleaseVersion(): string {
  for (const candidate of ['../../web/package.json', '../package.json']) {
    try {
      const parsed = JSON.parse(readFileSync(new URL(candidate, import.meta.url), 'utf8')) as { version?: unknown };
      if (typeof parsed.version === 'string') return parsed.version;
    } catch {
      // try the next one
    }
  }
  throw new Error('The release version is unknown: pass releaseVersion.');
}

/** The Host header values a stand-in on `port` answers: loopback names with the port, and the public origin's host. */
export function hostsServed(port: number, publicOrigin: string): Set<string> {
  const hosts = new Set([`127.0.0.1:${port}`, `localhost:${port}`]);
  if (port === 80) hosts.add('127.0.0.1').add('localhost');
  try {
    const origin = new URL(publicOrigin);
    // URL drops a scheme's default port; a browser then sends the bare name.
    hosts.add(origin.host.toLowerCase());
  } catch {
    // no usable public origin
  }
  return hosts;
}

export async function startStandIn(options: StandInOptions): Promise<StandIn> {
  const log = options.log ?? ((line: string) => console.log(line));
  const clock: Clock = options.clock ?? { now: () => Date.now() };
  ensureDataDir(options.dataDir);
  const secrets = loadInstallationSecrets(options.dataDir);
  const db = openDatabase(options.dataDir);
  applySchema(db, AUTH_SCHEMA);
  ensureColumn(db, 'auth_oauth_states', 'code_challenge', 'TEXT');
  ensureColumn(db, 'auth_oauth_states', 'code_hash', 'TEXT');
  applyWrongAnswerSchema(db);
  applyWorkspaceSchema(db);
  applySharingSchema(db);
  applyAccountDeletionSchema(db);
  applyFeatureSchema(db, clock.now());
  for (const [key, enabled] of Object.entries(options.environmentFeatures ?? {})) {
    if (!KNOWN_FEATURES.includes(key as (typeof KNOWN_FEATURES)[number])) throw new Error(`Unknown environment feature: ${key}`);
    setFeature(db, key, enabled, clock.now());
  }
  const outbox = createOutbox(db, options.dataDir, () => clock.now(), log);
  const releaseVersion = options.releaseVersion ?? defaultReleaseVersion();

  const config: StandInConfig = {
    dataDir: options.dataDir,
    publicOrigin: options.publicOrigin ?? '',
    accessTokenTtlSeconds: options.accessTokenTtlSeconds ?? 15 * 60,
    refreshTtlSeconds: options.refreshTtlSeconds ?? 30 * 24 * 3600,
    webSessionTtlSeconds: options.webSessionTtlSeconds,
    adminEmails: new Set((options.adminEmails ?? []).map((e) => e.trim().toLowerCase())),
    webDistDir: options.webDistDir ?? null,
    siteDir: options.siteDir ?? join(options.dataDir, 'site'),
    releaseVersion,
    minimumSupportedVersion: options.minimumSupportedVersion ?? releaseVersion,
    testIdentityProvider: options.testIdentityProvider === true,
    readModelThreads: options.readModelThreads ?? DEFAULT_READ_MODEL_THREADS,
  };
  const services: Services = { db, config, secrets, clock, outbox, log };

  const router = new Router();
  const requestAudit = new RequestAudit(db, () => clock.now());
  const idp = auditedProvider(createFakeProvider(services), requestAudit, services);
  const cloudStore = createCloudStoreHandler({ testSwitches: options.testCloudStore === true });
  registerAccountRoutes(router, services);
  registerTwoFactorRoutes(router, services);
  registerOAuthRoutes(router, services, idp);
  registerInterfacePreferenceRoutes(router, services);
  registerFeatureRoutes(router, db);
  registerWorkspaceRoutes(router, services);
 registerWorkspaceBackupRoutes(router, services);
  registerSharingRoutes(router, services);
  registerAccountDeletionRoutes(router, services);
  registerMcpConnectionRoutes(router, services);
  const sourceSettings = new SourceSettings(db, clock.now());
  const marketDelivery = new MarketDelivery(db, sourceSettings, new MarketFaults(options.dataDir, options.testMarketFaults === true), () => clock.now(), requestAudit);
  const etfCatalogue = new EtfCatalogue(db);
  const instrumentRegistry = new InstrumentRegistry(db, marketDelivery, () => clock.now());
  const eodObservations = new EodObservations(db);
  // A signed-in device asking for a fund's composition (a Private Vault holding it) makes the fund one in use.
  const noteEtfRead: EtfCompositionReadNote = (ctx, listing) => {
    if (optionalCaller(ctx, services)) etfCatalogue.noteListingRead(listing, clock.now());
  };
  registerMarketReferenceRoutes(router, clock, db, gateWithObservations(instrumentRegistry, eodObservations, (l) => marketDelivery.keyOf(l)), etfCatalogue, noteEtfRead);
  registerInstrumentRegistryRoutes(router, services, instrumentRegistry);
  registerEtfCatalogueRoutes(router, services, etfCatalogue, requestAudit);
  registerEtfSectionRoutes(router, services, etfCatalogue);
  registerSupportRoutes(router, services);
  registerDashboardLayoutRoutes(router, services);
  registerAdminRoutes(router, services, sourceSettings);
  const worker = new Worker(services, marketDelivery, (key) => void marketDemandBookOf(router)?.announceFullRefresh(key));
  registerWorkerRoutes(router, services, worker);
  registerAdminQuoteRoutes(router, services, marketDelivery, worker, instrumentRegistry);
  const externalDataDeps: ExternalDataDeps = {
    services, audit: requestAudit, delivery: marketDelivery, observations: eodObservations,
    demandBook: () => marketDemandBookOf(router), syncEnabled: (listing) => instrumentRegistry.syncEnabled(listing),
  };
  registerExternalDataRoutes(router, externalDataDeps);
  instrumentRegistry.useRequestedRanges(() => requestedEodRanges(externalDataDeps));
  const workspaceData = new WorkspaceDataGateway(services);
  const cloudData = cloudWorkspaceDataHandler(services);
  const cloudConversion = cloudConversionHandler(services);
  registerAiChatRoutes(router, services, cloudData, { dailyLimit: options.aiChatDailyLimit, chatEnabled: () => featureEnabled(db, 'AI_ACCOUNT_CHAT') });
  const reportSchedules = registerReportRoutes(router, services, cloudData);
  const reportScheduleTimer = setInterval(() => void reportSchedules.runDue(), 60_000);
  reportScheduleTimer.unref();
  registerPublicViewRoutes(router, services, cloudData);
  // Instrument search answers the same for every workspace, PRIVATE ones included, once the gateway has checked access.
  const instrumentSearch = async (request: { method: string; ctx: { path: string; query: URLSearchParams } }) =>
    request.method === 'GET' && request.ctx.path === '/instruments/search' ? ok(searchInstruments(request.ctx.query)) : null;
  const workerRuns = workerRunsHandler(db, worker);
  const transactionExport = transactionExportHandler(cloudData, () => new Date(clock.now()).toISOString().slice(0, 10));
  workspaceData.setHandler(
    async (request) => (await instrumentSearch(request)) ?? (await transactionExport(request)) ?? (await cloudConversion(request)) ?? (await workerRuns(request)) ?? cloudData(request),
  );

  const handleApi = async (req: IncomingMessage, res: ServerResponse, url: URL) => {
    const cookies: string[] = [];
    const secure = false;
    const path = url.pathname.slice(API_PREFIX.length) || '/';
    let bodyLimit = DEFAULT_BODY_LIMIT;
    if (path.startsWith('/admin/etfs/transfer/')) bodyLimit = ETF_SNAPSHOT_BODY_LIMIT;
    let body: Promise<Buffer> | null = null;
    // The EOD history files of the console may reach 11 MiB.
    if (path.startsWith('/admin/quotes/eod/history-transfer/')) bodyLimit = 12 * 1024 * 1024;
    const raw = () => (body ??= readBody(req, bodyLimit));
    const setter = makeCookieSetter(cookies, secure);
    const ctx: RequestContext = {
      req,
      method: (req.method ?? 'GET').toUpperCase(),
      path,
      query: url.searchParams,
      params: {},
      headers: req.headers,
      cookies: parseCookies(req.headers.cookie),
      origin: config.publicOrigin,
      secure,
      json: async () => parseJsonBody(await raw(), ctx.header('content-type')),
      rawBody: raw,
      setCookie: setter.setCookie,
      clearCookie: setter.clearCookie,
      locals: new Map(),
      header: (name) => {
        const value = req.headers[name.toLowerCase()];
        return Array.isArray(value) ? value[0] : value;
      },
    };
    try {
      const match = router.match(ctx.method, path);
      let answer: Answer | null = null;
      if (match && match !== 'method-not-allowed') {
        ctx.params = match.params;
        answer = await match.handler(ctx);
      } else {
        if (LARGE_WORKSPACE_BODIES.some((pattern) => pattern.test(path))) bodyLimit = WORKSPACE_BODY_LIMIT;
        answer = await workspaceData.handle(ctx, `${path}${url.search}`);
        if (!answer) {
          throw match === 'method-not-allowed'
            ? new HttpError(405, 'METHOD_NOT_ALLOWED', `${ctx.method} is not allowed on ${path}.`)
            : notFound(`Not found: ${ctx.method} ${path}.`);
        }
      }
      writeAnswer(res, answer, cookies);
    } catch (error) {
      if (error instanceof HttpError) {
        writeError(res, error, cookies);
      } else if (error instanceof ClientAbort) {
        log(`[stand-in] ${ctx.method} ${path}: ${error.message}`);
      } else {
        log(`[stand-in] ${ctx.method} ${path} failed: ${error instanceof Error ? (error.stack ?? error.message) : String(error)}`);
        writeError(res, new HttpError(500, 'INTERNAL_ERROR', 'The request could not be completed.'), []);
      }
    }
  };

  // Filled once the port is known: the names this stand-in answers to.
  let servedHosts = new Set<string>();
  const server = createServer((req, res) => {
    const started = Date.now();
    // A page of another site whose name was pointed at this machine must not
    // reach it: only the loopback names and the configured origin's host are served.
    if (!servedHosts.has((req.headers.host ?? '').toLowerCase())) {
      res.writeHead(421, { 'Content-Length': '0', Connection: 'close' }).end();
      return;
    }
    if (options.logRequests) {
      res.on('finish', () => log(`${req.method} ${req.url} ${res.statusCode} ${Date.now() - started}ms`));
    }
    let url: URL;
    try {
      url = new URL(req.url ?? '/', 'http://stand-in.invalid');
    } catch {
      res.writeHead(400).end();
      return;
    }
    const run = async () => {
      if (url.pathname === API_PREFIX || url.pathname.startsWith(`${API_PREFIX}/`)) return handleApi(req, res, url);
      if (url.pathname.startsWith(CLOUD_PREFIX)) {
        if (await cloudStore.handle(req, res, url)) return;
      } else if (url.pathname.startsWith('/__idp/')) {
        if (config.testIdentityProvider) {
          const handled = await idp.handle(req, url, (status, headers, text) => res.writeHead(status, headers).end(text));
          if (handled) return;
        }
      } else if (handleSiteRequest(services, req, res, url) || handleWebInterface(config.webDistDir, req, res, url, config.publicOrigin || null)) {
        return;
      }
      res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' }).end('Not found.');
    };
    run().catch((error) => {
      log(`[stand-in] ${req.method} ${req.url} failed: ${error instanceof Error ? (error.stack ?? error.message) : String(error)}`);
      if (!res.headersSent) res.writeHead(500, { 'Content-Type': 'text/plain; charset=utf-8' });
      res.end();
    });
  });

  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port ?? 3000, options.host ?? '127.0.0.1', () => {
      server.off('error', reject);
      resolve();
    });
  });
  const address = server.address() as AddressInfo;
  const url = `http://${address.address}:${address.port}`;
  if (!config.publicOrigin) config.publicOrigin = url;
  servedHosts = hostsServed(address.port, config.publicOrigin);

  return {
    server,
    url,
    services,
    db,
    outbox,
    workspaceData,
    worker,
    reportSchedules,
    close: () =>
      new Promise<void>((resolve) => {
        clearInterval(reportScheduleTimer);
        const documentsClosed = closeWorkspaceDocuments(services);
        server.close(() => {
          // A scheduled run still generating or mailing finishes before the database closes.
          void Promise.all([reportSchedules.settled(), documentsClosed]).finally(() => {
            db.close();
            resolve();
          });
        });
        server.closeAllConnections();
      }),
  };
}
