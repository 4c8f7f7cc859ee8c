import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Client, confirmEmail, register, startHarnessAtOwnOrigin, type Harness } from '../testing/harness.ts';
import { layOver, workspaceDocuments } from '../testing/roads.ts';
import { MARKET_FAULTS_FILE } from './marketDelivery.ts';

let h: Harness;
let admin: Client;
let workspaceId: string;
const T0 = '2026-11-01T10:00:00.000Z';
const at = () => ({ headers: { 'X-Workspace-Id': workspaceId } });

before(async () => {
  h = await startHarnessAtOwnOrigin({ adminEmails: ['chief@example.com'], accessTokenTtlSeconds: 30 * 24 * 3600, webSessionTtlSeconds: 30 * 24 * 3600, testMarketFaults: true });
  admin = new Client(h.standIn.url);
  await register(admin, 'chief@example.com');
  await confirmEmail(h, 'chief@example.com');
  workspaceId = (await admin.post('/workspaces', { name: 'Household', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id;
  await admin.get('/accounts', at());
  await layOver(workspaceDocuments(h), workspaceId, {
    portfolios: [{ id: 'pf', name: 'Main', createdAt: T0 }],
    accounts: [
      {
        id: 'acc', name: 'Broker', ownerName: null, ownerPersonId: null, liquidity: 'HIGH', includeInFire: true, portfolioId: 'pf', supportedCurrencies: ['PLN'],
        kind: 'INVESTMENT', investmentAccountType: 'STANDARD', fractionalSharesEnabled: false, currencyConversionEnabled: false, createdAt: T0,
      },
    ],
    transactions: [
      {
        id: 'b1', accountId: 'acc', type: 'BUY', occurredAt: '2026-11-20T10:00:00.000Z', currency: 'PLN', cashAmount: '-1000', fxRateToBase: '1', tradeFxRate: '1',
        quantity: '10', unitPrice: '100', commission: '0', comment: null, ticker: 'CDR', exchangeCode: 'WSE', instrumentCurrency: 'PLN', instrumentName: 'CD Projekt',
        assetClass: 'Stocks', createdAt: '2026-11-20T10:00:00.000Z',
      },
    ],
  });
});
after(() => h.stop());

const runs = async () => { const r = await admin.get('/worker-runs', at()); if (r.status !== 200) throw new Error(JSON.stringify(r.body)); return r.body.data as Array<Record<string, any>>; };
const overview = async () => (await admin.get('/admin/workers?allTime=true')).body.data;
const runNow = async () => {
  const reply = await admin.post('/admin/workers/run', { job: 'daily-valuation-history', workspaceId }, at());
  assert.equal(reply.status, 201, JSON.stringify(reply.body));
  await h.standIn.worker.drain();
  return reply.body.data.runId as string;
};

describe('valuation history worker', () => {
  test('a manual run rebuilds the CLOUD document’s valuation history and logs its progress', async () => {
    const runId = await runNow();
    const [run] = await runs();
    assert.deepEqual([run.id, run.status, run.job], [runId, 'COMPLETED', 'daily-valuation-history']);
    const progress = run.entries.map((e: any) => e.message).filter((m: string) => m.startsWith('Progress '));
    assert.equal(progress.length, 2);
    const [, days] = /^Progress 0\/(\d+) days$/.exec(progress[0])!;
    assert.ok(Number(days) > 0);
    assert.equal(progress[1], `Progress ${days}/${days} days`);
    const document = await workspaceDocuments(h).readVault(workspaceId);
    assert.ok((document.valuations as unknown[]).length > 0, 'valuations written to the document');
    // The result carries its code and values beside the sentence, for the console to write in its language.
    const [listed] = (await overview()).runs;
    assert.deepEqual([listed.summaryCode, listed.summaryParams, listed.summary], ['HISTORY_RECALCULATED', { count: Number(days) }, `Recalculated ${days} days.`]);
    const totals = (await overview()).totals;
    assert.deepEqual([totals.runs, totals.completed, totals.daysRecalculated, totals.accountsRecalculated, totals.instrumentsProcessed], [1, 1, Number(days), 1, 1]);
    // The rebuild is published as one valuation generation over the days it recalculated.
    const [generation] = (await overview()).marketPipeline.generations;
    assert.equal(generation.status, 'PUBLISHED');
    assert.equal((Date.parse(generation.through) - Date.parse(generation.from)) / 86_400_000 + 1, Number(days));
    assert.equal(generation.publishedAt, new Date(h.clock.now()).toISOString());
  });

  test('with a source failing for a held listing the run fails with an issue; restart adds a run; the issue is ignored, reopened, retried and resolved', async () => {
    writeFileSync(join(h.dataDir, MARKET_FAULTS_FILE), JSON.stringify({ failingListings: ['WSE:CDR:PLN'] }));
    h.clock.advance(24 * 3600 * 1000);
    const failedId = await runNow();
    const [unpublished] = (await overview()).marketPipeline.generations;
    assert.deepEqual([unpublished.status, unpublished.failureCode, unpublished.publishedAt], ['FAILED', 'MARKET_HISTORY_UNAVAILABLE', null]);
    const failed = (await runs()).find((r) => r.id === failedId)!;
    assert.equal(failed.status, 'FAILED');
    assert.match(failed.summary, /CDR/);
    assert.deepEqual([failed.summaryCode, failed.summaryParams], ['MARKET_HISTORY_UNAVAILABLE', { ticker: 'CDR', exchange: 'WSE' }]);
    let [issue] = (await overview()).issues;
    assert.deepEqual([issue.status, issue.code, issue.instrument?.name, issue.workspaceName, issue.ownerEmail], ['OPEN', 'MARKET_HISTORY_UNAVAILABLE', 'CDR', 'Household', 'chief@example.com']);
    assert.deepEqual(issue.params, { ticker: 'CDR', exchange: 'WSE' });
    const [failedJob] = (await overview()).marketPipeline.jobs;
    assert.deepEqual([failedJob.lastErrorCode, failedJob.lastErrorParams], ['MARKET_HISTORY_UNAVAILABLE', { ticker: 'CDR', exchange: 'WSE' }]);

    assert.equal((await admin.post(`/admin/workers/${failedId}/retry`)).status, 201);
    await h.standIn.worker.drain();
    assert.equal((await runs()).length, 3);
    assert.equal((await overview()).issues[0].failureCount, 2, JSON.stringify(await overview()));

    assert.equal((await admin.call('PATCH', `/admin/worker-issues/${issue.id}/status`, { body: { status: 'IGNORED' } })).status, 200);
    assert.equal((await overview()).issues[0].status, 'IGNORED');
    assert.equal((await admin.call('PATCH', `/admin/worker-issues/${issue.id}/status`, { body: { status: 'OPEN' } })).status, 200);
    assert.deepEqual((await overview()).issueTotals, { open: 1, retryRequested: 0 });
    assert.equal((await admin.call('PATCH', `/admin/worker-issues/${issue.id}/status`, { body: { status: 'RESOLVED' } })).status, 400);

    rmSync(join(h.dataDir, MARKET_FAULTS_FILE));
    assert.equal((await admin.post(`/admin/worker-issues/${issue.id}/retry`)).status, 201);
    await h.standIn.worker.drain();
    [issue] = (await overview()).issues;
    assert.equal(issue.status, 'RESOLVED');
    assert.equal((await runs())[0].status, 'COMPLETED');
    assert.deepEqual((await admin.get('/worker-runs?status=FAILED', at())).body.data.length, 2);
    const jobs = (await overview()).marketPipeline;
    assert.deepEqual(Object.fromEntries(jobs.outbox.map((o: any) => [o.status, o.count])), { DONE: 2, FAILED: 2 });
    // The queue's jobs are the pipeline's events, newest first, each with its stage, state and attempts.
    assert.deepEqual(jobs.events.map((e: any) => [e.stage, e.state, e.revision]), [
      ['daily-valuation-history', 'DONE', 1],
      ['daily-valuation-history', 'FAILED', 1],
      ['daily-valuation-history', 'FAILED', 1],
      ['daily-valuation-history', 'DONE', 1],
    ]);
    assert.ok(jobs.events.every((e: any) => typeof e.latencyMs === 'number' && e.latencyMs >= 0));
  });

  test('only administrators run and steer the worker; a workspace’s runs are for its members; runs are for CLOUD workspaces', async () => {
    const user = new Client(h.standIn.url);
    await register(user, 'ula@example.com');
    const privateId = (await user.post('/workspaces', { name: 'Vault', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE' })).body.data.id;
    assert.equal((await new Client(h.standIn.url).get('/worker-runs', at())).status, 401);
    assert.equal((await user.get('/worker-runs', at())).body.error.code, 'WORKSPACE_ACCESS_DENIED');
    assert.equal((await user.get('/admin/workers')).status, 403);
    assert.equal((await user.post('/admin/workers/run', { job: 'daily-valuation-history', workspaceId })).status, 403);
    const refused = await admin.post('/admin/workers/run', { job: 'daily-valuation-history', workspaceId: privateId });
    assert.equal(refused.body.error.code, 'WORKER_WORKSPACE_NOT_CLOUD');
    assert.equal((await admin.post('/admin/workers/run', { job: 'something-else', workspaceId })).status, 400);
  });
});
