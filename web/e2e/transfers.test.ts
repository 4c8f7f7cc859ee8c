// Transfers between two of the user's own accounts in chromium, on a PRIVATE
// workspace (the browser's vault holds the transfer routes) and a CLOUD one
// (the stand-in answers them).

import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser } from './support/browser';
import { moduleText } from './support/moduleBundle';
import { startStandIn, type RunningStandIn } from './support/standIn';
import { setUp, type Mode, type Setup } from './support/workspacePage';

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

const today = () => new Date().toISOString().slice(0, 10);

async function ownedAccount(setup: Setup, ownerPersonId: string | null, name: string, type = 'STANDARD') {
  const portfolio = await setup.data('POST', '/portfolios', { name: `${name} portfolio` });
  return setup.data('POST', '/accounts', { portfolioId: portfolio.id, name, kind: 'INVESTMENT', investmentAccountType: type, supportedCurrencies: ['PLN'], ownerPersonId });
}

/** A cash transfer recorded straight in the store: preview, then the confirmation of that preview. */
async function cashTransfer(setup: Setup, sourceAccountId: string, targetAccountId: string, amount: string, fee: string) {
  const request = { id: crypto.randomUUID(), sourceAccountId, targetAccountId, currency: 'PLN', occurredAt: `${today()}T23:59:59.000Z`, amount, fee, fxRateToBase: '1' };
  const preview = await setup.data('POST', '/position-transfers/cash/preview', request);
  await setup.data('POST', '/position-transfers/cash', { ...request, expectedPreview: preview.key });
  return request.id;
}

describe.each<Mode>(['PRIVATE', 'CLOUD'])('transfer history (%s)', (mode) => {
  it('lists transfers newest first with their fee and reverses a whole transfer', async () => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `transfer-history-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const person = await setup.data('POST', `/workspaces/${setup.workspaceId}/people`, { name: 'Ala', birthMonth: '1985-04', hasEarlyRetirementRights: false });
    const broker = await ownedAccount(setup, person.id, 'Broker A');
    const other = await ownedAccount(setup, person.id, 'Broker B');
    await setup.data('POST', '/transactions', { type: 'DEPOSIT', accountId: broker.id, amount: '1000', currency: 'PLN', fxRateToBase: '1', occurredAt: '2026-01-05T12:00:00.000Z' });
    const kept = await cashTransfer(setup, broker.id, other.id, '100', '0');
    const reversed = await cashTransfer(setup, broker.id, other.id, '300', '5');

    await page.goto(`${standIn.url}/history/transfers`);
    const rows = page.locator('tr[data-transfer-id]');
    await expect.poll(() => rows.count()).toBe(2);
    const row = page.locator(`tr[data-transfer-id="${reversed}"]`);
    expect(await row.textContent()).toMatch(/Broker A → Broker B\s*fee 5\.00 PLN/);
    expect(await page.getByTestId('transfers-count').textContent()).toBe('Transfers: 2');

    await row.getByRole('button', { name: 'Reverse' }).click();
    expect(await row.textContent()).toContain('Reverse the whole transfer, including its fee?');
    await row.getByRole('button', { name: 'Reverse transfer' }).click();
    await expect.poll(() => rows.count()).toBe(1);
    expect(await rows.first().getAttribute('data-transfer-id')).toBe(kept);

    // The store holds the deposit and the kept transfer only: the reversed one left with its fee.
    const stored = (await setup.data('GET', '/position-transfers')) as any[];
    expect(stored.map((t) => t.id)).toEqual([kept]);
    const transactions = (await setup.data('GET', '/transactions')) as any[];
    expect(transactions.filter((t) => t.type === 'COST')).toEqual([]);
    await setup.context.close();
  });

  it('shows the empty state when there are no transfers', async () => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `transfer-empty-${mode.toLowerCase()}@example.com`);
    await ownedAccount(setup, null, 'Broker');
    await setup.page.goto(`${standIn.url}/history/transfers`);
    await expect.poll(() => setup.page.getByTestId('transfers-empty').textContent()).toContain('No transfers yet');
    await setup.context.close();
  });
});

const buy = (accountId: string, quantity: string, occurredAt: string) => ({
  type: 'BUY', accountId, exchangeCode: 'GPW', ticker: 'PKN', instrumentName: 'Orlen', instrumentCurrency: 'PLN', currency: 'PLN', quantity, unitPrice: '50', commission: '0', tradeFxRate: '1', fxRateToBase: '1', occurredAt,
});

describe.each<Mode>(['PRIVATE', 'CLOUD'])('transfer editor (%s)', (mode) => {
  it('offers no destination for a source without owner, from the old transfer address', async () => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `transfer-owner-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    await ownedAccount(setup, null, 'Nobody’s broker');
    await ownedAccount(setup, null, 'Second broker');
    await page.goto(`${standIn.url}/position-transfers`);
    await page.waitForURL('**/transactions/new?type=POSITION_TRANSFER');
    await expect.poll(() => page.getByTestId('transfer-owner-warning').textContent()).toBe('Choose accounts with the same owner and type (standard, IKE or IKZE). If the owner or type is missing, complete the account settings.');
    expect(await page.locator('select[name="targetAccountId"] option').count()).toBe(0);
    await setup.context.close();
  });

  it('blocks the preview for a lot over its quantity, then records the chosen lots', async () => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `transfer-lots-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const person = await setup.data('POST', `/workspaces/${setup.workspaceId}/people`, { name: 'Ala', birthMonth: '1985-04', hasEarlyRetirementRights: false });
    const source = await ownedAccount(setup, person.id, 'Broker A');
    const target = await ownedAccount(setup, person.id, 'Broker B');
    await setup.data('POST', '/transactions', { type: 'DEPOSIT', accountId: source.id, amount: '1000', currency: 'PLN', fxRateToBase: '1', occurredAt: '2026-01-02T12:00:00.000Z' });
    await setup.data('POST', '/transactions', buy(source.id, '3', '2026-01-05T12:00:00.000Z'));
    await setup.data('POST', '/transactions', buy(source.id, '2', '2026-01-06T12:00:00.000Z'));

    await page.goto(`${standIn.url}/transactions/new?type=POSITION_TRANSFER`);
    await page.locator('select[name="lotMethod"]').selectOption('SPECIFIC_LOTS');
    const lotInputs = page.locator('input[name^="lot-"]');
    await expect.poll(() => lotInputs.count()).toBe(2);
    await lotInputs.nth(0).fill('1');
    await lotInputs.nth(1).fill('2,5');
    await page.locator('input[name="valuationBase"]').fill('200');
    await expect.poll(() => page.getByTestId('lot-over').count()).toBe(1);
    const note = page.getByTestId('transfer-preview-note');
    const confirm = page.getByTestId('transfer-summary').getByRole('button', { name: 'Transfer securities' });
    expect(await note.textContent()).toBe('Complete the accounts, security and units to see the lots and acquisition cost.');
    expect(await confirm.isDisabled()).toBe(true);

    await lotInputs.nth(1).fill('2');
    await expect.poll(() => page.getByTestId('transfer-cost').textContent()).toBe('150');
    await confirm.click();
    await expect.poll(() => page.getByTestId('transfer-status').textContent()).toBe('Transfer recorded. Account history will be recalculated.');
    const transfers = (await setup.data('GET', '/position-transfers')) as any[];
    expect(transfers).toHaveLength(1);
    expect(transfers[0]).toMatchObject({ sourceAccountId: source.id, targetAccountId: target.id, quantity: '3', valueBase: '200', costBase: '150' });
    await setup.context.close();
  });

  it('refuses the whole balance with a fee, proposes the rest, and fails a confirmation after a ledger change', async () => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `transfer-cash-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const person = await setup.data('POST', `/workspaces/${setup.workspaceId}/people`, { name: 'Ala', birthMonth: '1985-04', hasEarlyRetirementRights: false });
    const source = await ownedAccount(setup, person.id, 'Broker A');
    await ownedAccount(setup, person.id, 'Broker B');
    await setup.data('POST', '/transactions', { type: 'DEPOSIT', accountId: source.id, amount: '1000', currency: 'PLN', fxRateToBase: '1', occurredAt: '2026-01-02T12:00:00.000Z' });

    await page.goto(`${standIn.url}/transactions/new?type=POSITION_TRANSFER`);
    await page.getByRole('group', { name: 'What are you transferring?' }).getByRole('button', { name: 'Cash', exact: true }).click();
    await expect.poll(() => page.locator('input[name="transferAmount"]').count()).toBe(1);
    await expect.poll(async () => (await page.locator('.transfer-editor').textContent()) ?? '').toContain('Balance on transfer date: 1000 PLN');
    await page.locator('input[name="transferAmount"]').fill('1000');
    await page.locator('input[name="transferFee"]').fill('5');
    await expect.poll(async () => (await page.locator('.transfer-editor').textContent()) ?? '').toContain('Check the amount and fee: they cannot exceed the available balance or be negative.');
    const confirm = page.getByTestId('transfer-summary').getByRole('button', { name: 'Transfer cash' });
    expect(await confirm.isDisabled()).toBe(true);

    await page.getByRole('button', { name: 'All funds' }).click();
    expect(await page.locator('input[name="transferAmount"]').inputValue()).toBe('995');
    await expect.poll(() => confirm.isEnabled()).toBe(true);

    // The ledger changes behind the preview: the confirmation is refused and nothing is recorded.
    await setup.data('POST', '/transactions', { type: 'DEPOSIT', accountId: source.id, amount: '10', currency: 'PLN', fxRateToBase: '1', occurredAt: '2026-01-03T12:00:00.000Z' });
    await confirm.click();
    await expect.poll(() => page.getByTestId('transfer-status').textContent()).toBe('The balance or lots changed after the preview. Review the summary again before saving.');
    expect(await setup.data('GET', '/position-transfers')).toEqual([]);
    await setup.context.close();
  });
});
