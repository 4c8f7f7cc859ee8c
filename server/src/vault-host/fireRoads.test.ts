// The saved plan's projection and resilience analysis of a CLOUD workspace,
// against the same fixture computed on the page's road for a PRIVATE one.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { buildProjectionSnapshot } from '../../../web/src/fire/engine/index.ts';
import { fireDraftOf, firePlanDefinition } from '../../../web/src/fire/planView.ts';
import { Client, confirmEmail, register, type Harness } from '../testing/harness.ts';
import { cloudRoad, pageRoad, startRoads, type Road } from '../testing/roads.ts';
import type { FireResilienceResult } from '../../../web/src/fire/engine/index.ts';
import { firePlanAnalysis, type ResilienceRunner } from './firePlanAnalysis.ts';

type Rec = Record<string, any>;

const T0 = '2026-01-02T09:00:00.000Z';
const FIXTURE: Rec = {
  portfolios: [{ id: 'pf1', name: 'Main', createdAt: T0 }],
  people: [{ id: 'pe1', name: 'Ala', birthMonth: '1985-04', hasEarlyRetirementRights: false, createdAt: T0, updatedAt: T0 }],
  accounts: [{
    id: 'acc-broker', name: 'Broker', ownerName: 'Ala', ownerPersonId: 'pe1', liquidity: 'HIGH', managementFeeAnnualPercent: null,
    managementFeeIncludedInReturn: false, includeInFire: true, portfolioId: 'pf1', fractionalSharesEnabled: false, currencyConversionEnabled: false,
    supportedCurrencies: ['PLN'], kind: 'INVESTMENT', investmentAccountType: 'STANDARD', balanceType: null, balanceEffect: null, linkedAccountId: null, createdAt: T0,
  }],
  transactions: [{
    id: 't-dep', accountId: 'acc-broker', type: 'DEPOSIT', occurredAt: '2026-01-05T10:00:00.000Z', currency: 'PLN', cashAmount: '250000',
    fxRateToBase: '1', createdAt: '2026-01-05T10:00:00.000Z',
  }],
};

const PLAN = {
  expectedAnnualReturn: '6', annualInflation: '2.5', safeWithdrawalRate: '4', desiredMonthlySpending: '6000', desiredMonthlySpendingBaseDate: '2026-01-01',
  projectionEndMonth: '2080-12', householdSize: 1, householdPersonIds: ['pe1'], includePropertyIncome: true,
  contributionPhases: [{ fromMonth: '2026-01', toMonth: '2040-12', monthlyAmount: '4000' }],
};

let h: Harness;
let owner: Client;
let cloudId: string;

before(async () => {
  ({ h, owner, cloudId } = await startRoads('fire-owner@example.com'));
});
after(() => h.stop());

async function prepare(road: Road): Promise<void> {
  await road.call('GET', '/accounts');
  await road.seed(FIXTURE);
}

/** The page's own projection of the saved plan: its reads, its draft, the engine. */
async function pageProjection(road: Road, today: string) {
  const [summary, accounts, plan, properties, netWorth, people] = await Promise.all([
    road.call('GET', '/dashboard/summary?eod=true'), road.call('GET', '/accounts'), road.call('GET', '/fire-plan?eod=true'),
    road.call('GET', '/properties'), road.call('GET', '/net-worth?eod=true'), road.call('GET', `/workspaces/${road.workspaceId}/people`),
  ]);
  const draft = fireDraftOf(plan, people, 'Additional inflow', today);
  const definition = firePlanDefinition({ summary, accounts, plan, properties, netWorth }, draft, today);
  return buildProjectionSnapshot(definition.input, definition.dataSources, { detail: 'COMPACT' });
}

describe('FIRE plan projection and resilience of a CLOUD workspace', () => {
  test('no saved plan: no projection; a saved plan: the page and both roads share the input hash and the FIRE date', async () => {
    const cloud = cloudRoad(h, owner, cloudId);
    const page = await pageRoad(h);
    await prepare(cloud);
    await prepare(page);
    assert.equal(await cloud.call('GET', '/fire-plan/projection?detail=compact'), null);
    await cloud.call('PUT', '/fire-plan', PLAN);
    await page.call('PUT', '/fire-plan', PLAN);

    const today = new Date(h.clock.now()).toISOString().slice(0, 10);
    const served = await cloud.call('GET', '/fire-plan/projection?detail=compact');
    const summary = await cloud.call('GET', '/fire-plan/projection?detail=summary');
    const onCloudPage = await pageProjection(cloud, today);
    const onPrivatePage = await pageProjection(page, today);
    assert.equal(served.projectionDetail, 'COMPACT');
    assert.equal(summary.projectionDetail, 'SUMMARY');
    assert.equal(served.readiness.status.length > 0, true);
    assert.equal(served.inputHash, onCloudPage.inputHash);
    assert.equal(summary.inputHash, served.inputHash);
    // The two workspaces differ in identity only, which the facts revision carries.
    assert.equal(onPrivatePage.semanticHash, served.semanticHash);
    assert.equal(served.input.currentValue, 250000);
    assert.match(served.result.fireDate, /^\d{4}-\d{2}-\d{2}$/);
    assert.equal(served.result.fireDate, onPrivatePage.result.fireDate);
  });

  test('resilience runs off the request thread and reports a result for the current projection', async () => {
    const cloud = cloudRoad(h, owner, cloudId);
    const started = await cloud.call('POST', '/fire-plan/resilience', {});
    assert.equal(started.status, 'PROCESSING');
    assert.equal(started.isCurrent, true);
    const projection = await cloud.call('GET', '/fire-plan/projection?detail=compact');
    const deadline = Date.now() + 180_000;
    let answer = started;
    // Each request waits for the running analysis and is answered as soon as it ends.
    while (answer.status === 'PROCESSING' && Date.now() < deadline) answer = await cloud.call('GET', '/fire-plan/resilience?wait=25');
    assert.equal(answer.status, 'READY');
    assert.equal(answer.result.assumptions.projectionInputHash, projection.inputHash);
    assert.equal(answer.result.monteCarlo.simulations, 1500);
    assert.equal(answer.result.historicalStress.status, 'INSUFFICIENT_HISTORY');

    // A changed plan makes the stored analysis out of date until a new run is asked for.
    await cloud.call('PUT', '/fire-plan', { ...PLAN, desiredMonthlySpending: '6500' });
    const stale = await cloud.call('GET', '/fire-plan/resilience');
    assert.equal(stale.isCurrent, true);
    assert.equal(stale.status, 'PROCESSING');
  });

  test('a viewer with FIRE access asks for the analysis as the page does, and still cannot change the plan', async () => {
    await confirmEmail(h, 'fire-owner@example.com');
    const invited = await owner.post(`/workspaces/${cloudId}/invitations`, { email: 'fire-viewer@example.com', role: 'VIEWER', canAccessFire: true });
    const viewer = new Client(h.standIn.url);
    await register(viewer, 'fire-viewer@example.com');
    assert.equal((await viewer.post(`/workspaces/invitations/${invited.body.data.invitationPath.split('/').pop()}/accept`)).status, 200);
    const headers = { 'X-Workspace-Id': cloudId };
    await prepare(cloudRoad(h, owner, cloudId));
    await cloudRoad(h, owner, cloudId).call('PUT', '/fire-plan', PLAN);
    const asked = await viewer.post('/fire-plan/resilience', {}, { headers });
    assert.equal(asked.status, 200);
    assert.equal(asked.body.data.isCurrent, true);
    assert.equal((await viewer.call('PUT', '/fire-plan', { headers, body: PLAN })).status, 403);
    assert.equal((await viewer.call('POST', '/fire-plan/scenarios', { headers, body: {} })).status, 403);
  });
});

describe('resilience runs under load', () => {
  /** A runner whose runs wait to be finished by the test, each with its abort signal. */
  function heldRunner() {
    const runs: Array<{ signal: AbortSignal; done: boolean; finish: () => void }> = [];
    const runner: ResilienceRunner = (_input, signal) =>
      new Promise((resolve, reject) => {
        const run = { signal, done: false, finish: () => void ((run.done = true), resolve({} as FireResilienceResult)) };
        runs.push(run);
        signal.addEventListener('abort', () => reject(new Error('replaced')));
      });
    return { runner, runs, live: () => runs.filter((r) => !r.signal.aborted && !r.done) };
  }

  test('a changed plan ends the run it replaces; one run per workspace, two across the stand-in, the rest PENDING', async () => {
    const held = heldRunner();
    const analysis = firePlanAnalysis({ now: () => h.clock.now(), runResilience: held.runner });
    const workspaces: Road[] = [];
    for (const name of ['One', 'Two', 'Three']) {
      const id = (await owner.post('/workspaces', { name, baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id;
      const road = cloudRoad(h, owner, id);
      await prepare(road);
      workspaces.push(road);
    }
    const ask = (road: Road) => analysis(road.workspaceId, 'POST', '/fire-plan/resilience', (path) => road.call('GET', path)) as Promise<{ value: { status: string } }>;

    const [first, second, third] = workspaces;
    for (let i = 0; i < 20; i += 1) {
      await first.call('PUT', '/fire-plan', { ...PLAN, desiredMonthlySpending: String(6000 + i) });
      assert.equal((await ask(first)).value.status, 'PROCESSING', String(i));
    }
    assert.equal(held.runs.length, 20);
    assert.equal(held.live().length, 1, 'the replaced runs were ended');

    await second.call('PUT', '/fire-plan', PLAN);
    assert.equal((await ask(second)).value.status, 'PROCESSING');
    await third.call('PUT', '/fire-plan', PLAN);
    assert.equal((await ask(third)).value.status, 'PENDING');
    assert.equal(held.live().length, 2);
    // A finished run frees its place for the one waiting.
    held.live()[0].finish();
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal((await ask(third)).value.status, 'PROCESSING');
    assert.equal(held.live().length, 2);
  });

  test('a request that may wait is answered when its analysis ends, or when a changed plan replaces it', async () => {
    const held = heldRunner();
    const analysis = firePlanAnalysis({ now: () => h.clock.now(), runResilience: held.runner });
    const id = (await owner.post('/workspaces', { name: 'Waiting', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id;
    const road = cloudRoad(h, owner, id);
    await prepare(road);
    await road.call('PUT', '/fire-plan', PLAN);
    type Answer = { value: { status: string; isCurrent: boolean; result: unknown } };
    const ask = (method: string, path: string) => analysis(id, method, path, (readPath) => road.call('GET', readPath)) as Promise<Answer>;
    const settled = (promise: Promise<unknown>) => {
      const state = { done: false };
      void promise.then(() => void (state.done = true));
      return state;
    };
    /** Lets every request get as far as it can: the run has started and the reads are answered. */
    const quiet = async () => {
      while (held.runs.length === 0) await new Promise((resolve) => setImmediate(resolve));
      for (let i = 0; i < 50; i += 1) await new Promise((resolve) => setImmediate(resolve));
    };

    const waiting = ask('POST', '/fire-plan/resilience?wait=25');
    const state = settled(waiting);
    await quiet();
    // Without a wait the status is told at once.
    assert.equal((await ask('GET', '/fire-plan/resilience')).value.status, 'PROCESSING');
    assert.equal(state.done, false, 'the waiting request is still open while the analysis runs');
    held.live()[0].finish();
    const answered = (await waiting).value;
    assert.equal(answered.status, 'READY');
    assert.equal(answered.isCurrent, true);
    assert.deepEqual(answered.result, {});

    // A plan changed while a request waits: the new analysis takes the old one's place and the request hears of it.
    await road.call('PUT', '/fire-plan', { ...PLAN, desiredMonthlySpending: '7000' });
    const before = held.runs.length;
    const second = ask('GET', '/fire-plan/resilience?wait=25');
    while (held.runs.length === before) await new Promise((resolve) => setImmediate(resolve));
    await road.call('PUT', '/fire-plan', { ...PLAN, desiredMonthlySpending: '7500' });
    const third = ask('POST', '/fire-plan/resilience');
    assert.equal((await third).value.status, 'PROCESSING');
    const told = (await second).value;
    assert.equal(told.status, 'PROCESSING');
    assert.equal(told.isCurrent, false, 'the analysis now running is of the newer plan');
    assert.equal(held.live().length, 1);
  });
});
