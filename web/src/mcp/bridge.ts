// The page's side of the local MCP relay: answers every "local-mcp-request"
// event of the desktop program with `local_mcp_respond`, running the JSON-RPC
// dispatcher with a request context over the paired Private Vault workspace.
// Also the wrappers of the native MCP commands that the settings page uses.

import { api } from '../api/client';
export { announceFireScenariosChanged } from '../fire/scenarioEvents';
import { appInfo, invoke, isDesktopApp, listen } from '../desktop/native';
import { announceFireScenariosChanged } from '../fire/scenarioEvents';
import type { LocalMcpRequestContext, LocalMcpToolCall } from './dispatcher';
import type { LocalWorkspaceTools, LocalWorkspaceToolsOptions } from './executor';

export const LOCAL_MCP_CONSENT_VERSION = '2026-12-07.v1';
export const LOCAL_MCP_DEFAULT_PORT = 47815;
export const LOCAL_MCP_FALLBACK_VERSION = '0.1.246';

// ---------------------------------------------------------------- native commands

export interface LocalMcpClientView {
  id: string;
  name: string;
  workspaceId: string;
  workspaceName: string;
  createdAt: string;
  lastUsedAt: string | null;
}

export interface LocalMcpConsentView {
  workspaceId: string;
  workspaceName: string;
  version: string;
  acceptedAt: string;
  allowScenarioWrite: boolean;
}

export interface LocalMcpLogView {
  id: number;
  at: string;
  clientName: string;
  workspaceName: string;
  event: string;
  tool: string | null;
  success: boolean;
}

export interface LocalMcpStatus {
  supported: boolean;
  enabled: boolean;
  running: boolean;
  port: number | null;
  preferredPort: number;
  error: string | null;
  clients: LocalMcpClientView[];
  consents: LocalMcpConsentView[];
  log: LocalMcpLogView[];
}

export interface LocalMcpPairResult {
  token: string;
  client: LocalMcpClientView;
  status: LocalMcpStatus;
}

/** The native MCP commands; each resolves to the command's answer or rejects with its error text. */
export const localMcp = {
  status: (userId: string) => invoke<LocalMcpStatus>('local_mcp_status', { userId }),
  enable: (userId: string, workspaceId: string, workspaceName: string) =>
    invoke<LocalMcpStatus>('local_mcp_enable', { userId, workspaceId, workspaceName, consentVersion: LOCAL_MCP_CONSENT_VERSION }),
  start: (userId: string) => invoke<LocalMcpStatus>('local_mcp_start', { userId }),
  disable: (userId: string) => invoke<LocalMcpStatus>('local_mcp_disable', { userId }),
  withdrawConsent: (userId: string, workspaceId: string) => invoke<LocalMcpStatus>('local_mcp_withdraw_consent', { userId, workspaceId }),
  pair: (userId: string, workspaceId: string, name: string) => invoke<LocalMcpPairResult>('local_mcp_pair', { userId, workspaceId, name }),
  revoke: (userId: string, clientId: string | null) => invoke<LocalMcpStatus>('local_mcp_revoke', { userId, clientId }),
  setScenarioWrite: (userId: string, workspaceId: string, allow: boolean) =>
    invoke<LocalMcpStatus>('local_mcp_set_scenario_write', { userId, workspaceId, allow }),
};

/** The connector's status for the user inside the desktop program; null elsewhere or when the command fails. */
export async function localMcpSupported(userId: string): Promise<LocalMcpStatus | null> {
  if (!isDesktopApp()) return null;
  try {
    return await localMcp.status(userId);
  } catch {
    return null;
  }
}


// ---------------------------------------------------------------- one relayed request

/** The payload of "local-mcp-request". */
export interface LocalMcpRequestEvent {
  requestId: string;
  clientId: string;
  clientName: string;
  userId: string;
  workspaceId: string;
  unlocked: boolean;
  allowScenarioWrite: boolean;
  body: string;
}

type LocalRequest = (workspaceId: string, path: string, init: { method: string; body?: string }) => Promise<unknown>;

/** What handling a request needs; the installed bridge passes the page's own. */
export interface LocalMcpBridgeServices {
  version: string;
  handleMessage(message: unknown, context: LocalMcpRequestContext): Promise<unknown>;
  createTools(options: LocalWorkspaceToolsOptions): LocalWorkspaceTools;
  /** The page's local service (`handlePrivateVaultApi`). */
  request: LocalRequest;
  readAccountSettings(): Promise<unknown>;
  respond(args: { requestId: string; clientId: string; response: string | null; toolEvents: LocalMcpToolCall[] }): Promise<unknown>;
  announceScenariosChanged(workspaceId: string): void;
  language(): string;
  now?: () => Date;
}

const INTERNAL_ERROR = '{"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"Internal error"}}';

function text(value: unknown, fallback: string): string {
  return typeof value === 'string' && value !== '' ? value : fallback;
}

/** The handler of one "local-mcp-request" event; it always answers the native side (a failed answer is dropped). */
export function createLocalMcpRequestHandler(services: LocalMcpBridgeServices): (payload: LocalMcpRequestEvent) => Promise<void> {
  return async (payload) => {
    const calls: LocalMcpToolCall[] = [];
    let scenariosChanged = false;
    const workspaceId = payload.workspaceId;
    const post = (method: string, path: string, body: unknown) =>
      services.request(workspaceId, path, { method, body: JSON.stringify(body) });

    const tools = async (): Promise<LocalWorkspaceTools> => {
      const now = services.now ? services.now() : new Date();
      const settings = await services.request(workspaceId, '/retirement-contributions/settings', { method: 'GET' });
      const record = settings !== null && typeof settings === 'object' ? (settings as Record<string, unknown>) : {};
      const options: LocalWorkspaceToolsOptions = {
        read: (path) => services.request(workspaceId, path, { method: 'GET' }),
        workspaceId,
        readAccountSettings: () => services.readAccountSettings(),
        baseCurrency: text(record.baseCurrency, 'PLN'),
        timezone: text(record.timezone, 'Europe/Warsaw'),
        now,
        clientName: payload.clientName,
        language: services.language(),
        suggestHouseholdProfile: (args) => post('POST', '/household-profile/suggestions', { args, client: text(payload.clientName, 'AI app') }),
        fillHouseholdProfile: (args) => post('POST', '/household-profile/answers', { args }),
      };
      if (payload.allowScenarioWrite === true) {
        options.writeScenarioSettings = async (settings) => {
          const answer = await post('PUT', '/fire-plan/scenarios', { scenarioSettings: settings });
          scenariosChanged = true;
          return answer;
        };
      }
      return services.createTools(options);
    };

    const context: LocalMcpRequestContext = {
      version: services.version,
      allowScenarioWrite: payload.allowScenarioWrite === true,
      isUnlocked: async () => payload.unlocked === true,
      tools,
      onToolCall: (call) => {
        calls.push(call);
      },
    };

    let response: string | null;
    try {
      const answer = await services.handleMessage(JSON.parse(payload.body), context);
      response = answer === null ? null : JSON.stringify(answer);
    } catch {
      response = INTERNAL_ERROR;
    }
    try {
      await services.respond({ requestId: payload.requestId, clientId: payload.clientId, response, toolEvents: calls });
    } catch {
      // The native side answers the client with its time-out text.
    }
    if (scenariosChanged) services.announceScenariosChanged(workspaceId);
  };
}

// ---------------------------------------------------------------- installing

let installed = false;

function programVersion(): string {
  try {
    return text(appInfo().version, LOCAL_MCP_FALLBACK_VERSION);
  } catch {
    return LOCAL_MCP_FALLBACK_VERSION;
  }
}

function pageLanguage(): string {
  if (typeof document === 'undefined') return 'en';
  return (document.documentElement.lang || 'en').slice(0, 2);
}

/** Subscribes the page to "local-mcp-request" once, inside the desktop program only. */
export async function installLocalMcpBridge(): Promise<void> {
  if (installed || !isDesktopApp()) return;
  installed = true;
  const [dispatcher, executor, vault] = await Promise.all([import('./dispatcher'), import('./executor'), import('../vault/pageStart')]);
  const handle = createLocalMcpRequestHandler({
    version: programVersion(),
    handleMessage: dispatcher.handleLocalMcpMessage,
    createTools: (options) => new executor.LocalWorkspaceTools(options),
    request: (workspaceId, path, init) => vault.pageLocalService.handlePrivateVaultApi(workspaceId, path, init),
    readAccountSettings: () => api('/auth/me'),
    respond: (args) => invoke('local_mcp_respond', { ...args }),
    announceScenariosChanged: announceFireScenariosChanged,
    language: pageLanguage,
  });
  listen<LocalMcpRequestEvent>('local-mcp-request', (payload) => {
    void handle(payload);
  });
}
