// The workspace read tools and the household tools of the local MCP server,
// called by an independent MCP client (the reference SDK over Streamable HTTP
// with the pairing token) against the running program, whose page answers
// from a PRIVATE workspace built through its own vault module.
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

const USER = 'user-mcp-tools';
const workspace = { id: 'ws-mcp-tools', name: 'Family', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE', role: 'OWNER' };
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

/** One request of the test's own local service in the page (the service the pages use). */
const local = <T>(method: string, path: string, body?: unknown) =>
  page<T>(
    `const [id, method, path, body] = args;
     return window.vault.local.handlePrivateVaultApi(id, path, { method, body: body === null ? undefined : JSON.stringify(body) });`,
    workspace.id,
    method,
    path,
    body ?? null,
  );

beforeAll(async () => {
  standIn = await startStandIn();
  port = await freePort();
  app = await startDriven();
  await waitForApp(app.session);
  await app.session.loadNativeClient();
  const load = (name: string) =>
    `const url = URL.createObjectURL(new Blob([args[0]], { type: 'text/javascript' }));
     window.${name} = await import(url);
     URL.revokeObjectURL(url);`;
  await page(load('vault'), await moduleText(new URL('../../../../web/e2e/support/vaultPage.ts', import.meta.url)));
  await page(load('mcpFixture'), await moduleText(new URL('../../../../web/e2e/support/mcpWorkspace.ts', import.meta.url)));
  await waitFor('the page bridge to listen', async () =>
    (await app.session.execute<boolean>(`return (window.__TALLOWMERE_INTERNALS__.listeners.get('local-mcp-request')?.size ?? 0) > 0;`))
      ? true
      : undefined,
  );
  token = await page<string>(
    `const [user, ws, port] = args;
     const { nativeVault, store, local } = window.vault;
     await nativeVault.unlockNativeVault(user, '');
     await store.createPrivateVault(ws);
     const call = (method, path, body) => local.handlePrivateVaultApi(ws.id, path, { method, body: body === undefined ? undefined : JSON.stringify(body) });
     const patch = async (change) => {
       const document = await store.readVault(ws.id);
       change(document);
       await store.writeVault(document, false);
     };
     await window.mcpFixture.seedMcpWorkspace(call, patch, ws.id);
     await native.invoke('local_mcp_set_port', { userId: user, port });
     const status = await native.invoke('local_mcp_enable', { userId: user, workspaceId: ws.id, workspaceName: ws.name, consentVersion: '2026-12-07.v1' });
     if (status.port !== port) throw new Error('listening on ' + status.port);
     return (await native.invoke('local_mcp_pair', { userId: user, workspaceId: ws.id, name: 'Tools client' })).token;`,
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

async function connect() {
  const client = new Client({ name: 'e2e-tools', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
  await client.connect(transport);
  return client;
}

let client: any;
beforeEach(async () => {
  client = await connect();
});
afterEach(async () => {
  await client?.close();
});

/** The envelope of a tool call, with `isError` beside it. */
async function tool(name: string, args: Record<string, unknown> = {}): Promise<{ isError: boolean; data: any; error?: string; householdProfile?: any }> {
  const result = await client.callTool({ name, arguments: args });
  expect(JSON.parse(result.content[0].text)).toEqual(result.structuredContent);
  return { isError: result.isError === true, ...result.structuredContent };
}

const READ_TOOL_NAMES = [
  'get_net_worth', 'list_accounts', 'list_holdings', 'get_allocation_plan', 'get_portfolio_analysis', 'get_etf_analysis', 'search_transactions',
  'get_tax_summary', 'get_account_details', 'get_instrument_details', 'get_other_assets', 'get_property_details', 'get_fire_plan',
  'get_fire_scenarios', 'get_fire_timeline', 'get_fire_date_history', 'get_net_worth_history', 'get_portfolio_history', 'get_benchmark_comparison',
  'get_fire_resilience', 'get_life_on_fire', 'get_retirement_account_limits', 'get_bonds', 'get_corporate_actions', 'get_position_transfers',
  'get_saved_ai_analyses', 'get_household_members', 'get_account_settings', 'get_workspace_settings',
];

describe('workspace read tools through an MCP client', () => {
  test('the tool list, holdings, transaction paging and the detail tools', async () => {
    const { tools } = await client.listTools();
    expect(tools.map((t: { name: string }) => t.name)).toEqual([
      ...READ_TOOL_NAMES, 'get_household_profile', 'suggest_household_profile_update', 'fill_household_profile', 'get_import_file_format', 'validate_import_file',
    ]);

    const famx = await tool('list_holdings', { ticker: 'famx' });
    expect(famx.data).toMatchObject({ matchingPositions: 2, totalValueBase: '1225.00', asOfDate: expect.stringMatching(/^\d{4}-\d{2}-\d{2}$/) });
    expect(famx.data.positions.map((p: { account: string }) => p.account)).toEqual(['Brokerage account', 'IKE Ala']);

    const all = await tool('search_transactions', { limit: 500 });
    expect(all.data).toMatchObject({ matchingTransactions: 42, returnedRows: 40, offset: 0, nextOffset: 40 });
    expect(all.data.transactions).toHaveLength(40);
    expect(all.data.transactions.some((t: { type: string }) => t.type === 'ADJUSTMENT')).toBe(false);
    expect((await tool('search_transactions', { limit: 40, offset: 40 })).data).toMatchObject({ returnedRows: 2, nextOffset: null });
    const past = await tool('search_transactions', { offset: 100 });
    expect(past.data).toMatchObject({ matchingTransactions: 42, returnedRows: 0, nextOffset: null, transactions: [] });
    const adjustments = await tool('search_transactions', { types: ['ADJUSTMENT'] });
    expect(adjustments.data.transactions.map((t: { type: string; date: string }) => [t.type, t.date])).toEqual([
      ['ADJUSTMENT', '2026-10-30'], ['ADJUSTMENT', '2026-07-31'], ['ADJUSTMENT', '2026-04-30'],
    ]);

    const four = await tool('get_account_details', { accountName: 'account' });
    expect(four.data).toMatchObject({ found: false, note: 'Several accounts match. Ask again with a more specific accountName.' });
    expect(four.data.accounts.map((a: { name: string }) => a.name)).toEqual(['Brokerage account', 'Current account', 'Savings account', 'Travel account']);
    const one = await tool('get_account_details', { accountName: 'ike ala', historyMonths: 99 });
    expect(one.data).toMatchObject({ found: true, accounts: [{ name: 'IKE Ala', investmentAccountType: 'IKE', monthEndHistory: expect.any(Array) }] });

    const instrument = await tool('get_instrument_details', { ticker: 'FAMX' });
    expect(instrument.data).toMatchObject({ found: true, ticker: 'FAMX', name: 'Family Fund', currentPrice: '61.25' });
    expect(instrument.data.positionsByAccount.map((p: { account: string; quantity: string }) => [p.account, p.quantity])).toEqual([
      ['Brokerage account', '12'],
      ['IKE Ala', '8'],
    ]);
  });

  test('the computed tools: the weekly analysis without a FIRE plan, and the FIRE tools over the default plan', async () => {
    const analysis = await tool('get_portfolio_analysis');
    expect(analysis.isError).toBe(false);
    expect(analysis.data.fire).toEqual({ configured: false });
    const { from, through } = analysis.data.reporting.focusPeriod;
    expect(new Date(`${from}T12:00:00Z`).getUTCDay()).toBe(1);
    expect((Date.parse(through) - Date.parse(from)) / 86_400_000).toBe(6);
    // Portfolios appear only under anonymous labels.
    expect(analysis.data.currentPortfolio.portfolios.map((p: { anonymousLabel: string }) => p.anonymousLabel)).toEqual(['Portfolio 1']);
    expect(JSON.stringify(analysis.data)).not.toContain('Main');

    const plan = await tool('get_fire_plan');
    expect(plan.data).toMatchObject({ planSaved: false, baseCurrency: 'PLN', result: { forecastStartDate: expect.stringMatching(/^\d{4}-\d{2}-\d{2}$/) } });
    const timeline = await tool('get_fire_timeline', { granularity: 'MONTHS' });
    expect(timeline.data.rows).toHaveLength(36);
    expect(timeline.data.rows[0].month).toBe(plan.data.result.forecastStartDate.slice(0, 7));
    expect(await tool('get_fire_scenarios')).toMatchObject({ isError: false, data: { scenariosConfigured: false, scenarios: [] } });
    expect(await tool('get_fire_resilience')).toMatchObject({ isError: false, data: { status: 'NOT_SAVED', available: false } });
  });

  test('IKE deposits by the year in Warsaw, and account settings while signed out', async () => {
    const paid = async (year: number) => {
      const answer = await tool('get_retirement_account_limits', { year });
      expect(answer.data.year).toBe(year);
      return answer.data.groups.map((g: { accountType: string; owner: string; paid: number }) => [g.accountType, g.owner, g.paid]);
    };
    // The deposit at 23:30 UTC on 31 December 2026 is made on 1 January 2027 in Warsaw.
    expect(await paid(2026)).toEqual([['IKE', 'Ala', 7000]]);
    expect(await paid(2027)).toEqual([['IKE', 'Ala', 500]]);

    const settings = await tool('get_account_settings');
    expect(settings).toMatchObject({ isError: true, data: { code: 'ACCOUNT_SETTINGS_UNAVAILABLE' } });
    expect(settings.error).toBe(
      'Account settings are stored online and could not be read now. Ask the user to check that Brannoway is signed in and online, then try again.',
    );
  });
});

describe('household tools through an MCP client', () => {
  test('the shared profile in the instructions and the results, filling in and suggestions', async () => {
    const instructions: string = client.getInstructions();
    expect(instructions).toContain('- FIRE goal and timing: Retire at 50 ‹early› and travel › stay\n');
    expect(instructions).not.toContain('<early>');
    expect(instructions).toContain('\n<household_profile>\n');

    const accounts = await tool('list_accounts');
    expect(accounts.householdProfile).toMatchObject({ facts: [{ topic: 'FIRE goal and timing' }, { topic: 'Household' }], truncated: false });
    expect(accounts.householdProfile.questionnaire.unanswered).toContain('riskTolerance');
    expect(await tool('search_transactions')).not.toHaveProperty('householdProfile');

    const filled = await tool('fill_household_profile', { answers: { riskTolerance: 'growth' } });
    expect(filled.data).toMatchObject({ status: 'SAVED', saved: ['riskTolerance'], skippedAlreadyAnswered: [] });
    // Read back as the household card reads it.
    expect(await local<{ answers: Record<string, string> }>('GET', '/household-profile')).toMatchObject({ answers: { riskTolerance: 'GROWTH' } });
    const again = await tool('fill_household_profile', { answers: { riskTolerance: 'CAUTIOUS', work: '  ' } });
    expect(again.data).toMatchObject({ status: 'NOTHING_SAVED', saved: [], skippedAlreadyAnswered: ['riskTolerance'] });
    expect(again.data.message).toBe(
      'Nothing was saved. Skipped questions already had an answer, which AI never overwrites; offer suggest_household_profile_update for additions instead.',
    );
    expect((await tool('get_household_profile')).data.answers).toContainEqual({ question: 'Attitude to investment risk (cautious, balanced, growth or aggressive).', answer: 'growth' });

    const risk = await tool('suggest_household_profile_update', { target: 'riskTolerance', text: 'aggressive' });
    expect(risk).toMatchObject({ isError: true, data: { code: 'INVALID_ARGUMENTS' } });
    expect(risk.error).toMatch(/^target must be one of: fireGoal, members, work, .*, note\.$/);
    for (let i = 1; i <= 10; i += 1) {
      expect((await tool('suggest_household_profile_update', { target: 'bigExpenses', text: `Roof repair ${i}` })).data).toMatchObject({ status: 'WAITING_FOR_USER' });
    }
    const eleventh = await tool('suggest_household_profile_update', { target: 'note', text: 'One more' });
    expect(eleventh).toMatchObject({ isError: true, data: { code: 'HOUSEHOLD_SUGGESTIONS_LIMIT' } });
    expect(eleventh.error).toBe("10 suggestions already wait for the user's review. Ask the user to review them in Brannoway first.");
    const stored = await local<{ suggestions: Array<{ source: string; client: string }> }>('GET', '/household-profile');
    expect(stored.suggestions).toHaveLength(10);
    expect(stored.suggestions[0]).toMatchObject({ source: 'local-mcp', client: 'Tools client' });
  });

  test('suggestions not allowed, then the profile not shared', async () => {
    const current = await local<Record<string, unknown>>('GET', '/household-profile');
    await local('PUT', '/household-profile', { answers: current.answers, note: '', shareWithAi: true, allowAiSuggestions: false });
    expect(await tool('get_household_profile')).toMatchObject({ isError: false, data: { suggestionsAllowed: false, canFillQuestionnaire: false } });
    for (const [name, args] of [['suggest_household_profile_update', { target: 'work', text: 'Freelance' }], ['fill_household_profile', { answers: { work: 'Freelance' } }]] as const) {
      expect(await tool(name, args)).toMatchObject({ isError: true, data: { code: 'HOUSEHOLD_SUGGESTIONS_NOT_ALLOWED' } });
    }

    await local('PUT', '/household-profile', { answers: current.answers, note: '', shareWithAi: false, allowAiSuggestions: false });
    const hidden = await tool('get_household_profile');
    expect(hidden).toMatchObject({ isError: true, data: { code: 'HOUSEHOLD_PROFILE_NOT_SHARED' } });
    // Not sharing is refused before suggestions, which are off with it.
    for (const [name, args] of [['suggest_household_profile_update', { target: 'work', text: 'Freelance' }], ['fill_household_profile', { answers: { work: 'Freelance' } }]] as const) {
      expect(await tool(name, args)).toMatchObject({ isError: true, data: { code: 'HOUSEHOLD_PROFILE_NOT_SHARED' } });
    }
    expect(await tool('list_accounts')).not.toHaveProperty('householdProfile');
    const fresh = await connect();
    try {
      expect(fresh.getInstructions()).not.toContain('household_profile>');
    } finally {
      await fresh.close();
    }
  });

  test('a locked vault refuses read and household tools but still validates import files', async () => {
    await page(`await window.vault.nativeVault.lockNativeVault();`);
    try {
      for (const name of ['list_holdings', 'get_household_profile', 'fill_household_profile']) {
        expect(await tool(name)).toMatchObject({ isError: true, data: { code: 'VAULT_LOCKED' } });
      }
      expect(await tool('validate_import_file', { csv: CSV })).toMatchObject({ isError: false, data: { readyToImport: true } });
    } finally {
      await page(`await window.vault.nativeVault.unlockNativeVault(args[0], '');`, USER);
    }
  });
});
