// The shared public view in chromium against the stand-in: each shared section
// opens under the view's address with the owner's data, a visitor (signed out,
// or signed in as someone else) can neither see nor change their own data
// there, and a view left open past its token's life reads on with a new one.

import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call } from './support/api';
import { launchBrowser } from './support/browser';
import { moduleText } from './support/moduleBundle';
import { startStandIn, type RunningStandIn } from './support/standIn';
import { setUp, type Setup } from './support/workspacePage';

let standIn: RunningStandIn;
let browser: Browser;
let vaultCode: string;
let owner: Setup;
let visitor: Setup;
let slug: string;

const daysAgo = (days: number) => new Date(Date.now() - days * 86_400_000).toISOString().slice(0, 10);
const refusal = 'A public view can only read what the owner shared.';

beforeAll(async () => {
  [standIn, browser, vaultCode] = await Promise.all([startStandIn(), launchBrowser({ testModules: true }), moduleText(new URL('./support/accountsVault.ts', import.meta.url))]);
  owner = await setUp(standIn, browser, vaultCode, 'CLOUD', 'public-owner@example.com');
  visitor = await setUp(standIn, browser, vaultCode, 'CLOUD', 'public-visitor@example.com');
  const portfolio = await owner.data('POST', '/portfolios', { name: 'Main' });
  const account = await owner.data('POST', '/accounts', { portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], liquidity: 'HIGH' });
  await owner.data('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: `${daysAgo(20)}T09:00:00.000Z`, currency: 'PLN', amount: '1234', note: 'Shared deposit' });
  await owner.data('POST', '/properties', { name: 'Owner flat', currentValue: '300000' });
  await visitor.data('POST', '/properties', { name: 'Visitor flat', currentValue: '200000' });
  await owner.data('POST', '/account-history/recalculate', {});
  // The valuation history is built off the request; the view's analysis needs it.
  for (;;) {
    const answer = await owner.data('GET', '/account-history');
    if (answer.recalculation?.state === 'READY' && answer.rows.length > 0) break;
    await new Promise<void>((resolve) => setImmediate(resolve));
  }
  slug = (await share({})).publicSlug;
}, 180_000);

afterAll(async () => {
  await owner?.context.close();
  await visitor?.context.close();
  await browser?.close();
  await standIn?.stop();
});

function share(sections: Partial<Record<'accounts' | 'fire' | 'history' | 'transactions', boolean>>) {
  return call(standIn.url, 'PATCH', `/workspaces/${owner.workspaceId}/public-access`, { isPublic: true, accounts: false, fire: false, history: false, transactions: false, ...sections }, owner.token);
}

async function anonymousPage(): Promise<Page> {
  const context = await browser.newContext();
  return context.newPage();
}

describe('shared public view', () => {
  it('with only transactions shared, the view and its dashboard address settle on the list; with accounts too, the list address stays', async () => {
    await share({ transactions: true });
    const page = await anonymousPage();
    for (const start of ['', '/dashboard']) {
      await page.goto(`${standIn.url}/public/${slug}${start}`);
      await page.waitForURL((url) => url.pathname === `/public/${slug}/transactions/transactions`);
      await expect.poll(() => page.getByText(/1,234\.00/).count()).toBeGreaterThan(0);
      expect(new URL(page.url()).pathname).toBe(`/public/${slug}/transactions/transactions`);
    }
    await share({ accounts: true, transactions: true });
    await page.goto(`${standIn.url}/public/${slug}/transactions/transactions`);
    await expect.poll(() => page.getByText(/1,234\.00/).count()).toBeGreaterThan(0);
    expect(new URL(page.url()).pathname).toBe(`/public/${slug}/transactions/transactions`);
    await page.context().close();
  });

  it("the properties section shows the owner's property to a signed-out and a signed-in visitor, with no way to add one", async () => {
    await share({ accounts: true });
    const anonymous = await anonymousPage();
    for (const page of [anonymous, visitor.page]) {
      await page.goto(`${standIn.url}/public/${slug}/properties`);
      await expect.poll(() => page.getByText('Owner flat').count()).toBeGreaterThan(0);
      expect(await page.getByText('Visitor flat').count()).toBe(0);
      expect(await page.getByRole('button', { name: 'Add property' }).count()).toBe(0);
    }
    const own = (await visitor.data('GET', '/properties')) as Array<{ name: string }>;
    expect(own.map((p) => p.name)).toEqual(['Visitor flat']);
    await anonymous.context().close();
  });

  it('the benchmarks view of a history-only view shows no refusal; with accounts shared it adds the comparison', async () => {
    const page = await anonymousPage();
    for (const [sections, comparison] of [[{ history: true }, 0], [{ history: true, accounts: true }, 1]] as const) {
      await share(sections);
      await page.goto(`${standIn.url}/public/${slug}/benchmarks/analysis?view=benchmarks`);
      await expect.poll(() => page.locator('[data-testid="benchmarks-table"] tr[data-code]').count()).toBeGreaterThan(0);
      await expect.poll(() => page.getByTestId('benchmarks-comparison').count()).toBe(comparison);
      expect(await page.getByText(refusal).count()).toBe(0);
    }
    await page.context().close();
  });

  it('a view left open past its token’s life asks for access again and reads on with the new token', async () => {
    await share({ accounts: true });
    const page = await anonymousPage();
    const accessRequests: string[] = [];
    const reads: string[] = [];
    page.on('request', (request) => {
      const url = new URL(request.url());
      if (url.pathname.endsWith(`/public/workspaces/${slug}/access`)) accessRequests.push(url.pathname);
      else if (url.pathname === '/api/v1/accounts') reads.push(request.headers().authorization ?? '');
    });
    await page.clock.install();
    await page.goto(`${standIn.url}/public/${slug}/accounts`);
    await expect.poll(() => reads.length).toBeGreaterThan(0);
    const firstToken = reads[0];
    expect(accessRequests.length).toBe(1);
    // The server stamps its tokens to the second: one asked for within the same second would be the same token.
    const issuedAt = JSON.parse(Buffer.from(firstToken.split('.')[1], 'base64url').toString()).iat as number;
    await expect.poll(() => Math.floor(Date.now() / 1000) > issuedAt).toBe(true);
    await page.clock.fastForward('31:00');
    await expect.poll(() => accessRequests.length).toBe(2);
    await expect.poll(() => reads.filter((token) => token !== firstToken).length).toBeGreaterThan(0);
    expect(new URL(page.url()).pathname).toBe(`/public/${slug}/accounts`);
    await page.context().close();
  });
});
