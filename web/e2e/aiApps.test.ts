import { mkdirSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { Browser, BrowserContextOptions, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, PASSWORD, registerAccount } from './support/api';
import { goInApp, signIn } from './support/appPage';
import { launchBrowser } from './support/browser';
import { startStandIn, type RunningStandIn } from './support/standIn';

let standIn: RunningStandIn;
let browser: Browser;
let callback: { url: string; hits: string[]; close(): Promise<void> };
const SHOTS = '/tmp/shots-i50';

/** Stands in for the AI app's return address: records each arrival. */
async function callbackSite() {
  const hits: string[] = [];
  const server: Server = createServer((req, res) => {
    hits.push(req.url ?? '');
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end('<!doctype html><title>AI app</title><p>Back in the AI app</p>');
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return { url: `http://127.0.0.1:${port}/oauth/callback`, hits, close: () => new Promise<void>((resolve) => server.close(() => resolve())) };
}

/** An AI app opening an authorisation request; answers its id. */
async function startRequest(clientName = 'Claude', state = 'xyz'): Promise<string> {
  const answer = (await call(standIn.url, 'POST', '/mcp-connections/authorization-requests', {
    clientName,
    ...(clientName === 'Claude' ? { verifiedDomain: 'claude.ai' } : {}),
    redirectUri: callback.url,
    state,
  })) as { requestId: string };
  return answer.requestId;
}

async function userWith(email: string, workspaces: { name: string; storageMode: 'CLOUD' | 'PRIVATE' }[]) {
  const { accessToken, existing } = await registerAccount(standIn.url, email);
  // A test run again finds the account and the workspaces of its first attempt.
  if (existing) return accessToken;
  for (const workspace of workspaces) {
    await call(standIn.url, 'POST', '/workspaces', { ...workspace, baseCurrency: 'PLN', timezone: 'Europe/Warsaw' }, accessToken);
  }
  return accessToken;
}

async function newPage(options: BrowserContextOptions = {}): Promise<Page> {
  const context = await browser.newContext({ locale: 'en-GB', colorScheme: 'light', ...options });
  return context.newPage();
}

beforeAll(async () => {
  [standIn, browser, callback] = await Promise.all([startStandIn(), launchBrowser(), callbackSite()]);
  mkdirSync(SHOTS, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
  await callback?.close();
});

describe('AI app consent page', () => {
  it('an invalid request link shows the unavailable screen without asking the server', async () => {
    const page = await newPage();
    const asked: string[] = [];
    page.on('request', (request) => {
      if (request.url().includes('/mcp-connections')) asked.push(request.url());
    });
    for (const request of ['a'.repeat(19), 'abcdefghij.klmnopqrstu']) {
      await page.goto(`${standIn.url}/connect/authorize?request=${request}`);
      await expect.poll(() => page.getByRole('heading', { name: 'This connection request is unavailable' }).isVisible()).toBe(true);
      expect(await page.getByText('The link is incomplete or invalid.').isVisible()).toBe(true);
      expect(await page.getByRole('link', { name: 'Back to Brannoway' }).getAttribute('href')).toBe('/app');
      expect(page.url()).toContain('/connect/authorize');
    }
    expect(asked).toEqual([]);
    await page.context().close();
  });

  it('signed out goes to sign-in and comes back; Private Vaults cannot be chosen nor the agreement ticked', async () => {
    await userWith('vera@example.com', [{ name: 'Vault One', storageMode: 'PRIVATE' }, { name: 'Vault Two', storageMode: 'PRIVATE' }]);
    const request = await startRequest('Codex');
    const page = await newPage();
    await page.goto(`${standIn.url}/connect/authorize?request=${request}`);
    await page.waitForURL((url) => url.pathname === '/login' && url.searchParams.get('connect') === request);
    await page.fill('input[name="email"]', 'vera@example.com');
    await page.fill('input[name="password"]', PASSWORD);
    await page.click('button[type="submit"]');
    await page.waitForURL((url) => url.pathname === '/connect/authorize' && url.searchParams.get('request') === request);
    await expect.poll(() => page.getByRole('heading', { name: 'Allow Codex to read your Brannoway data?' }).isVisible()).toBe(true);

    const radios = page.getByRole('radio');
    expect(await radios.count()).toBe(2);
    for (const index of [0, 1]) expect(await radios.nth(index).isDisabled()).toBe(true);
    expect(await page.getByText('Private Vault: use the local connector in the Brannoway desktop app').count()).toBe(2);
    expect(await page.getByText('None of your workspaces can be connected.', { exact: false }).isVisible()).toBe(true);
    const agreement = page.getByRole('checkbox', { name: /I agree that the data of the selected workspace is shared with Codex/ });
    expect(await agreement.isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Allow read-only access' }).isDisabled()).toBe(true);
    await page.context().close();
  });
});

describe('connected AI apps', () => {
  it('allowing sends the browser back to the app; the panel lists, narrows and revokes connections and the log keeps it', async () => {
    const token = await userWith('olga@example.com', [{ name: 'Family', storageMode: 'CLOUD' }]);
    const page = await newPage();
    await signIn(page, standIn.url, 'olga@example.com');

    // Read only.
    await page.goto(`${standIn.url}/connect/authorize?request=${await startRequest('Claude', 'first')}`);
    await page.getByRole('checkbox', { name: /I agree that the data/ }).check();
    await page.getByRole('button', { name: 'Allow read-only access' }).click();
    await page.waitForURL((url) => url.href.startsWith(callback.url));
    const back = new URL(page.url());
    expect(back.searchParams.get('state')).toBe('first');
    expect(back.searchParams.get('code')).toBeTruthy();

    // With scenarios.
    await page.goto(`${standIn.url}/connect/authorize?request=${await startRequest('Claude', 'second')}`);
    await page.getByRole('checkbox', { name: 'Also allow creating FIRE scenarios (optional)' }).check();
    expect(await page.getByText('Read, and create FIRE scenarios, one workspace').isVisible()).toBe(true);
    await page.getByRole('checkbox', { name: /I agree that the data/ }).check();
    await page.getByRole('button', { name: 'Allow access and scenario creation' }).click();
    await page.waitForURL((url) => url.href.startsWith(callback.url));

    // A third one to revoke them all at the end.
    await page.goto(`${standIn.url}/connect/authorize?request=${await startRequest('Codex', 'third')}`);
    await page.getByRole('checkbox', { name: /I agree that the data/ }).check();
    await page.getByRole('button', { name: 'Allow read-only access' }).click();
    await page.waitForURL((url) => url.href.startsWith(callback.url));

    await page.goto(`${standIn.url}/app`);
    await page.waitForURL((url) => url.pathname !== '/app');
    await goInApp(page, '/settings/ai-apps');
    const list = page.getByRole('list', { name: 'Connected apps' });
    await expect.poll(() => list.getByRole('listitem').count()).toBe(3);
    const items = list.getByRole('listitem');
    const badges = async () => (await items.allInnerTexts()).map((text) => (text.includes('Read + FIRE scenarios') ? 'write' : text.includes('Read only') ? 'read' : '?'));
    expect((await badges()).sort()).toEqual(['read', 'read', 'write']);
    // The app returns over plain http to this computer, so its claimed domain is not shown as its identity.
    expect(await list.getByText('Workspace: Family', { exact: true }).count()).toBe(3);
    expect(await list.getByText('claude.ai').count()).toBe(0);

    // Make read-only.
    const writer = items.filter({ hasText: 'Read + FIRE scenarios' });
    await writer.getByRole('button', { name: 'Make read-only' }).click();
    await expect.poll(() => page.getByText('The app can no longer create FIRE scenarios. It can still read the workspace.').isVisible()).toBe(true);
    await expect.poll(badges).toEqual(['read', 'read', 'read']);

    // Revoke one.
    const codex = items.filter({ hasText: 'Codex' });
    await codex.getByRole('button', { name: 'Revoke access' }).click();
    await codex.getByRole('button', { name: 'Revoke now' }).click();
    await expect.poll(() => page.getByText('Access revoked. The app can no longer read your data.').isVisible()).toBe(true);
    await expect.poll(() => items.count()).toBe(2);
    expect(await list.getByText('Codex').count()).toBe(0);

    // Revoke all.
    await page.getByRole('button', { name: 'Revoke all', exact: true }).click();
    expect(await page.getByText('Disconnect every AI app?').isVisible()).toBe(true);
    await page.getByRole('button', { name: 'Revoke all now' }).click();
    await expect.poll(() => page.getByText('No AI app is connected.').isVisible()).toBe(true);
    expect(await page.getByText('All AI apps were disconnected.').isVisible()).toBe(true);
    expect(await call(standIn.url, 'GET', '/mcp-connections', undefined, token)).toEqual([]);

    // The access log.
    await page.getByText('Access log', { exact: true }).click();
    const rows = page.locator('table.mcp-log tbody tr');
    await expect.poll(() => rows.count()).toBe(6);
    const activities = await page.locator('table.mcp-log tbody tr td:nth-child(3)').allInnerTexts();
    expect(activities.filter((text) => text === 'Connected').length).toBe(3);
    expect(activities.filter((text) => text === 'Access revoked').length).toBe(3);
    expect(await rows.first().locator('td').nth(1).innerText()).toMatch(/^(Claude|Codex) · Family$/);

    await page.context().close();
  });

  it('the Grok guide warns about a private server address; outside the desktop program the local connector points to the download', async () => {
    await userWith('gina@example.com', [{ name: 'Home', storageMode: 'CLOUD' }]);
    const page = await newPage();
    await signIn(page, standIn.url, 'gina@example.com');
    await goInApp(page, '/settings/ai-apps');
    const field = page.getByLabel('MCP server URL');
    await expect.poll(() => field.inputValue()).toBe(`${standIn.url}/mcp`);
    expect(new URL(standIn.url).hostname).toBe('127.0.0.1');
    await page.getByRole('button', { name: 'Claude', exact: true }).click();
    expect(await page.getByTestId('mcp-private-warning').count()).toBe(0);
    await page.getByRole('button', { name: 'Grok', exact: true }).click();
    expect(await page.getByRole('heading', { name: 'Connect Grok' }).isVisible()).toBe(true);
    expect(await page.getByTestId('mcp-private-warning').innerText()).toContain('This address points to this computer or a private network, which Grok cannot reach.');
    // Pressing the open guide closes it.
    await page.getByRole('button', { name: 'Grok', exact: true }).click();
    expect(await page.getByRole('heading', { name: 'Connect Grok' }).count()).toBe(0);

    const local = page.locator('#local-mcp');
    expect(await local.getByText('Available in the Brannoway desktop app. Private Vault data stays on your device', { exact: false }).isVisible()).toBe(true);
    expect(await local.getByRole('link', { name: 'Download the desktop app' }).getAttribute('href')).toBe('/download');
    await page.context().close();
  });
});

describe('screenshots', () => {
  it('panel and consent page at phone and desktop widths, light and dark, English and Polish', async () => {
    const token = await userWith('shots@example.com', [
      { name: 'Family', storageMode: 'CLOUD' },
      { name: 'Vault', storageMode: 'PRIVATE' },
    ]);
    const connectOnce = async () => {
      const id = await startRequest('Claude', 's');
      const view = (await call(standIn.url, 'GET', `/mcp-connections/authorization-requests/${id}`, undefined, token)) as {
        consentVersion: string;
        workspaces: { id: string; unavailableReason?: string }[];
      };
      const workspaceId = view.workspaces.find((w) => !w.unavailableReason)!.id;
      await call(standIn.url, 'POST', `/mcp-connections/authorization-requests/${id}/approve`, { workspaceId, consentVersion: view.consentVersion, allowScenarioWrite: true }, token);
    };
    await connectOnce();
    for (const [width, height] of [
      [390, 844],
      [1440, 900],
    ]) {
      for (const scheme of ['light', 'dark'] as const) {
        for (const language of ['en', 'pl'] as const) {
          const page = await newPage({ viewport: { width, height }, colorScheme: scheme, locale: language === 'pl' ? 'pl-PL' : 'en-GB' });
          await call(standIn.url, 'PATCH', '/auth/me/preferences', { themePreference: scheme.toUpperCase(), languagePreference: language }, token);
          await signIn(page, standIn.url, 'shots@example.com');
          await goInApp(page, '/settings/ai-apps');
          await page.locator('#online-mcp .mcp-client').first().waitFor();
          await page.locator('.mcp-details summary').first().click();
          await page.screenshot({ path: `${SHOTS}/panel-${width}-${scheme}-${language}.png`, fullPage: true });
          await page.goto(`${standIn.url}/connect/authorize?request=${await startRequest('Claude', 'shot')}`);
          await page.locator('.connect-card h1').waitFor();
          await page.screenshot({ path: `${SHOTS}/consent-${width}-${scheme}-${language}.png`, fullPage: true });
          await page.context().close();
        }
      }
    }
  });
});
