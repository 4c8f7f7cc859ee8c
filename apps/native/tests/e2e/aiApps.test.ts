// The local connector's settings in the desktop program: consent turns the
// real local MCP server on, a pairing code made on the page lets an
// independent MCP client in, revoking it shuts that client out and takes the
// code out of the set-up steps, and withdrawing consent removes paired apps.
import { createServer, type Server } from 'node:net';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { freePort, freshHome, repoRoot, waitFor, type Home } from './support/env';
import { createVaultInPage, goInApp, registerWithPrivateWorkspace, signInInPage, stopDesktopRun, vaultModule } from './support/desktopUser';
import { startStandIn, type StandIn } from './support/standIn';
import { startDriven, waitForApp, type Driven, type Session } from './support/webdriver';

const sdk = createRequire(join(repoRoot, 'web/package.json'));
const { Client } = sdk('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = sdk('@modelcontextprotocol/sdk/client/streamableHttp.js');

let standIn: StandIn | undefined;
let app: Driven | undefined;
let home: Home | undefined;
let blocker: Server | undefined;

afterAll(async () => {
  await stopDesktopRun(app, home, standIn);
  await new Promise<void>((resolve) => (blocker ? blocker.close(() => resolve()) : resolve()));
});

async function typeInto(session: Session, selector: string, text: string) {
  const element = await session.command<Record<string, string>>('POST', '/element', { using: 'css selector', value: selector });
  await session.command('POST', `/element/${Object.values(element)[0]}/value`, { text });
}

/** Clicks the button (inside `scope` when given) whose text is exactly `text`; false when there is none. */
const click = (session: Session, text: string, scope = 'body') =>
  session.execute<boolean>(
    `const button = [...document.querySelectorAll(args[1] + ' button')].find((b) => b.textContent.trim() === args[0] && !b.disabled);
     if (!button) return false;
     button.click();
     return true;`,
    text,
    scope,
  );

const bodyText = (session: Session) => session.execute<string>('return document.body.innerText');
const untilText = (session: Session, text: string) =>
  waitFor(`"${text}"`, async () => ((await bodyText(session)).includes(text) ? true : undefined));
const untilClicked = (session: Session, text: string, scope?: string) =>
  waitFor(`the button "${text}"`, async () => ((await click(session, text, scope)) ? true : undefined));
const codeBlocks = (session: Session) =>
  session.execute<string[]>(`return [...document.querySelectorAll('#local-mcp .mcp-code code, #local-mcp .mcp-code pre')].map((n) => n.textContent)`);

async function holdPort(port: number): Promise<Server> {
  const server = createServer();
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve());
  });
  return server;
}

describe('local connector settings in the desktop program', () => {
  test('consent, pairing with an MCP client, revocation, a busy port and withdrawing consent', async () => {
    standIn = await startStandIn();
    const user = await registerWithPrivateWorkspace('mcp', 'Desktop MCP');

    // The preferred port is taken by another program: the connector moves one up.
    let preferred = 0;
    for (let attempt = 0; attempt < 20 && !blocker; attempt += 1) {
      preferred = await freePort();
      if (preferred >= 65535) continue;
      try {
        blocker = await holdPort(preferred);
      } catch {
        blocker = undefined;
      }
    }
    expect(blocker).toBeDefined();

    home = freshHome();
    app = await startDriven(undefined, home);
    const { session } = app;
    await waitForApp(session);
    await session.loadNativeClient();
    const seeded = await createVaultInPage(session, await vaultModule(), user, `await native.invoke('local_mcp_set_port', { userId: args[2], port: ${preferred} });`);
    expect(seeded).toEqual({ ok: user.workspace.id });

    await signInInPage(session, user);
    await goInApp(session, '/settings/ai-apps');

    // Consent turns the connector on, on the next port up.
    await untilClicked(session, 'Turn on for Desktop vault');
    await untilText(session, 'Let AI apps read this Private Vault?');
    expect(await click(session, 'Turn on local connector')).toBe(false);
    await session.execute(`document.querySelector('.mcp-consent-dialog input[type=checkbox]').click();`);
    await untilClicked(session, 'Turn on local connector');
    // The next free port up: normally the one above, unless another program holds that one too.
    const port = await waitFor('the connector on a port above the busy one', async () => {
      const found = /On · port (\d+)/.exec(await bodyText(session));
      return found && Number(found[1]) > preferred ? Number(found[1]) : undefined;
    });
    await untilText(session, `Port ${preferred} was busy, so the connector uses port ${port}.`);
    expect(await codeBlocks(session)).toContain(`http://127.0.0.1:${port}/mcp`);

    // Pairing "Other app" shows a code that an MCP client can use.
    await untilClicked(session, 'Other app', '#local-mcp');
    await typeInto(session, '#mcp-app-name', 'SDK client');
    await untilClicked(session, 'Create pairing code for Other app');
    const token = await waitFor('the pairing code', async () =>
      (await session.execute<string | null>(`return document.querySelector('[data-testid="mcp-pairing-code"]')?.textContent ?? null`)) ?? undefined,
    );
    expect(await codeBlocks(session)).toContain(`Authorization: Bearer ${token}`);

    const client = new Client({ name: 'settings-e2e', version: '1.0.0' });
    const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), { requestInit: { headers: { Authorization: `Bearer ${token}` } } });
    await client.connect(transport);
    const { tools } = await client.listTools();
    expect(tools.map((tool: { name: string }) => tool.name)).toContain('get_import_file_format');
    await client.close();

    // Revoking it shuts the token out and the steps fall back to the placeholder.
    await waitFor('the paired client', async () =>
      (await session.execute<boolean>(
        `const item = [...document.querySelectorAll('#local-mcp .mcp-client')].find((li) => li.querySelector('strong')?.textContent === 'SDK client');
         const button = item && [...item.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Revoke access');
         if (!button) return false;
         button.click();
         return true;`,
      ))
        ? true
        : undefined,
    );
    await untilClicked(session, 'Revoke now', '#local-mcp');
    await untilText(session, 'Pairing code revoked. The app can no longer read this vault.');
    const refused = await fetch(`http://127.0.0.1:${port}/mcp`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream' },
      body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/list' }),
    });
    expect(refused.status).toBe(401);
    expect(await refused.text()).toContain('invalid_token');
    expect(await codeBlocks(session)).toContain('Authorization: Bearer <your-pairing-code>');
    expect((await codeBlocks(session)).some((text) => text.includes(token))).toBe(false);

    // Withdrawing consent empties the paired apps.
    await untilClicked(session, 'Claude Desktop', '#local-mcp');
    await untilClicked(session, 'Create pairing code for Claude Desktop');
    await untilText(session, 'Pairing code for Claude Desktop');
    await untilClicked(session, 'Withdraw consent');
    await untilText(session, 'Withdraw consent for Desktop vault?');
    await untilClicked(session, 'Withdraw now');
    await untilText(session, 'Consent withdrawn. AI apps can no longer read this vault.');
    await untilText(session, 'No AI app is paired.');
    await session.loadNativeClient();
    const status = await session.page<{ clients: unknown[]; consents: unknown[] }>(
      `return await native.invoke('local_mcp_status', { userId: args[0] });`,
      user.account.user.id,
    );
    expect('ok' in status && status.ok.clients).toEqual([]);
  });
});
