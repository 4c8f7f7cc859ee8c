// The account editor of the workspace set-up page in chromium, on a CLOUD
// workspace of the stand-in and on a PRIVATE one kept in the browser's vault.

import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser } from './support/browser';
import { moduleText } from './support/moduleBundle';
import { startStandIn, type RunningStandIn } from './support/standIn';
import { setUp as setUpWorkspace, type Mode, type Setup } from './support/workspacePage';

let standIn: RunningStandIn;
let browser: Browser;
let vaultCode: string;

beforeAll(async () => {
  [standIn, browser, vaultCode] = await Promise.all([startStandIn(), launchBrowser({ testModules: true }), moduleText(new URL('./support/accountsVault.ts', import.meta.url))]);
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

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

const setUp = (mode: Mode, email: string) => setUpWorkspace(standIn, browser, vaultCode, mode, email);

describe('account editor on a CLOUD workspace after a save that failed part-way', () => {
  // Either the first position POST is answered 500 without reaching the store, or the account POST
  // reaches the store and only its answer is lost (a 500 in its place).
  it.each([
    { failing: 'first position POST refused', path: '**/api/v1/accounts/*/balance-positions', reachesStore: false },
    { failing: 'account POST stored but answered 500', path: '**/api/v1/accounts', reachesStore: true },
  ])('$failing: lists the created account once the dialog is closed, without a page reload', async ({ failing, path, reachesStore }) => {
    const setup = await setUp('CLOUD', `partial-${reachesStore ? 'stored' : 'refused'}@example.com`);
    const { page } = setup;
    await openSetup(page);
    await addPortfolio(page, 'Everyday');
    await page.getByRole('button', { name: '+ Add account' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('Account name').fill('Household cash');
    await dialog.getByLabel('Account purpose').selectOption('BALANCE');
    await dialog.getByRole('button', { name: '+ Add position' }).click();
    await dialog.locator('[data-position-index="1"]').getByLabel('Position name').fill('Savings');
    let failed = false;
    await page.route(path, async (route) => {
      if (!failed && route.request().method() === 'POST') {
        failed = true;
        if (reachesStore) await route.fetch();
        await route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ error: { message: 'Storage is busy.' } }) });
        return;
      }
      await route.continue();
    });
    await dialog.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => dialog.getByRole('alert').count()).toBe(1);
    expect(failed, failing).toBe(true);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => page.getByRole('dialog').count()).toBe(0);
    await expect.poll(() => page.getByRole('button', { name: 'Edit Household cash' }).count()).toBe(1);
    expect((await setup.accounts()).map((a) => a.name)).toEqual(['Household cash']);
    await setup.context.close();
  });
});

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

  it('removes a card with its balance history once confirmed; deleting the account takes two presses', async () => {
    const setup = await setUp(mode, `history-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const portfolio = await setup.data('POST', '/portfolios', { name: 'Everyday' });
    const account = await setup.data('POST', '/accounts', {
      portfolioId: portfolio.id, name: 'Bank', kind: 'BALANCE', supportedCurrencies: ['PLN', 'EUR'], liquidity: 'HIGH', includeInFire: true,
    });
    // The store gives the new balance account its "Main balance" position; a card with two snapshots joins it.
    const card = await setup.data('POST', `/accounts/${account.id}/balance-positions`, { name: 'Card', type: 'CREDIT_CARD', effect: 'LIABILITY', creditLimit: '5000' });
    for (const [currency, amount, rate] of [['PLN', '1200', undefined], ['EUR', '300', '4.3']]) {
      await setup.data('POST', `/accounts/${account.id}/balance-snapshots`, { positionId: card.id, effectiveDate: '2026-03-02', currency, amount, ...(rate ? { fxRateToBase: rate } : {}) });
    }
    await openSetup(page);

    const dialog = await openAccount(page, 'Bank');
    const row = dialog.locator('[data-position-index="1"]');
    expect(await row.getByLabel('Position name').inputValue()).toBe('Card');
    await row.getByRole('button', { name: 'Remove' }).click();
    await expect.poll(() => row.getByRole('status').textContent()).toContain('entries: 2');
    await row.getByRole('button', { name: 'Remove with history' }).click();
    await dialog.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => page.getByRole('dialog').count()).toBe(0);
    if (mode === 'CLOUD') expect(setup.sent.some((s) => s.line === `DELETE /accounts/${account.id}/balance-positions/${card.id}?withHistory=true`)).toBe(true);
    expect((await setup.accounts())[0].balancePositions.map((p: any) => p.name)).toEqual(['Main balance']);
    expect(await setup.data('GET', `/accounts/${account.id}/balance-snapshots`)).toEqual([]);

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
