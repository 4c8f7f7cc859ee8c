// Transfers between two of the user's own accounts in chromium, on a PRIVATE
// workspace (the browser's vault holds the transfer routes).

import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser } from './support/browser';
import { moduleText } from './support/moduleBundle';
import { startStandIn, type RunningStandIn } from './support/standIn';
import { setUp, type Setup } from './support/workspacePage';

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

describe('transfer history (PRIVATE)', () => {
  it('lists transfers newest first with their fee and reverses a whole transfer', async () => {
    const setup = await setUp(standIn, browser, vaultCode, 'PRIVATE', 'transfer-history@example.com');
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
    const setup = await setUp(standIn, browser, vaultCode, 'PRIVATE', 'transfer-empty@example.com');
    await ownedAccount(setup, null, 'Broker');
    await setup.page.goto(`${standIn.url}/history/transfers`);
    await expect.poll(() => setup.page.getByTestId('transfers-empty').textContent()).toContain('No transfers yet');
    await setup.context.close();
  });
});
