import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { checkTemplateRows, mapTemplateRows } from '../../../web/src/imports/template.ts';
import { inspectUniversalImportXlsx } from '../../../web/src/imports/workbook.ts';
import { Client, register, startHarness, type Harness } from '../testing/harness.ts';

let h: Harness;
let client: Client;
before(async () => {
  h = await startHarness();
  client = new Client(h.standIn.url);
  await register(client, 'export@example.com');
});
after(() => h.stop());

async function workspace(storageMode: 'CLOUD' | 'PRIVATE') {
  const reply = await client.post('/workspaces', { name: storageMode, baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode });
  return { 'X-Workspace-Id': reply.body.data.id as string };
}

test('a CLOUD export holds the account’s transactions and reads back into the same rows', async () => {
  const headers = await workspace('CLOUD');
  const portfolio = (await client.post('/portfolios', { name: 'P' }, { headers })).body.data;
  const account = (await client.post('/accounts', { portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'] }, { headers })).body.data;
  const other = (await client.post('/accounts', { portfolioId: portfolio.id, name: 'Other', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'] }, { headers })).body.data;
  const write = async (body: Record<string, unknown>) => assert.equal((await client.post('/transactions', body, { headers })).status, 200);
  await write({ type: 'DEPOSIT', accountId: account.id, amount: '1000', currency: 'PLN', fxRateToBase: '1', occurredAt: '2026-01-15T12:00:00.000Z' });
  await write({ type: 'BUY', accountId: account.id, exchangeCode: 'WSE', ticker: 'PKO', instrumentName: 'PKOBP', instrumentCurrency: 'PLN', currency: 'PLN', quantity: '10', unitPrice: '60', commission: '5', tradeFxRate: '1', fxRateToBase: '1', occurredAt: '2026-01-16T12:00:00.000Z', comment: 'first' });
  await write({ type: 'DEPOSIT', accountId: other.id, amount: '7', currency: 'PLN', fxRateToBase: '1', occurredAt: '2026-01-15T12:00:00.000Z' });

  const response = await client.raw('GET', `/api/v1/transactions/export?format=import-template&accountId=${account.id}`, { headers });
  assert.equal(response.status, 200);
  assert.match(response.headers.get('content-disposition') ?? '', /filename="tallowmere-import-transactions-\d{4}-\d{2}-\d{2}\.xlsx"/);
  const [sheet] = inspectUniversalImportXlsx(new Uint8Array(await response.arrayBuffer()));
  const check = checkTemplateRows(sheet.rows.slice(sheet.suggestedHeaderRow));
  assert.ok(check.ok);
  const rows = mapTemplateRows(check.dataRows, { name: 'Broker' }, 'PLN').map((r) => [r.date, r.type, r.ticker, r.quantity, r.unitPrice, r.cashAmount, r.commission, r.comment]);
  assert.deepEqual(rows, [
    ['2026-01-15', 'DEPOSIT', 'Cash', '1', '1', '1000', '0', ''],
    ['2026-01-16', 'BUY', 'PKO', '10', '60', '', '5', 'first'],
  ]);

  assert.equal((await client.get(`/transactions/export?format=csv&accountId=${account.id}`, { headers })).status, 400);
  assert.equal((await client.get('/transactions/export?format=import-template&accountId=nope', { headers })).status, 404);
});

test('a PRIVATE workspace has no export', async () => {
  const headers = await workspace('PRIVATE');
  const reply = await client.get('/transactions/export?format=import-template&accountId=a', { headers });
  assert.equal(reply.status, 403);
  assert.equal(reply.body.error.code, 'PRIVATE_WORKSPACE_DATA_REFUSED');
});
