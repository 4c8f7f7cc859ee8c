// The FIRE scenario tools of the local MCP server end to end: an independent
// MCP client (the reference SDK over Streamable HTTP with the pairing token)
// creates, changes and deletes a scenario in a signed-in desktop program,
// whose open FIRE scenarios page follows each change; a page save that failed
// does not undo a scenario the client wrote, and long labels are stored whole
// or cut before an emoji, never inside it.
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { createVaultInPage, FIRE_PLAN_SEED, goInApp, registerWithPrivateWorkspace, signInInPage, stopDesktopRun, vaultCall, vaultModule, type DesktopUser } from './support/desktopUser';
import { freePort, freshHome, repoRoot, waitFor, type Home } from './support/env';
import { startStandIn, type StandIn } from './support/standIn';
import { startDriven, waitForApp, type Driven, type Session } from './support/webdriver';

const sdk = createRequire(join(repoRoot, 'web/package.json'));
const { Client } = sdk('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = sdk('@modelcontextprotocol/sdk/client/streamableHttp.js');
const { McpError } = sdk('@modelcontextprotocol/sdk/types.js');

let standIn: StandIn | undefined;
let app: Driven | undefined;
let home: Home | undefined;

afterAll(() => stopDesktopRun(app, home, standIn));

async function page<T>(session: Session, body: string, ...args: unknown[]): Promise<T> {
  const result = await session.page<T>(body, ...args);
  if (!('ok' in result)) throw new Error(`page script failed: ${JSON.stringify(result.error)}`);
  return result.ok;
}

async function connect(port: number, token: string) {
  const client = new Client({ name: 'e2e-scenarios', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
  await client.connect(transport);
  return client;
}

/** The envelope of a tool call, with `isError` beside it. */
async function tool(client: any, name: string, args: Record<string, unknown> = {}): Promise<{ isError: boolean; data: any; error?: string }> {
  const result = await client.callTool({ name, arguments: args });
  return { isError: result.isError === true, ...result.structuredContent };
}

/** The listed scenario rows of the page: id, label and the change text. */
const rows = (session: Session) =>
  session.execute<Array<{ id: string; label: string; change: string }>>(
    `return [...document.querySelectorAll('[data-testid="fire-scenario"]')].map((row) => ({
       id: row.getAttribute('data-scenario-id'),
       label: row.querySelector('[data-testid="fire-scenario-label"]')?.textContent ?? '',
       change: row.querySelector('.fire-scenario-change')?.textContent ?? '',
     }));`,
  );

function monthYear(month: string): string {
  return new Intl.DateTimeFormat('en-GB', { month: 'long', year: 'numeric', timeZone: 'UTC' }).format(new Date(`${month}-15T12:00:00Z`));
}

describe('FIRE scenario tools through an MCP client', () => {
  test('create, show on the open FIRE page, change in place, refuse the user\'s own, delete; none without the permission', async () => {
    standIn = await startStandIn();
    const user = await registerWithPrivateWorkspace('mcp-scenarios', 'Desktop Scenarios');
    const { workspace } = user;
    const port = await freePort();

    home = freshHome();
    app = await startDriven(undefined, home);
    const { session } = app;
    await waitForApp(session);
    await session.loadNativeClient();
    const seeded = await createVaultInPage<string>(session, await vaultModule(), user,
      `${FIRE_PLAN_SEED}
       await call('PUT', '/fire-plan/scenarios', { scenarioSettings: { scenarioOrder: ['higher-return', 'lower-return'] } });
       const userId = args[2];
       await native.invoke('local_mcp_set_port', { userId, port: ${port} });
       await native.invoke('local_mcp_enable', { userId, workspaceId: workspace.id, workspaceName: workspace.name, consentVersion: '2026-12-07.v1' });
       await native.invoke('local_mcp_set_scenario_write', { userId, workspaceId: workspace.id, allow: true });
       return (await native.invoke('local_mcp_pair', { userId, workspaceId: workspace.id, name: 'SDK client' })).token;`,
    );
    if (!('ok' in seeded)) throw new Error(`page script failed: ${JSON.stringify(seeded.error)}`);
    const token = seeded.ok;

    await signInInPage(session, user);
    await waitFor('the page bridge to listen', async () =>
      (await session.execute<boolean>(`return (window.__TALLOWMERE_INTERNALS__?.listeners.get('local-mcp-request')?.size ?? 0) > 0;`)) ? true : undefined);

    const client = await connect(port, token);
    try {
      const { tools } = await client.listTools();
      expect(tools).toHaveLength(37);
      expect(tools.slice(34).map((t: { name: string; annotations: { destructiveHint: boolean } }) => [t.name, t.annotations.destructiveHint])).toEqual([
        ['create_fire_scenario', false], ['update_fire_scenario', true], ['delete_fire_scenario', true],
      ]);
      expect(client.getInstructions()).toContain('The user also allowed this connection to create FIRE scenarios.');

      const created = await tool(client, 'create_fire_scenario', { label: 'Save more, earn less', changes: [{ type: 'CONTRIBUTIONS', value: 10 }, { type: 'RETURN', value: -1 }] });
      expect(created.isError).toBe(false);
      const ref: string = created.data.scenario.aiScenarioRef;
      expect(ref).toMatch(/^composite-/);
      const listed = await tool(client, 'get_fire_scenarios');
      const entry = listed.data.scenarios.find((s: { aiScenarioRef?: string }) => s.aiScenarioRef === ref);
      expect(entry).toMatchObject({ label: 'Save more, earn less', combined: true, createdByAi: true, createdWith: 'SDK client', issue: null });
      expect(entry.fireDate).toMatch(/^\d{4}-\d{2}$/);
      expect(entry.fireDate).toBe(created.data.scenario.fireDate);

      // The FIRE page shows the scenario with its parts, its AI badge and the same FIRE date.
      await session.execute(`window.history.pushState(null, '', '/fire/scenarios?scenario=' + encodeURIComponent(arguments[0])); window.dispatchEvent(new PopStateEvent('popstate'));`, ref);
      const shown = await waitFor('the AI scenario with its FIRE date', async () => {
        const list = await rows(session);
        const row = list.find((r) => r.id === ref);
        return row && row.change.includes(monthYear(entry.fireDate)) ? list : undefined;
      });
      expect(shown.map((r) => r.label)).toEqual(expect.arrayContaining(['Save more, earn less', 'Contributions +10%', 'Return −1 pp']));
      await waitFor('the AI badge', async () => ((await session.execute<string>('return document.body.innerText')).includes('Created by AI (SDK client)') ? true : undefined));

      // The open page reloads when the client changes the scenario: one change gives a custom scenario in the same place.
      const updated = await tool(client, 'update_fire_scenario', { scenarioRef: ref, changes: [{ type: 'INFLATION', value: 0.5 }] });
      const single: string = updated.data.scenario.aiScenarioRef;
      expect(single).toMatch(/^custom-scenario-/);
      await waitFor('the changed scenario on the open page', async () => {
        const ids = (await rows(session)).map((r) => r.id);
        return ids.includes(single) && !ids.includes(ref) ? true : undefined;
      });
      // The scenario list keeps the user's order: the reference took the composite's place.
      const order = (await tool(client, 'get_fire_scenarios')).data.scenarios.map((s: { label: string; aiScenarioRef?: string }) => s.aiScenarioRef ?? s.label);
      expect(order.slice(0, 3)).toEqual(['Better return', 'More cautious return', single]);

      expect(await tool(client, 'update_fire_scenario', { scenarioRef: 'higher-return', label: 'Mine' })).toMatchObject({ isError: true, data: { code: 'NOT_CREATED_BY_AI' } });
      expect(await tool(client, 'delete_fire_scenario', { scenarioRef: 'composite-unknown' })).toMatchObject({ isError: true, data: { code: 'SCENARIO_NOT_FOUND' } });
      expect(await tool(client, 'delete_fire_scenario', { scenarioRef: single })).toMatchObject({ isError: false, data: { status: 'DELETED', scenario: { aiScenarioRef: single } } });
      await waitFor('the deleted scenario to leave the page', async () => ((await rows(session)).some((r) => r.id === single) ? undefined : true));
    } finally {
      await client.close();
    }

    // Without the permission the scenario tools are neither listed nor callable.
    await session.loadNativeClient();
    await page(session, `await native.invoke('local_mcp_set_scenario_write', { userId: args[0], workspaceId: args[1], allow: false });`, user.account.user.id, workspace.id);
    const withheld = await connect(port, token);
    try {
      expect((await withheld.listTools()).tools).toHaveLength(34);
      const refused = await withheld.callTool({ name: 'create_fire_scenario', arguments: { label: 'x', changes: [{ type: 'RETURN', value: 1 }] } }).catch((e: unknown) => e);
      expect(refused).toBeInstanceOf(McpError);
      expect(refused).toMatchObject({ code: -32602 });
    } finally {
      await withheld.close();
    }
  });
});

/**
 * A fresh program (the run before it stopped) signed in to a PRIVATE workspace
 * with a FIRE plan, whose local MCP server lets a paired SDK client write scenarios.
 */
async function scenarioWriter(prefix: string) {
  await stopDesktopRun(app, home, standIn);
  app = undefined;
  home = undefined;
  standIn = undefined;
  standIn = await startStandIn();
  const user = await registerWithPrivateWorkspace(prefix, 'Desktop Scenarios');
  const { workspace } = user;
  const port = await freePort();
  const vaultCode = await vaultModule();
  home = freshHome();
  app = await startDriven(undefined, home);
  const { session } = app;
  await waitForApp(session);
  await session.loadNativeClient();
  const seeded = await createVaultInPage<string>(session, vaultCode, user,
    `${FIRE_PLAN_SEED}
     const userId = args[2];
     await native.invoke('local_mcp_set_port', { userId, port: ${port} });
     await native.invoke('local_mcp_enable', { userId, workspaceId: workspace.id, workspaceName: workspace.name, consentVersion: '2026-12-07.v1' });
     await native.invoke('local_mcp_set_scenario_write', { userId, workspaceId: workspace.id, allow: true });
     return (await native.invoke('local_mcp_pair', { userId, workspaceId: workspace.id, name: 'SDK client' })).token;`,
  );
  if (!('ok' in seeded)) throw new Error(`page script failed: ${JSON.stringify(seeded.error)}`);
  await signInInPage(session, user);
  await waitFor('the page bridge to listen', async () =>
    (await session.execute<boolean>(`return (window.__TALLOWMERE_INTERNALS__?.listeners.get('local-mcp-request')?.size ?? 0) > 0;`)) ? true : undefined);
  const client = await connect(port, seeded.ok);
  return { session, user, vaultCode, client };
}

/** The scenario settings the workspace's vault holds. */
async function storedSettings(session: Session, vaultCode: string, user: DesktopUser): Promise<any> {
  return (await vaultCall(session, vaultCode, user.workspace.id, 'GET', '/fire-plan'))?.scenarioSettings ?? {};
}

/** Every scenario label the stored settings hold. */
const storedLabels = (settings: any): string[] =>
  [...(settings.customIncomeScenarios ?? []), ...(settings.compositeScenarios ?? [])].map((s: { label: string }) => s.label);

/** No lone surrogate: the text survives a strict UTF-8 encoding. */
function wellFormed(text: string): boolean {
  try {
    encodeURIComponent(text);
    return true;
  } catch {
    return false;
  }
}

// Within the shown page: the scenarios also run, hidden, behind the entry panel of the first visit, and
// that copy gives way to the page's own (a new view of the same session) when the panel does.
const valueSelector = (id: string) => `[data-testid="fire-page"] [data-scenario-id="${id}"] [data-testid="fire-scenario-value"]`;

/** The value shown in the open editor of scenario `id` on the shown page, once it shows. */
async function shownValue(session: Session, id: string): Promise<number> {
  const text = await waitFor(`the value of ${id}`, async () =>
    (await session.execute<string | null>(`return document.querySelector(arguments[0])?.value ?? null;`, valueSelector(id))) ?? undefined);
  return Number(text.replace(',', '.'));
}

/** Clicks "+" of the open editor of scenario `id` on the shown page. */
async function plus(session: Session, id: string): Promise<void> {
  await waitFor(`"+" of ${id}`, async () => (await session.execute<boolean>(
    `const buttons = document.querySelectorAll('[data-testid="fire-page"] [data-scenario-id="' + arguments[0] + '"] [data-testid="fire-scenario-editor"] .fire-spin-control button');
     if (!buttons[1] || buttons[1].disabled) return false;
     buttons[1].click();
     return true;`, id)) || undefined);
}

describe('FIRE scenario writes of an MCP client beside the open FIRE page', () => {
  test('a page save that failed does not undo a scenario the client created meanwhile; the next edit stores both', async () => {
    const { session, user, vaultCode, client } = await scenarioWriter('mcp-page-save');
    try {
      await goInApp(session, '/fire/scenarios?scenario=higher-return');
      const before = await shownValue(session, 'higher-return');

      // The vault refuses the first write that carries another "Better return" value than `before`: the page's save of the edit below.
      await session.execute(
        `const original = window.fetch.bind(window);
         const before = arguments[0];
         window.__refusedWrites = 0;
         window.fetch = (input, init) => {
           const url = typeof input === 'string' ? input : input.url;
           const body = typeof init?.body === 'string' ? init.body : init?.body instanceof ArrayBuffer || ArrayBuffer.isView(init?.body) ? new TextDecoder().decode(init.body) : '';
           const value = /"returnIncreasePoints":(-?[0-9.e+-]+)/.exec(body)?.[1];
           if (window.__refusedWrites === 0 && url.includes('private_vault_write') && value !== undefined && Number(value) !== before) {
             window.__refusedWrites += 1;
             return Promise.resolve(new Response('The test refused this write.', { status: 500 }));
           }
           return original(input, init);
         };`,
        before,
      );
      await plus(session, 'higher-return');
      await waitFor('the refused page save', async () => ((await session.execute<number>('return window.__refusedWrites')) === 1 ? true : undefined));
      expect((await storedSettings(session, vaultCode, user)).returnIncreasePoints ?? before).toBeCloseTo(before, 6);

      // The client creates a scenario while the page's edit is still unsaved; the page reloads.
      const created = await tool(client, 'create_fire_scenario', { label: 'While the page waited', changes: [{ type: 'CONTRIBUTIONS', value: 10 }, { type: 'RETURN', value: -1 }] });
      expect(created.isError).toBe(false);
      const ref: string = created.data.scenario.aiScenarioRef;
      await waitFor('the AI scenario on the open page', async () => ((await rows(session)).some((r) => r.id === ref) ? true : undefined));

      // The user's next edit stores both edits on top of the AI scenario.
      await plus(session, 'higher-return');
      const stored = await waitFor('both edits stored', async () => {
        const settings = await storedSettings(session, vaultCode, user);
        return Math.abs((settings.returnIncreasePoints ?? before) - (before + 0.2)) < 1e-6 ? settings : undefined;
      });
      expect(storedLabels(stored)).toContain('While the page waited');
      const listed = (await tool(client, 'get_fire_scenarios')).data.scenarios;
      expect(listed.find((s: { aiScenarioRef?: string }) => s.aiScenarioRef === ref)).toMatchObject({ label: 'While the page waited', createdByAi: true });
      expect(await shownValue(session, 'higher-return')).toBeCloseTo(before + 0.2, 6);
    } finally {
      await client.close();
    }
  });

  test('labels ending in an emoji at the length limit are stored whole or cut before it', async () => {
    const { session, user, vaultCode, client } = await scenarioWriter('mcp-labels');
    const a = (n: number) => 'a'.repeat(n);
    try {
      for (const [label, kept] of [
        [`${a(79)}🏠 house`, a(79)],
        [`${a(78)}🏠 house`, `${a(78)}🏠`],
        [`${a(78)}🏠`, `${a(78)}🏠`],
        [`${a(79)}🏠`, a(79)],
        [`${a(80)}🏠 house`, a(80)],
      ]) {
        const created = await tool(client, 'create_fire_scenario', { label, changes: [{ type: 'RETURN', value: 1 }] });
        expect(created, label).toMatchObject({ isError: false });
        const ref: string = created.data.scenario.aiScenarioRef;
        const listed = (await tool(client, 'get_fire_scenarios')).data.scenarios.find((s: { aiScenarioRef?: string }) => s.aiScenarioRef === ref);
        expect(listed?.label, label).toBe(kept);
        const labels = storedLabels(await storedSettings(session, vaultCode, user));
        expect(labels, label).toContain(kept);
        for (const stored of labels) expect(wellFormed(stored) && stored.length <= 80, stored).toBe(true);
        expect(await tool(client, 'delete_fire_scenario', { scenarioRef: ref }), label).toMatchObject({ isError: false });
      }
    } finally {
      await client.close();
    }
  });
});
