// Transactions and transfers on both roads: the local service as the page runs
// it for a PRIVATE workspace, and the stand-in's HTTP API for a CLOUD
// workspace. Same requests, same JSON, and transfer preview keys equal to the
// ones the transfer module computes from the same ledger.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { previewCashTransfer, previewPositionTransfer } from '../../../web/src/transfers/index.ts';
import type { Client, Harness } from '../testing/harness.ts';
import { cloudRoad, pageRoad, refusal, startRoads, type Road } from '../testing/roads.ts';

type Rec = Record<string, any>;

const T0 = '2026-10-01T09:00:00.000Z';
const account = (id: string, extra: Rec = {}) => ({
  id,
  name: `Broker ${id}`,
  ownerName: null,
  ownerPersonId: 'pe1',
  liquidity: 'HIGH',
  managementFeeAnnualPercent: null,
  managementFeeIncludedInReturn: false,
  includeInFire: true,
  portfolioId: 'pf1',
  fractionalSharesEnabled: true,
  currencyConversionEnabled: false,
  supportedCurrencies: ['PLN', 'USD'],
  kind: 'INVESTMENT',
  investmentAccountType: 'STANDARD',
  balanceType: null,
  balanceEffect: null,
  linkedAccountId: null,
  createdAt: T0,
  ...extra,
});
const FIXTURE: Rec = {
  portfolios: [{ id: 'pf1', name: 'Main', createdAt: T0 }],
  people: [{ id: 'pe1', name: 'Ala', birthMonth: '1985-04', hasEarlyRetirementRights: false, createdAt: T0, updatedAt: T0 }],
  accounts: [account('acc-a'), account('acc-b')],
};
const CASH_ID = '11111111-2222-4333-8444-555555555555';
const POSITION_ID = '66666666-7777-4888-9999-000000000000';
const trade = (type: string, day: string, extra: Rec) => ({
  accountId: 'acc-a',
  type,
  occurredAt: `${day}T12:00:00.000Z`,
  currency: 'PLN',
  fxRateToBase: '1',
  tradeFxRate: '1',
  exchangeCode: 'WSE',
  ticker: 'PKO',
  instrumentCurrency: 'PLN',
  commission: '1',
  comment: '',
  ...extra,
});
const cashBody = { id: CASH_ID, occurredAt: '2026-11-20T10:00:00.000Z', sourceAccountId: 'acc-a', targetAccountId: 'acc-b', currency: 'PLN', amount: '250.5', fee: '2', fxRateToBase: '1' };
const positionBody = {
  id: POSITION_ID,
  sourceAccountId: 'acc-a',
  targetAccountId: 'acc-b',
  instrumentId: 'WSE:PKO:PLN',
  occurredAt: '2026-11-21T10:00:00.000Z',
  quantity: '4',
  valuationBase: '180',
  method: 'FIFO',
};

let counter = 0;
const uuid = () => `00000000-0000-4000-8000-${String(++counter).padStart(12, '0')}`;

let h: Harness;
let owner: Client;
let cloudId: string;

before(async () => {
  ({ h, owner, cloudId } = await startRoads('transactions-roads@example.com'));
  Object.defineProperty(globalThis.crypto, 'randomUUID', { value: uuid, configurable: true, writable: true });
});
after(async () => {
  delete (globalThis.crypto as unknown as Rec).randomUUID;
  await h.stop();
});

/** Generated ids numbered by first appearance (the stand-in draws ids of its own between the requests). */
function sameIds(text: string): string {
  const seen = new Map<string, string>();
  return text.replace(/00000000-0000-4000-8000-\d{12}/g, (id) => {
    if (!seen.has(id)) seen.set(id, `id-${seen.size + 1}`);
    return seen.get(id) as string;
  });
}

async function drive(road: Road): Promise<Rec> {
  await road.call('GET', '/transactions');
  await road.seed(FIXTURE);
  await road.call('POST', '/transactions', { accountId: 'acc-a', type: 'DEPOSIT', occurredAt: '2026-10-02T08:00:00.000Z', currency: 'PLN', amount: '5000' });
  const buy = await road.call('POST', '/transactions', trade('BUY', '2026-10-05', { quantity: '10', unitPrice: '40', instrumentName: 'PKO BP' }));
  const imported = await road.call('POST', '/transactions/import', {
    transactions: [
      trade('SELL', '2026-11-03', { quantity: '3', unitPrice: '45' }),
      trade('BUY', '2026-10-20', { quantity: '5', unitPrice: '42' }),
      trade('BUY', '2026-10-21', { exchangeCode: 'NASDAQ', ticker: 'AAPL', instrumentCurrency: 'USD', currency: 'PLN', quantity: '1', unitPrice: '200', tradeFxRate: '3.9' }),
    ],
  });
  const purchaseSold = await refusal(road, 'DELETE', `/transactions/${buy.id}`);
  const cashPreview = await road.call('POST', '/position-transfers/cash/preview', cashBody);
  await road.call('POST', '/position-transfers/cash', { ...cashBody, expectedPreview: cashPreview.key });
  const positionPreview = await road.call('POST', '/position-transfers/preview', positionBody);
  await road.call('POST', '/position-transfers', { ...positionBody, expectedPreview: positionPreview.key });
  return {
    buy,
    imported,
    cashKey: cashPreview.key,
    positionKey: positionPreview.key,
    refusals: [
      await refusal(road, 'POST', '/transactions/import', { transactions: [trade('BUY', '2026-11-01', { ticker: 'NOPE', quantity: '1', unitPrice: '1' })] }),
      purchaseSold,
      await refusal(road, 'DELETE', `/transactions/${buy.id}`),
      await refusal(road, 'POST', '/position-transfers/cash', { ...cashBody, amount: '1', expectedPreview: cashPreview.key }),
    ],
    transactions: await road.call('GET', '/transactions'),
    transfers: await road.call('GET', '/position-transfers'),
    saleLots: await road.call('GET', '/transactions/sale-lots?accountId=acc-a&exchange=WSE&ticker=PKO&occurredAt=2026-11-30'),
  };
}

describe('transactions on the page road and the CLOUD road', () => {
  test('the same requests give the same JSON, and transfer preview keys equal the transfer module\'s', async () => {
    // Each road numbers its generated ids from the start.
    counter = 0;
    const page = await drive(await pageRoad(h));
    counter = 0;
    const cloud = await drive(cloudRoad(h, owner, cloudId));
    assert.equal(sameIds(JSON.stringify(cloud)), sameIds(JSON.stringify(page)));

    assert.equal(page.buy.cashAmount, '-401');
    assert.deepEqual(page.imported.map((t: Rec) => [t.type, t.ticker, t.cashAmount]), [
      ['SELL', 'PKO', '134'],
      ['BUY', 'PKO', '-211'],
      ['BUY', 'AAPL', '-783.9'],
    ]);
    assert.deepEqual(page.imported[0].saleAllocations, [{ purchaseTransactionId: page.buy.id, quantity: '3' }]);
    assert.deepEqual(page.refusals, [
      { message: 'INSTRUMENT_IDENTITY_UNCONFIRMED: NO_METADATA', code: 'INSTRUMENT_IDENTITY_UNCONFIRMED' },
      { message: 'This purchase cannot be deleted because a sale takes units from it. Delete or change that sale first.', code: 'TRANSACTION_PURCHASE_SOLD' },
      { message: 'TRANSFER_TRANSACTION_LOCKED', code: null },
      { message: 'TRANSFER_ID_REUSED', code: 'TRANSFER_ID_REUSED' },
    ]);
    assert.deepEqual(page.saleLots.map((l: Rec) => [l.purchaseTransactionId === page.buy.id, l.availableQuantity]), [
      [true, '3'],
      [false, '5'],
    ]);
    assert.deepEqual(page.transfers.map((t: Rec) => [t.id, t.quantity, t.valueBase]), [
      [POSITION_ID, '4', '180'],
      [CASH_ID, null, '250.5'],
    ]);

    // The transfer module, given the ledger as it stood before each transfer, previews the same keys.
    const accounts = FIXTURE.accounts.map((a: Rec) => ({ id: a.id, kind: a.kind, investmentAccountType: a.investmentAccountType, ownerPersonId: a.ownerPersonId, supportedCurrencies: a.supportedCurrencies }));
    const ledger = page.transactions.map((t: Rec) => ({
      ...t,
      instrumentId: t.instrument ? `${t.instrument.exchangeCode}:${t.instrument.ticker}:${t.instrument.currency}` : null,
    }));
    const withoutGroup = (groupId: string) => ledger.filter((t: Rec) => t.positionTransfer?.groupId !== groupId);
    const positionLedger = withoutGroup(POSITION_ID);
    const cashLedger = positionLedger.filter((t: Rec) => t.positionTransfer?.groupId !== CASH_ID);
    const now = h.clock.now();
    assert.equal(previewCashTransfer(cashBody, { accounts, transactions: cashLedger, baseCurrency: 'PLN', now }).key, page.cashKey);
    const instrument = { id: 'WSE:PKO:PLN', category: 'STANDARD', currency: 'PLN' };
    assert.equal(previewPositionTransfer(positionBody, { accounts, transactions: positionLedger, instrument, nbpRates: [], baseCurrency: 'PLN', now }).key, page.positionKey);
  });
});
