// The account editor of the workspace set-up page in chromium, on a CLOUD
// workspace of the stand-in and on a PRIVATE one kept in the browser's vault.

import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, PASSWORD, registerAccount } from './support/api';
import { launchBrowser } from './support/browser';
import { moduleText } from './support/moduleBundle';
import { startStandIn, type RunningStandIn } from './support/standIn';

let standIn: RunningStandIn;
let browser: Browser;
let vaultCode: string;

beforeAll(async () => {
  [standIn, browser, vaultCode] = await Promise.all([startStandIn(), launchBrowser(), moduleText(new URL('./support/accountsVault.ts', import.meta.url))]);
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

type Mode = 'CLOUD' | 'PRIVATE';

interface Setup {
  context: BrowserContext;
  page: Page;
  /** GET /accounts as the workspace's store answers it (the server, or the browser's vault). */
  accounts(): Promise<any[]>;
  /** A data request straight to the workspace's store, outside the page under test. */
  data(method: string, path: string, body?: unknown): Promise<any>;
  /** Requests of the page to account paths, "METHOD path" (CLOUD only; a PRIVATE workspace sends none). */
  sent: Array<{ line: string; body: any }>;
}

async function signIn(context: BrowserContext, email: string): Promise<Page> {
  const page = await context.newPage();
  await page.goto(`${standIn.url}/login`);
  await page.fill('input[name="email"]', email);
  await page.fill('input[name="password"]', PASSWORD);
  await page.click('button[type="submit"]');
  await page.waitForURL((url) => !url.pathname.startsWith('/login') && url.pathname !== '/app');
  return page;
}

/** A signed-in owner with an empty workspace of the mode, selected in the page. */
async function setUp(mode: Mode, email: string): Promise<Setup> {
  const { accessToken } = await registerAccount(standIn.url, email);
  const workspace = await call(standIn.url, 'POST', '/workspaces', { name: `${mode} home`, baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: mode }, accessToken);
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
  const page = await signIn(context, email);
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
      return helper.evaluate(
        async ([id, m, p, b]) => (window as any).vault.local.handlePrivateVaultApi(id, p, { method: m, body: b === null ? undefined : JSON.stringify(b) }),
        [workspace.id, method, path, body ?? null] as const,
      );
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
  return { context, page, sent, data, accounts: () => data('GET', '/accounts') };
}

/** Makes the first write of a balance position named `name` fail once, at the store the mode uses. */
async function failPositionOnce(setup: Setup, mode: Mode, name: string) {
  if (mode === 'CLOUD') {
    let failed = false;
    await setup.page.route('**/api/v1/accounts/*/balance-positions', async (route) => {
      if (!failed && route.request().method() === 'POST' && route.request().postData()?.includes(`"name":"${name}"`)) {
        failed = true;
        await route.fulfill({ status: 503, contentType: 'application/json', body: JSON.stringify({ error: { message: 'Storage is busy.' } }) });
        return;
      }
      await route.continue();
    });
    return;
  }
  // The vault seals every document it writes; the first document holding the position fails to seal.
  await setup.page.evaluate((marker) => {
    const subtle = crypto.subtle;
    const encrypt = subtle.encrypt.bind(subtle);
    let failed = false;
    subtle.encrypt = (async (algorithm: AlgorithmIdentifier, key: CryptoKey, data: BufferSource) => {
      if (!failed && new TextDecoder().decode(data as ArrayBuffer).includes(marker)) {
        failed = true;
        throw new Error('Storage is busy.');
      }
      return encrypt(algorithm, key, data);
    }) as typeof subtle.encrypt;
  }, `"name":"${name}"`);
}

async function openSetup(page: Page) {
  await page.goto(`${standIn.url}/portfolios-accounts/management`);
  await expect.poll(() => page.getByRole('heading', { name: 'Portfolios & Accounts' }).count()).toBe(1);
}

async function addPortfolio(page: Page, name: string) {
  await page.getByRole('button', { name: '+ Add portfolio' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByLabel('Portfolio name').fill(name);
  await dialog.getByRole('button', { name: 'Save' }).click();
  await expect.poll(() => page.getByRole('dialog').count()).toBe(0);
  await expect.poll(() => page.getByRole('heading', { name }).count()).toBe(1);
}

async function openAccount(page: Page, name: string) {
  await page.getByRole('button', { name: `Edit ${name}` }).click();
  await expect.poll(() => page.getByRole('dialog').count()).toBe(1);
  return page.getByRole('dialog');
}

const positionsOf = (account: any) =>
  account.balancePositions.map((p: any) => ({ name: p.name, type: p.type, effect: p.effect, loan: p.loanProfile !== null }));

describe.each(['CLOUD', 'PRIVATE'] as const)('account editor on a %s workspace', (mode) => {
  it('creates a balance account in order, saves again after a failed position without duplicates, and changes a loan into cash', async () => {
    const setup = await setUp(mode, `editor-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    await openSetup(page);
    await addPortfolio(page, 'Everyday');

    await page.getByRole('button', { name: '+ Add account' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('Account name').fill('Household cash');
    await dialog.getByLabel('Account purpose').selectOption('BALANCE');
    expect(await dialog.locator('[data-position-index="0"]').getByLabel('Position name').inputValue()).toBe('Main balance');
    await dialog.getByRole('button', { name: '+ Add position' }).click();
    const second = dialog.locator('[data-position-index="1"]');
    await second.getByLabel('Position name').fill('Car loan');
    await second.getByLabel('Position type').selectOption('LOAN');
    await second.getByLabel('Installment amount').fill('850');
    await failPositionOnce(setup, mode, 'Car loan');

    await dialog.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => dialog.getByRole('alert').textContent()).toMatch(/Storage is busy|Unable to create account/);
    // The account and its first position are stored; the dialog stays open with the answers it had.
    await expect.poll(async () => (await setup.accounts()).map(positionsOf)).toEqual([[{ name: 'Main balance', type: 'BANK_ACCOUNT', effect: 'ASSET', loan: false }]]);

    await dialog.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => page.getByRole('dialog').count()).toBe(0);
    const accounts = await setup.accounts();
    expect(accounts).toHaveLength(1);
    expect(positionsOf(accounts[0])).toEqual([
      { name: 'Main balance', type: 'BANK_ACCOUNT', effect: 'ASSET', loan: false },
      { name: 'Car loan', type: 'LOAN', effect: 'LIABILITY', loan: true },
    ]);
    const id = accounts[0].id;
    if (mode === 'CLOUD') {
      // The store gives a new balance account its first position itself; the dialog takes it over.
      expect(setup.sent.map((s) => s.line)).toEqual([
        'POST /accounts',
        `PATCH /accounts/${id}/balance-positions/${accounts[0].balancePositions[0].id}`,
        `POST /accounts/${id}/balance-positions`,
        `PATCH /accounts/${id}`,
        `POST /accounts/${id}/balance-positions`,
      ]);
      expect(setup.sent.map((s) => s.body?.name)).toEqual(['Household cash', 'Main balance', 'Car loan', 'Household cash', 'Car loan']);
      expect(setup.sent[0].body).toMatchObject({ kind: 'BALANCE', fractionalSharesEnabled: false, currencyConversionEnabled: false });
      expect(setup.sent[0].body).not.toHaveProperty('investmentAccountType');
    }

    // LOAN → CASH: the loan terms go, the position becomes an asset.
    setup.sent.length = 0;
    const edit = await openAccount(page, 'Household cash');
    await edit.locator('[data-position-index="1"]').getByLabel('Position type').selectOption('CASH');
    await edit.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => page.getByRole('dialog').count()).toBe(0);
    expect(positionsOf((await setup.accounts())[0])[1]).toEqual({ name: 'Car loan', type: 'CASH', effect: 'ASSET', loan: false });
    if (mode === 'CLOUD') {
      const patch = setup.sent.find((s) => s.line.endsWith(`/balance-positions/${accounts[0].balancePositions[1].id}`));
      expect(patch?.body).toMatchObject({ type: 'CASH', effect: 'ASSET' });
      expect(patch?.body).not.toHaveProperty('loanProfile');
    }
    await setup.context.close();
  });

  it('refuses to drop a position with history and loses nothing; deleting the account takes two presses', async () => {
    const setup = await setUp(mode, `history-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const portfolio = await setup.data('POST', '/portfolios', { name: 'Everyday' });
    const account = await setup.data('POST', '/accounts', {
      portfolioId: portfolio.id, name: 'Bank', kind: 'BALANCE', supportedCurrencies: ['PLN', 'EUR'], liquidity: 'HIGH', includeInFire: true,
    });
    // The store gives the new balance account its "Main balance" position.
    const [position] = await setup.data('GET', `/accounts/${account.id}/balance-positions`);
    for (const [currency, amount, rate] of [['PLN', '1200', undefined], ['EUR', '300', '4.3']]) {
      await setup.data('POST', `/accounts/${account.id}/balance-snapshots`, { positionId: position.id, effectiveDate: '2026-03-02', currency, amount, ...(rate ? { fxRateToBase: rate } : {}) });
    }
    await openSetup(page);

    const dialog = await openAccount(page, 'Bank');
    const row = dialog.locator('[data-position-index="0"]');
    await row.getByRole('button', { name: 'Remove' }).click();
    await expect.poll(() => row.getByRole('status').textContent()).toContain('entries: 2');
    await row.getByRole('button', { name: 'Remove with history' }).click();
    // The dialog's own rule still needs one position, so a replacement is added before saving.
    await dialog.getByRole('button', { name: '+ Add position' }).click();
    await dialog.locator('[data-position-index="0"]').getByLabel('Position name').fill('Savings');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => dialog.getByRole('alert').textContent()).toContain('balance history');
    if (mode === 'CLOUD') expect(setup.sent.some((s) => s.line === `DELETE /accounts/${account.id}/balance-positions/${position.id}?withHistory=true`)).toBe(true);
    const kept = (await setup.accounts())[0];
    expect(kept.balancePositions.map((p: any) => p.name)).toEqual(['Main balance']);
    expect((await setup.data('GET', `/accounts/${account.id}/balance-snapshots`)).length).toBe(2);
    await dialog.getByRole('button', { name: 'Cancel' }).click();

    // Delete: the first press only asks.
    const again = await openAccount(page, 'Bank');
    await again.getByRole('button', { name: 'Delete account' }).click();
    await expect.poll(() => again.getByRole('status').textContent()).toContain('Click Delete permanently once more to remove Bank');
    expect(await setup.accounts()).toHaveLength(1);
    await again.getByRole('button', { name: 'Delete permanently' }).click();
    await expect.poll(() => page.getByRole('dialog').count()).toBe(0);
    expect(await setup.accounts()).toEqual([]);
    await setup.context.close();
  });
});
