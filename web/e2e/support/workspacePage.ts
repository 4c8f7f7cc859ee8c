// Browser tests of the workspace pages: a signed-in owner with a fresh CLOUD
// workspace of the stand-in or a PRIVATE one in the browser's vault, selected
// in the page, and a way to reach the workspace's store from the test.

import type { Browser, BrowserContext, Page } from 'playwright-core';
import { call, confirmAddress, registerAccount } from './api';
import { signIn as signInOnPage } from './appPage';
import type { RunningStandIn } from './standIn';

export type Mode = 'CLOUD' | 'PRIVATE';

export interface Setup {
  workspaceId: string;
  token: string;
  context: BrowserContext;
  page: Page;
  /** GET /accounts as the workspace's store answers it (the server, or the browser's vault). */
  accounts(): Promise<any[]>;
  /** A data request straight to the workspace's store, outside the page under test. */
  data(method: string, path: string, body?: unknown): Promise<any>;
  /** Requests of the page to account paths, "METHOD path" (CLOUD only; a PRIVATE workspace sends none). */
  sent: Array<{ line: string; body: any }>;
}

export async function signIn(standIn: RunningStandIn, context: BrowserContext, email: string): Promise<Page> {
  const page = await context.newPage();
  await signInOnPage(page, standIn.url, email);
  return page;
}

/** A signed-in owner with an empty workspace of the mode, selected in the page. */
export async function setUp(standIn: RunningStandIn, browser: Browser, vaultCode: string, mode: Mode, email: string, baseCurrency = 'PLN', confirm = false): Promise<Setup> {
  // A test run again after a failure finds its account from the first attempt: it signs in to it
  // and works in a fresh workspace.
  const { accessToken, existing } = await registerAccount(standIn.url, email);
  const registered = !existing;
  // An address on the administrator list holds the role only once confirmed.
  if (confirm && registered) await confirmAddress(standIn.url, standIn.outbox(email));
  const workspace = await call(standIn.url, 'POST', '/workspaces', { name: `${mode} home`, baseCurrency, timezone: 'Europe/Warsaw', storageMode: mode }, accessToken);
  const context = await browser.newContext();
  // A PRIVATE workspace's store is the browser's vault: a helper tab of the same origin reaches it directly.
  let helper: Page | null = null;
  if (mode === 'PRIVATE') {
    helper = await context.newPage();
    await helper.goto(`${standIn.url}/login`);
    await helper.evaluate(`(async (code) => {
      const url = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
      window.vault = await import(url);
      URL.revokeObjectURL(url);
    })(${JSON.stringify(vaultCode)})`);
    await helper.evaluate(async (record) => (window as any).vault.store.createPrivateVault({ ...record, role: 'OWNER' }), workspace);
  }
  const page = await signIn(standIn, context, email);
  await page.evaluate(
    ([id, m]) => {
      localStorage.setItem('tallowmere:last-selected-workspace', id);
      localStorage.setItem('tallowmere:last-selected-workspace-storage-mode', m);
      localStorage.setItem('tallowmere:last-selected-workspace-role', 'OWNER');
    },
    [workspace.id, mode],
  );
  const sent: Setup['sent'] = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    const path = url.pathname.replace('/api/v1', '');
    if (request.method() === 'GET' || !path.startsWith('/accounts')) return;
    sent.push({ line: `${request.method()} ${path}${url.search}`, body: request.postData() ? request.postDataJSON() : null });
  });
  const data = async (method: string, path: string, body?: unknown, attempt = 0): Promise<any> => {
    try {
      return await dataOnce(method, path, body);
    } catch (error) {
      // A write that met another write of the same workspace is retried, as the user would.
      if (attempt < 3 && String(error).includes('PRIVATE_VAULT_WRITE_CONFLICT')) return data(method, path, body, attempt + 1);
      throw error;
    }
  };
  const dataOnce = async (method: string, path: string, body?: unknown) => {
    if (helper) {
      // The page's error crosses over as its text only: its code goes with it, so that a conflict can be told apart.
      const answer = await helper.evaluate(
        async ([id, m, p, b]) => {
          try {
            return { ok: await (window as any).vault.local.handlePrivateVaultApi(id, p, { method: m, body: b === null ? undefined : JSON.stringify(b) }) };
          } catch (error) {
            const e = error as { code?: unknown; message?: unknown };
            return { error: `${String(e?.code ?? '')} ${String(e?.message ?? error)}`.trim() };
          }
        },
        [workspace.id, method, path, body ?? null] as const,
      );
      if ('error' in answer) throw new Error(`${method} ${path}: ${answer.error}`);
      return answer.ok;
    }
    const reply = await fetch(`${standIn.url}/api/v1${path}`, {
      method,
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${accessToken}`, 'X-Workspace-Id': workspace.id },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await reply.text();
    if (!reply.ok) throw new Error(`${method} ${path}: ${reply.status} ${text}`);
    return text ? JSON.parse(text).data : null;
  };
  return { workspaceId: workspace.id, token: accessToken, context, page, sent, data, accounts: () => data('GET', '/accounts') };
}

