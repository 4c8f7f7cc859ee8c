// The allocation plan in chromium, on a PRIVATE workspace (browser vault) and
// a CLOUD one (stand-in): groups and targets edited on the page are saved
// automatically and come back unchanged after a reload, and an account's
// cash gets a shopping list.

import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser } from './support/browser';
import { moduleText } from './support/moduleBundle';
import { startStandIn, type RunningStandIn } from './support/standIn';
import { setUp, type Mode } from './support/workspacePage';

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

interface StoredPlan {
  structure: { groups: Array<{ name: string; instrumentIds: string[]; purchases?: Array<{ instrumentId: string; percent: string }> }>; scopes: Array<{ id: string; targets: Array<{ targetPercent: string }> }> };
}

describe('allocation plan', () => {
  it.each<Mode>(['PRIVATE', 'CLOUD'])('%s: an edited plan is saved and reloads unchanged; the account cash gets a shopping list', async (mode) => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `allocation-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const portfolio = await setup.data('POST', '/portfolios', { name: 'Main' });
    const account = await setup.data('POST', '/accounts', { portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], liquidity: 'HIGH' });
    await setup.data('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: '2026-01-02T09:00:00.000Z', currency: 'PLN', amount: '5000' });
    await setup.data('POST', '/transactions', { accountId: account.id, type: 'BUY', occurredAt: '2026-01-05T10:00:00.000Z', currency: 'PLN', ticker: 'ABC', exchangeCode: 'WSE', instrumentCurrency: 'PLN', quantity: '10', unitPrice: '50', commission: '0' });

    await page.goto(`${standIn.url}/allocation-plan/unknown`);
    await page.waitForURL((url) => url.pathname === '/allocation-plan/groups');
    for (const name of ['Equities', 'Bonds']) {
      await page.getByLabel('Group name').first().fill(name);
      await page.getByRole('button', { name: 'Add asset group' }).click();
      await expect.poll(() => page.locator('.alloc-group').count()).toBe(name === 'Equities' ? 1 : 2);
    }
    await page.getByRole('button', { name: 'Equalize targets' }).click();
    // The held instrument goes into the first group, which marks it for buying there.
    await page.locator('.alloc-outside li', { hasText: 'ABC' }).getByLabel('Move to').selectOption({ label: 'Equities' });

    await expect
      .poll(async () => {
        const stored = (await setup.data('GET', '/allocation-plan')) as StoredPlan;
        const global = stored.structure.scopes.find((scope) => scope.id === 'global');
        return JSON.stringify({ groups: stored.structure.groups.map((g) => [g.name, g.instrumentIds.length, g.purchases?.map((p) => p.percent) ?? []]), targets: global?.targets.map((t) => t.targetPercent) });
      })
      .toBe(JSON.stringify({ groups: [['Equities', 1, ['100.00']], ['Bonds', 0, []]], targets: ['50.00', '50.00'] }));
    await expect.poll(() => page.getByTestId('allocation-save-status').textContent()).toContain('Saved automatically');

    await page.reload();
    await expect.poll(() => page.getByLabel('Target for Equities').inputValue()).toBe('50.00');
    expect(await page.getByLabel('Target for Bonds').inputValue()).toBe('50.00');
    expect(await page.locator('.alloc-group').first().textContent()).toContain('Instruments: 1');

    await page.getByRole('link', { name: 'What to buy with account cash?' }).click();
    await page.waitForURL((url) => url.pathname === '/allocation-plan/shopping');
    expect(await page.getByLabel('Purchase account').locator('option:checked').textContent()).toBe('Broker · Main');
    await page.getByLabel('Budget').fill('1 000,00');
    await page.getByRole('button', { name: 'Suggest purchases' }).click();
    await expect.poll(() => page.locator('.alloc-result-table tbody tr').count()).toBe(1);
    expect(await page.locator('.alloc-result-table tbody tr').textContent()).toContain('ABC');
    expect(await page.locator('.alloc-result-summary').textContent()).toContain('Unallocated budget');
    await setup.context.close();
  });
  it.each<Mode>(['PRIVATE', 'CLOUD'])('%s: right after the targets are saved, purchases are suggested as after a reload', async (mode) => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `allocation-saved-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const portfolio = await setup.data('POST', '/portfolios', { name: 'Main' });
    const account = await setup.data('POST', '/accounts', { portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], liquidity: 'HIGH' });
    await setup.data('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: '2026-01-02T09:00:00.000Z', currency: 'PLN', amount: '5000' });
    await setup.data('POST', '/transactions', { accountId: account.id, type: 'BUY', occurredAt: '2026-01-05T10:00:00.000Z', currency: 'PLN', ticker: 'ABC', exchangeCode: 'WSE', instrumentCurrency: 'PLN', quantity: '10', unitPrice: '50', commission: '0' });

    await page.goto(`${standIn.url}/allocation-plan/groups`);
    for (const name of ['Equities', 'Bonds']) {
      await page.getByLabel('Group name').first().fill(name);
      await page.getByRole('button', { name: 'Add asset group' }).click();
      await expect.poll(() => page.locator('.alloc-group').count()).toBe(name === 'Equities' ? 1 : 2);
    }
    await page.locator('.alloc-outside li', { hasText: 'ABC' }).getByLabel('Move to').selectOption({ label: 'Equities' });
    await page.getByRole('button', { name: 'Equalize targets' }).click();
    await expect
      .poll(async () => ((await setup.data('GET', '/allocation-plan')) as StoredPlan).structure.scopes.find((scope) => scope.id === 'global')?.targets.map((t) => t.targetPercent).join(','))
      .toBe('50.00,50.00');
    await expect.poll(() => page.getByTestId('allocation-save-status').textContent()).toContain('Saved automatically');

    // The page goes on with the plan the save answered.
    const suggestion = async () => {
      await page.getByLabel('Budget').fill('1 000,00');
      const suggest = page.getByRole('button', { name: 'Suggest purchases' });
      await expect.poll(() => suggest.isEnabled()).toBe(true);
      await suggest.click();
      await expect.poll(() => page.locator('.alloc-result-table tbody tr').count()).toBe(1);
      return page.locator('.alloc-result-table tbody tr').allTextContents();
    };
    await page.getByRole('link', { name: 'What to buy with account cash?' }).click();
    await page.waitForURL((url) => url.pathname === '/allocation-plan/shopping');
    const saved = await suggestion();
    expect(saved.join()).toContain('ABC');
    await page.reload();
    expect(await suggestion()).toEqual(saved);
    await setup.context.close();
  });

  it('CLOUD: groups reordered from the keyboard and in the phone sheet keep their order after a reload', async () => {
    const setup = await setUp(standIn, browser, vaultCode, 'CLOUD', `allocation-order-${Date.now()}@example.com`);
    const { page } = setup;
    const portfolio = await setup.data('POST', '/portfolios', { name: 'Main' });
    await setup.data('POST', '/accounts', { portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], liquidity: 'HIGH' });
    const order = async () => ((await setup.data('GET', '/allocation-plan')) as StoredPlan).structure.groups.map((group) => group.name).join(',');
    await page.goto(`${standIn.url}/allocation-plan/groups`);
    for (const [count, name] of ['Equities', 'Bonds', 'Gold'].entries()) {
      await page.getByLabel('Group name').first().fill(name);
      await page.getByRole('button', { name: 'Add asset group' }).click();
      await expect.poll(() => page.locator('.alloc-group').count()).toBe(count + 1);
    }
    await expect.poll(order).toBe('Equities,Bonds,Gold');

    await page.getByRole('button', { name: /^Reorder Equities: position 1 of 3/ }).focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await expect.poll(order).toBe('Bonds,Gold,Equities');

    await page.setViewportSize({ width: 390, height: 844 });
    await page.getByRole('button', { name: 'Edit group Equities' }).click();
    const sheet = page.getByRole('dialog');
    await sheet.getByRole('button', { name: 'Move up' }).click();
    await expect.poll(() => sheet.textContent()).toContain('Position 2 of 3');
    await sheet.getByRole('button', { name: 'Done' }).click();
    await expect.poll(order).toBe('Bonds,Equities,Gold');

    await page.reload();
    await expect.poll(() => page.locator('.alloc-group .alloc-group-name').allTextContents()).toEqual(['Bonds', 'Equities', 'Gold']);
    await setup.context.close();
  });
});
