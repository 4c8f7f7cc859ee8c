// The heavy read models of CLOUD workspaces answered on the read-model
// threads: a summary held on its thread holds no other request, and every
// threaded answer is, byte for byte, what the request thread answers.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { createLocalService, withVaultRole } from '../../../web/src/vault/node/index.ts';
import { cloudOnlyRoutes } from '../../../web/src/vault/routes/assetClassConfiguration.ts';
import { VAULT_ROUTES } from '../../../web/src/vault/routes/index.ts';
import { runPrivateVaultHistoryWorker } from '../../../web/src/vault/service/history.ts';
import { Client, register, startHarnessAtOwnOrigin, type Harness } from '../testing/harness.ts';
import { layOver, workspaceDocuments as storeOf } from '../testing/roads.ts';
import { workspaceDocuments } from '../workspaces/documents.ts';
import { savedPlanProjection } from './firePlanAnalysis.ts';
import { readModelSeam } from './readModelPool.ts';

type Rec = Record<string, any>;

const T0 = '2026-11-02T09:00:00.000Z';
const FIXTURE: Rec = {
  portfolios: [{ id: 'pf1', name: 'Main', createdAt: T0 }],
  people: [{ id: 'pe1', name: 'Ala', birthMonth: '1985-04', hasEarlyRetirementRights: false, createdAt: T0, updatedAt: T0 }],
  accounts: [{
    id: 'acc-broker', name: 'Broker', ownerName: 'Ala', ownerPersonId: 'pe1', liquidity: 'HIGH', managementFeeAnnualPercent: null,
    managementFeeIncludedInReturn: false, includeInFire: true, portfolioId: 'pf1', fractionalSharesEnabled: false, currencyConversionEnabled: false,
    supportedCurrencies: ['PLN', 'USD'], kind: 'INVESTMENT', investmentAccountType: 'STANDARD', balanceType: null, balanceEffect: null, linkedAccountId: null, createdAt: T0,
  }],
  transactions: [
    { id: 't-dep', accountId: 'acc-broker', type: 'DEPOSIT', occurredAt: '2026-11-02T10:00:00.000Z', currency: 'PLN', cashAmount: '250000', fxRateToBase: '1', createdAt: T0 },
    {
      id: 't-pko', accountId: 'acc-broker', type: 'BUY', occurredAt: '2026-11-03T10:00:00.000Z', currency: 'PLN', fxRateToBase: '1', exchangeCode: 'WSE', ticker: 'PKO',
      instrumentCurrency: 'PLN', quantity: '100', unitPrice: '50', commission: '5', cashAmount: '-5005', createdAt: T0,
    },
  ],
  benchmarks: [],
};
const PLAN = {
  expectedAnnualReturn: '6', annualInflation: '2.5', safeWithdrawalRate: '4', desiredMonthlySpending: '6000', desiredMonthlySpendingBaseDate: '2026-01-01',
  projectionEndMonth: '2080-12', householdSize: 1, householdPersonIds: ['pe1'], includePropertyIncome: true,
  contributionPhases: [{ fromMonth: '2026-01', toMonth: '2040-12', monthlyAmount: '4000' }],
};
const READS = [
  '/dashboard/summary', '/dashboard/summary?eod=true', '/net-worth', '/net-worth?eod=true', '/account-history', '/account-history?fireOnly=true',
  '/benchmarks/performance', '/fire-plan', '/fire-plan?eod=true', '/fire-plan/projection?detail=summary', '/fire-plan/projection?detail=compact',
];

interface Stand {
  h: Harness;
  owner: Client;
  workspaceId: string;
}

/** A stand-in with the fixture's workspace, its history built and settled. */
async function stand(email: string): Promise<Stand> {
  const h = await startHarnessAtOwnOrigin();
  const owner = new Client(h.standIn.url);
  await register(owner, email);
  const workspaceId = (await owner.post('/workspaces', { name: 'Household', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id as string;
  const ws = { headers: { 'X-Workspace-Id': workspaceId } };
  await owner.get('/accounts', ws);
  await layOver(storeOf(h), workspaceId, FIXTURE);
  assert.equal((await owner.call('PUT', '/fire-plan', { ...ws, body: PLAN })).status, 200);
  const documents = workspaceDocuments(h.standIn.services);
  let before = '';
  for (let round = 0; round < 10; round += 1) {
    await owner.get('/accounts', ws);
    await owner.post('/account-history/recalculate', undefined, ws);
    await runPrivateVaultHistoryWorker(documents, workspaceId);
    const now = JSON.stringify(await storeOf(h).exportPrivateVault(workspaceId));
    if (now === before) return { h, owner, workspaceId };
    before = now;
  }
  throw new Error('the workspace did not settle');
}

let threaded: Stand;
before(async () => {
  threaded = await stand('owner@example.com');
});
after(() => threaded.h.stop());

describe('the read-model threads', () => {
  test('answer every heavy read byte for byte as the request thread does', async () => {
    const { h, owner, workspaceId } = threaded;
    // The request thread's own road: the stand-in's store and host, the same routes.
    const { host, store } = workspaceDocuments(h.standIn.services);
    const local = createLocalService(withVaultRole(host, 'OWNER'), store, [...VAULT_ROUTES, ...cloudOnlyRoutes]);
    const here = (path: string) => local.handlePrivateVaultApi(workspaceId, path, { method: 'GET' }, null, false);
    const revision = async () => (await store.exportPrivateVault(workspaceId)).updatedAt;
    const settled = await revision();
    for (const path of READS) {
      const reply = await owner.raw('GET', `/api/v1${path}`, { headers: { 'X-Workspace-Id': workspaceId } });
      const url = new URL(path, 'http://stand-in.invalid');
      const expected = url.pathname === '/fire-plan/projection'
        ? await savedPlanProjection(workspaceId, here, h.clock.now(), url.searchParams.get('detail') === 'summary' ? 'SUMMARY' : 'COMPACT')
        : await here(path);
      assert.equal(reply.status, 200, path);
      assert.equal(await reply.text(), JSON.stringify({ data: expected }), path);
    }
    // Both answered over the same stored document.
    assert.equal(await revision(), settled);
  });

  test('a summary held on its thread holds no other request: the support count, the workspace\'s portfolios and another workspace answer meanwhile', async () => {
    const { owner, workspaceId } = threaded;
    const other = (await owner.post('/workspaces', { name: 'Other', baseCurrency: 'EUR', timezone: 'Europe/Berlin' })).body.data.id as string;
    assert.equal((await owner.post('/portfolios', { name: 'Elsewhere' }, { headers: { 'X-Workspace-Id': other } })).status, 200);
    const expected = (await owner.get('/dashboard/summary', { headers: { 'X-Workspace-Id': workspaceId } })).body.data;

    const gate = new Int32Array(new SharedArrayBuffer(8));
    readModelSeam.gate = gate;
    let summaryAnswered = false;
    try {
      const summary = owner.get('/dashboard/summary', { headers: { 'X-Workspace-Id': workspaceId } }).finally(() => {
        summaryAnswered = true;
      });
      // Until the thread is held (Node has Atomics.waitAsync; the project's library types do not list it yet).
      const waitAsync = (Atomics as unknown as { waitAsync(array: Int32Array, index: number, value: number): { async: boolean; value: unknown } }).waitAsync;
      const held = waitAsync(gate, 0, 0);
      if (held.async) await held.value;

      const unread = await owner.get('/support/tickets/unread-count');
      assert.deepEqual([unread.status, unread.body.data], [200, { count: 0 }]);
      const portfolios = await owner.get('/portfolios', { headers: { 'X-Workspace-Id': workspaceId } });
      assert.deepEqual(portfolios.body.data.map((p: Rec) => p.name), ['Main']);
      const elsewhere = await owner.get('/portfolios', { headers: { 'X-Workspace-Id': other } });
      assert.deepEqual(elsewhere.body.data.map((p: Rec) => p.name), ['Elsewhere']);
      assert.equal(summaryAnswered, false);

      Atomics.store(gate, 1, 1);
      Atomics.notify(gate, 1);
      const answered = await summary;
      assert.equal(answered.status, 200);
      assert.deepEqual(answered.body.data, expected);
    } finally {
      readModelSeam.gate = null;
      Atomics.store(gate, 1, 1);
      Atomics.notify(gate, 1);
    }
  });
});
