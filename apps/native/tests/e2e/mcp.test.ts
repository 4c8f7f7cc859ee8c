// The local MCP server end to end: an independent MCP client (the reference
// SDK over Streamable HTTP with the pairing token) and raw HTTP posts against
// the running program, whose page answers through its own bridge.
import { createRequire } from 'node:module';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { moduleText } from '../../../../web/e2e/support/moduleBundle';
import { freePort, repoRoot, waitFor } from './support/env';
import { startDriven, waitForApp, type Driven } from './support/webdriver';
import { startStandIn, type StandIn } from './support/standIn';

const sdk = createRequire(join(repoRoot, 'web/package.json'));
const { Client } = sdk('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = sdk('@modelcontextprotocol/sdk/client/streamableHttp.js');
const { McpError } = sdk('@modelcontextprotocol/sdk/types.js');

const USER = 'user-mcp';
const workspace = { id: 'ws-mcp-1', name: 'Family', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE', role: 'OWNER' };
const BASE_START =
  "Brannoway is a personal finance and FIRE tracker. This is the local Brannoway server for a Private Vault workspace: the Brannoway desktop app computes every result on the user's computer";
const LOCKED =
  'Brannoway Private Vault is locked or the Brannoway app is signed out. Ask the user to open the Brannoway desktop app, sign in and unlock Private Vault, then try again.';
const CSV = [
  'Data,Rodzaj,Giełda,Ticker,Waluta,Liczba,Cena jednostkowa,Kwota operacji,Prowizja,Kurs do PLN,Suma w PLN,Komentarz',
  '2026-01-15,DEPOSIT,,,PLN,,,1000,,,,in',
].join('\n');

let app: Driven;
// The compatibility gate reads the release manifest of this file's stand-in.
let standIn: StandIn | undefined;
let port: number;
let token: string;

async function page<T>(body: string, ...args: unknown[]): Promise<T> {
  const result = await app.session.page<T>(body, ...args);
  if (!('ok' in result)) throw new Error(`page script failed: ${JSON.stringify(result.error)}`);
  return result.ok;
}

beforeAll(async () => {
  standIn = await startStandIn();
  port = await freePort();
  app = await startDriven();
  await waitForApp(app.session);
  await app.session.loadNativeClient();
  await page(
    `const url = URL.createObjectURL(new Blob([args[0]], { type: 'text/javascript' }));
     window.vault = await import(url);
     URL.revokeObjectURL(url);`,
    await moduleText(new URL('../../../../web/e2e/support/vaultPage.ts', import.meta.url)),
  );
  // The page installs its bridge after its first render.
  await waitFor('the page bridge to listen', async () =>
    (await app.session.execute<boolean>(
      `return (window.__TALLOWMERE_INTERNALS__.listeners.get('local-mcp-request')?.size ?? 0) > 0;`,
    ))
      ? true
      : undefined,
  );
  token = await page<string>(
    `const [user, ws, port] = args;
     await window.vault.nativeVault.unlockNativeVault(user, '');
     await window.vault.store.createPrivateVault(ws);
     await native.invoke('local_mcp_set_port', { userId: user, port });
     const status = await native.invoke('local_mcp_enable', { userId: user, workspaceId: ws.id, workspaceName: ws.name, consentVersion: '2026-12-07.v1' });
     if (status.port !== port) throw new Error('listening on ' + status.port);
     return (await native.invoke('local_mcp_pair', { userId: user, workspaceId: ws.id, name: 'Test client' })).token;`,
    USER,
    workspace,
    port,
  );
});

afterAll(async () => {
  try {
    await app?.close();
  } catch {
    // The web view's helper processes may still be writing their shader cache: retry until they are gone.
    rmSync(app.home.dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 200 });
  }
  await standIn?.stop();
});

const endpoint = () => new URL(`http://127.0.0.1:${port}/mcp`);

async function connect() {
  const client = new Client({ name: 'e2e-client', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(endpoint(), { requestInit: { headers: { Authorization: `Bearer ${token}` } } });
  await client.connect(transport);
  return { client, transport };
}

async function post(body: unknown): Promise<{ status: number; json: unknown }> {
  const response = await fetch(endpoint(), {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  const text = await response.text();
  return { status: response.status, json: text === '' ? null : JSON.parse(text) };
}

const logRows = () =>
  page<Array<{ event: string; tool: string | null; success: boolean; clientName: string }>>(
    `return (await native.invoke('local_mcp_status', { userId: args[0] })).log;`,
    USER,
  );

describe('the local MCP server through an MCP client', () => {
  test('initialize, the tool list, and tool calls unlocked and locked', async () => {
    const { client, transport } = await connect();
    try {
      expect(transport.protocolVersion).toBe('2025-11-25');
      expect(client.getServerVersion()).toEqual({
        name: 'tallowmere-private-vault',
        title: 'Brannoway Private Vault (local)',
        version: '0.1.246',
      });
      const instructions: string = client.getInstructions();
      // The four base paragraphs and the household text, each sent with line breaks in place of some blanks,
      // then the context of the empty household profile with its questionnaire offer.
      const paragraphs = instructions.split('\n\n');
      expect(paragraphs).toHaveLength(7);
      const text = paragraphs.map((p) => p.replaceAll('\n', ' '));
      expect(text[0].startsWith(BASE_START)).toBe(true);
      expect(text[3]).toMatch(/^get_import_file_format and validate_import_file read no user data: .*\(Transactions → Import transactions → Brannoway template\)\.$/);
      expect(text[4]).toMatch(/^When the user shared their household profile with AI, /);
      expect(text[5]).toBe('The user shares the household profile with AI, but it is not filled in yet.');
      expect(paragraphs[6]).toMatch(/^Unanswered questionnaire questions: fireGoal, members, .*, lifeAfterFire\.\nThe user's household profile is empty or unfinished/);
      expect(paragraphs.slice(0, 5).join('\n').split('\n').every((line) => line.length <= 100)).toBe(true);

      const { tools } = await client.listTools();
      // The 29 read tools, 3 household and 2 import tools; the scenario tools need the permission to write scenarios.
      expect(tools).toHaveLength(34);
      for (const tool of tools) {
        expect(tool.inputSchema.additionalProperties).toBe(false);
        expect(tool.outputSchema.required).toEqual(['source', 'tool', 'notice', 'data']);
      }
      const byName = new Map(tools.map((t: { name: string }) => [t.name, t]));
      const corporate = byName.get('get_corporate_actions') as any;
      expect(corporate.annotations).toEqual({ title: 'Corporate actions', readOnlyHint: true, destructiveHint: false, idempotentHint: true, openWorldHint: false });
      expect(corporate.inputSchema.required).toBeUndefined();
      expect((byName.get('validate_import_file') as any).inputSchema.required).toEqual(['csv']);
      expect((byName.get('fill_household_profile') as any).annotations).toMatchObject({ readOnlyHint: false, destructiveHint: false, idempotentHint: false });

      // Unlocked.
      const valid = await client.callTool({ name: 'validate_import_file', arguments: { csv: CSV, accountCurrency: 'PLN' } });
      expect(valid.isError).toBeUndefined();
      expect(valid.structuredContent).toMatchObject({ source: 'Brannoway workspace data', tool: 'validate_import_file', data: { rows: 1, rowsWithErrors: 0 } });
      const open = await client.callTool({ name: 'get_corporate_actions', arguments: { ticker: 'AAPL' } });
      expect(open.isError).toBe(true);
      expect(open.structuredContent).toMatchObject({ tool: 'get_corporate_actions', data: { code: 'NOT_IN_PRIVATE_VAULT' } });
      expect(String(open.structuredContent.error)).toMatch(/^Corporate actions are not tracked in Private Vault workspaces/);
      expect(JSON.parse(open.content[0].text)).toEqual(open.structuredContent);

      await page(`await window.vault.nativeVault.lockNativeVault();`);
      const locked = await client.callTool({ name: 'get_corporate_actions', arguments: {} });
      expect(locked.isError).toBe(true);
      expect(locked.structuredContent).toMatchObject({ data: { code: 'VAULT_LOCKED' }, error: LOCKED });
      const lockedValid = await client.callTool({ name: 'validate_import_file', arguments: { csv: CSV } });
      expect(lockedValid.isError).toBeUndefined();
      expect(lockedValid.structuredContent).toMatchObject({ data: { readyToImport: true, accountCurrency: 'PLN' } });

      const unknown = await client.callTool({ name: 'create_fire_scenario', arguments: {} }).catch((e: unknown) => e);
      expect(unknown).toBeInstanceOf(McpError);
      expect(unknown).toMatchObject({ code: -32602 });
      expect(String((unknown as Error).message)).toContain('Unknown tool: create_fire_scenario');

      const rows = await logRows();
      const calls = rows.filter((r) => r.event === 'TOOL_CALL' || r.event === 'BLOCKED').map((r) => [r.event, r.tool, r.success]).reverse();
      expect(calls).toEqual([
        ['TOOL_CALL', 'validate_import_file', true],
        ['TOOL_CALL', 'get_corporate_actions', false],
        ['BLOCKED', 'get_corporate_actions', false],
        ['TOOL_CALL', 'validate_import_file', true],
      ]);
      expect(rows.every((r) => r.event !== 'TOOL_CALL' || r.clientName === 'Test client')).toBe(true);
    } finally {
      await client.close();
    }
  });

  test('raw JSON-RPC posts: versions, notifications, batches and invalid messages', async () => {
    const init = (version: string) => ({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: version, capabilities: {}, clientInfo: { name: 'raw', version: '1' } } });
    expect((await post(init('2099-01-01'))).json).toMatchObject({ id: 1, result: { protocolVersion: '2025-11-25' } });
    expect((await post(init('2025-03-26'))).json).toMatchObject({ id: 1, result: { protocolVersion: '2025-03-26' } });
    expect(await post({ jsonrpc: '2.0', id: null, method: 'ping' })).toEqual({ status: 202, json: null });
    expect(await post([{ jsonrpc: '2.0', id: 1, method: 'ping' }, { jsonrpc: '2.0', method: 'notifications/initialized' }])).toEqual({
      status: 200,
      json: [{ jsonrpc: '2.0', id: 1, result: {} }],
    });
    expect(await post([{ jsonrpc: '2.0', method: 'a' }, { jsonrpc: '2.0', method: 'b' }])).toEqual({ status: 202, json: null });
    expect(await post([])).toEqual({ status: 200, json: { jsonrpc: '2.0', id: null, error: { code: -32600, message: 'Invalid Request' } } });
    expect(await post({ jsonrpc: '1.0', id: 'x', method: 'ping' })).toEqual({
      status: 200,
      json: { jsonrpc: '2.0', id: 'x', error: { code: -32600, message: 'Invalid Request' } },
    });
  });
});
