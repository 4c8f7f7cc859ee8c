// The accounts overview and account detail pages in chromium, on a PRIVATE and
// a CLOUD workspace: grouping by owner, a result without deposits, the search,
// the detail of an investment account and the refusal of a balance account.

import { describe, expect, it } from 'vitest';
import type { Mode } from './support/workspacePage';
import { workspaceBrowser } from './support/workspaceBrowser';

const env = workspaceBrowser();

describe('accounts overview', () => {
  it.each<Mode>(['PRIVATE', 'CLOUD'])('%s: groups by person, shows "—" without deposits, searches, and opens only investment accounts', async (mode) => {
    const setup = await env.setUp(mode, `overview-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const portfolio = await setup.data('POST', '/portfolios', { name: 'Main' });
    const investment = { portfolioId: portfolio.id, kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], liquidity: 'HIGH' };
    const ike = await setup.data('POST', '/accounts', { ...investment, name: 'Retirement', ownerName: 'Ala' });
    const broker = await setup.data('POST', '/accounts', { ...investment, name: 'Broker' });
    const bank = await setup.data('POST', '/accounts', { portfolioId: portfolio.id, name: 'Bank', kind: 'BALANCE', supportedCurrencies: ['PLN'] });
    await setup.data('POST', '/transactions', { accountId: ike.id, type: 'DEPOSIT', occurredAt: '2026-02-02T08:00:00.000Z', currency: 'PLN', amount: '1000' });
    await setup.data('POST', '/transactions', { accountId: broker.id, type: 'DIVIDEND', occurredAt: '2026-02-03T08:00:00.000Z', currency: 'PLN', amount: '50' });

    await page.goto(`${env.standIn.url}/accounts`);
    await page.getByRole('radio', { name: 'By person' }).or(page.getByRole('button', { name: 'By person' })).click();
    const order = () => page.locator('.accounts-table tbody tr[data-group], .accounts-table tbody tr[data-account]').evaluateAll((rows) => rows.map((row) => (row as HTMLElement).dataset.group ?? `@${(row as HTMLElement).dataset.account}`));
    const owner = (await setup.accounts()).find((account: { id: string }) => account.id === ike.id).ownerPersonId ?? 'name:Ala';
    await expect.poll(order).toEqual([owner, `@${ike.id}`, 'none', `@${broker.id}`]);
    expect(await page.locator(`tr[data-group="${owner}"] th`).innerText()).toContain('Ala');
    expect(await page.locator('tr[data-group="none"] th').innerText()).toContain('No owner');
    expect(await page.locator(`tr[data-account="${broker.id}"] [data-testid="account-result"]`).innerText()).toContain('—');
    expect(await page.locator(`tr[data-account="${bank.id}"]`).count()).toBe(0);

    await page.getByRole('searchbox', { name: 'Search accounts…' }).fill('no such account');
    await expect.poll(() => page.getByText('No accounts match the search.').count()).toBe(1);
    expect(await page.locator('.accounts-table tbody tr[data-account]').count()).toBe(0);

    await page.goto(`${env.standIn.url}/accounts/${bank.id}`);
    await expect.poll(() => page.getByText('Investment account not found in this workspace.').count()).toBe(1);
    await page.goto(`${env.standIn.url}/accounts/${ike.id}`);
    await expect.poll(() => page.getByRole('heading', { name: 'Retirement' }).count()).toBe(1);
    await expect.poll(() => page.locator('.holdings-table tr[data-holding="CASH:PLN"]').count()).toBe(1);
    // The static account paths keep their own pages.
    await page.goto(`${env.standIn.url}/accounts/limits`);
    await expect.poll(() => page.locator('.accounts-table').count()).toBe(0);
    await setup.context.close();
  });
});
