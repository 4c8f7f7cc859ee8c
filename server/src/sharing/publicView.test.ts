import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Client, register, startHarness, type Harness } from '../testing/harness.ts';
import { PUBLIC_VIEW_TOKEN_TTL_SECONDS, publicSummary } from './publicView.ts';

let h: Harness;
let owner: Client;
let sharedId: string;
let otherId: string;
let slug: string;
const ws = (id: string) => ({ headers: { 'X-Workspace-Id': id } });
const share = (flags: Partial<Record<'isPublic' | 'accounts' | 'fire' | 'history' | 'transactions', boolean>>) =>
  owner.call('PATCH', `/workspaces/${sharedId}/public-access`, {
    body: { isPublic: true, accounts: false, fire: false, history: false, transactions: false, ...flags },
  });

before(async () => {
  h = await startHarness();
  owner = new Client(h.standIn.url);
  await register(owner, 'sharer@example.com');
  const body = { name: 'Family', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' };
  sharedId = (await owner.post('/workspaces', body)).body.data.id;
  otherId = (await owner.post('/workspaces', { ...body, name: 'Other' })).body.data.id;
  const portfolio = (await owner.post('/portfolios', { name: 'Main' }, ws(sharedId))).body.data;
  assert.equal((await owner.post('/accounts', { name: 'Broker', portfolioId: portfolio.id }, ws(sharedId))).status, 200);
  const otherPortfolio = (await owner.post('/portfolios', { name: 'Main' }, ws(otherId))).body.data;
  assert.equal((await owner.post('/accounts', { name: 'Hidden', portfolioId: otherPortfolio.id }, ws(otherId))).status, 200);
  slug = (await share({ accounts: true })).body.data.publicSlug;
});
after(() => h.stop());

describe('public view', () => {
  test('the access call issues a short-lived view token with the workspace and its permissions', async () => {
    const visitor = new Client(h.standIn.url);
    const access = await visitor.get(`/public/workspaces/${encodeURIComponent(slug)}/access`);
    assert.equal(access.status, 200);
    assert.deepEqual(access.body.data.permissions, { accounts: true, fire: false, history: false, transactions: false });
    assert.equal(access.body.data.workspace.name, 'Family');
    assert.equal(access.body.data.workspace.role, 'VIEWER');
    assert.equal(access.body.data.workspace.publicSlug, undefined);
    const claims = JSON.parse(Buffer.from(access.body.data.accessToken.split('.')[1], 'base64url').toString());
    assert.equal(claims.publicWorkspaceId, sharedId);
    assert.equal(claims.exp - claims.iat, PUBLIC_VIEW_TOKEN_TTL_SECONDS);
    assert.equal((await visitor.get('/public/workspaces/no-such-slug/access')).status, 404);
    // A view token is no session: the signed-in paths refuse it.
    assert.equal((await visitor.get('/workspaces', { token: access.body.data.accessToken })).status, 401);
  });

  test('a view token reads only the shared data of its own workspace, never writes, and stops when sharing ends', async () => {
    const visitor = new Client(h.standIn.url);
    const token: string = (await visitor.get(`/public/workspaces/${slug}/access`)).body.data.accessToken;
    const asView = (id: string) => ({ token, ...ws(id) });
    const accounts = await visitor.get('/accounts', asView(sharedId));
    assert.equal(accounts.status, 200);
    assert.deepEqual(accounts.body.data.map((a: { name: string }) => a.name), ['Broker']);
    assert.equal((await visitor.get('/dashboard/summary', asView(sharedId))).status, 200);
    // Sections not shared, writes, and other workspaces are refused.
    for (const [method, path, id] of [
      ['GET', '/fire-plan', sharedId],
      ['GET', '/account-history', sharedId],
      ['POST', '/accounts', sharedId],
      ['GET', '/accounts', otherId],
    ] as const) {
      const reply = await visitor.call(method, path, { ...asView(id), ...(method === 'POST' ? { body: { name: 'Injected' } } : {}) });
      assert.equal(reply.status, 403, `${method} ${path}`);
    }
    assert.deepEqual((await owner.get('/accounts', ws(sharedId))).body.data.map((a: { name: string }) => a.name), ['Broker']);

    // The FIRE section reads the plan and its net worth and wealth inputs, nothing of the sections kept private.
    await share({ fire: true });
    for (const path of ['/fire-plan', '/net-worth?eod=true', '/net-worth/history?fireOnly=true', '/wealth-assets']) {
      assert.equal((await visitor.get(path, asView(sharedId))).status, 200, path);
    }
    // The household profile (answers, a note kept from the AI) is read by no shared page.
    await owner.call('PUT', '/household-profile', { ...ws(sharedId), body: { answers: { work: 'Night shifts' }, note: 'private note', shareWithAi: false, allowAiSuggestions: false } });
    for (const path of ['/account-history', '/transactions', '/papers', '/household-profile']) {
      const reply = await visitor.get(path, asView(sharedId));
      assert.equal(reply.status, 403, path);
      assert.doesNotMatch(JSON.stringify(reply.body), /private note|Night shifts/, path);
    }

    await share({ isPublic: false, accounts: true });
    assert.equal((await visitor.get('/accounts', asView(sharedId))).status, 403);
    assert.equal((await visitor.get(`/public/workspaces/${slug}/access`)).status, 404);
    assert.equal((await visitor.get(`/public/workspaces/${slug}/summary`)).status, 404);
    await share({ accounts: true });
  });

  test('the summary is built from the workspace read models', async () => {
    await share({});
    const visitor = new Client(h.standIn.url);
    const summary = await visitor.get(`/public/workspaces/${slug}/summary`);
    assert.equal(summary.status, 200);
    const data = summary.body.data;
    const dashboard = (await owner.get('/dashboard/summary', ws(sharedId))).body.data;
    assert.equal(data.workspace.name, 'Family');
    assert.equal(data.workspace.baseCurrency, 'PLN');
    assert.equal(data.dashboard.total.accountValueBase, String(dashboard.total.accountValueBase));
    assert.equal(data.dashboard.accounts.length, dashboard.accounts.length);
    assert.deepEqual(data.properties, []);
    assert.ok(Object.hasOwn(data.firePlan, 'safeWithdrawalRate'));
    assert.equal(Number.isNaN(Date.parse(data.generatedAt)), false);
    // With a section shared the view is the shared pages: the summary, which also shows the FIRE plan and the
    // properties, is not answered.
    await share({ transactions: true });
    assert.equal((await visitor.get(`/public/workspaces/${slug}/summary`)).status, 404);
    await share({ accounts: true });
  });

  test('the summary carries only the figures the page shows, none of the other fields of the read models', () => {
    const workspace = { id: 'w', name: 'Family', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'CLOUD' as const, role: 'VIEWER', canAccessFire: false, valueFormatSettings: null };
    const dashboard = {
      total: { accountValueBase: 125000.4, netDepositsBase: '100000', dividendsBase: '12' },
      accounts: [{ accountId: 'a1', account: 'Broker', portfolio: 'Main', accountValueBase: '100', netDepositsBase: '90', linkedAccountId: 'x' }],
      chart: [{ date: '2026-11-01', accountValueBase: 10, netDepositsBase: '9', valuationQuality: 'COMPLETE', xirr: '0.1', marketDataIssues: [{ ticker: 'CDR' }] }],
      missingMarketData: [{ instrumentName: 'CD Projekt', accountName: 'Broker' }],
      assetAllocation: [{ name: 'Equities', valueBase: '100', portfolioPercent: '100', targetPercent: '60' }],
    };
    const summary = publicSummary('2026-12-01T00:00:00.000Z', workspace, dashboard, { safeWithdrawalRate: '4', householdMembers: [{ name: 'Ala' }] }, [
      { id: 'p1', type: 'HOUSE', name: 'Flat', currentValue: '1', ownerName: 'Ala', financing: [{ positionId: 'm1' }] },
    ]) as any;
    assert.deepEqual(summary.dashboard.total, { accountValueBase: '125000.4', netDepositsBase: '100000' });
    assert.deepEqual(Object.keys(summary.dashboard.accounts[0]), ['accountId', 'account', 'portfolio', 'accountValueBase']);
    assert.deepEqual(summary.dashboard.chart, [{ date: '2026-11-01', accountValueBase: '10', netDepositsBase: '9', valuationQuality: 'COMPLETE' }]);
    assert.deepEqual(summary.dashboard.assetAllocation, [{ assetClass: 'Equities', valueBase: '100', portfolioPercent: '100' }]);
    assert.deepEqual(Object.keys(summary.firePlan), ['expectedAnnualReturn', 'annualInflation', 'safeWithdrawalRate', 'desiredMonthlySpending']);
    assert.deepEqual(Object.keys(summary.properties[0]), ['id', 'type', 'name', 'currentValue', 'currentMonthlyCashFlow', 'occupancyRateNext12', 'scheduledNetYield']);
    assert.equal(JSON.stringify(summary).includes('Ala') || JSON.stringify(summary).includes('CD Projekt'), false);
  });
});
