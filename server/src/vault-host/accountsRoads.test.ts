// One fixture, two roads: the local service as the page runs it for a PRIVATE
// workspace, and the stand-in's HTTP API for a CLOUD workspace, which runs the
// same service over a server-held document. Both must answer alike.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import type { Client, Harness } from '../testing/harness.ts';
import { cloudRoad, pageRoad, refusal, startRoads, type Road } from '../testing/roads.ts';

type Rec = Record<string, any>;

const T0 = '2026-11-02T09:00:00.000Z';
const account = (id: string, name: string, extra: Rec) => ({
  id,
  name,
  ownerName: null,
  ownerPersonId: null,
  liquidity: 'HIGH',
  managementFeeAnnualPercent: null,
  managementFeeIncludedInReturn: false,
  includeInFire: true,
  portfolioId: 'pf1',
  fractionalSharesEnabled: false,
  currencyConversionEnabled: false,
  supportedCurrencies: ['PLN'],
  kind: 'INVESTMENT',
  investmentAccountType: 'STANDARD',
  balanceType: null,
  balanceEffect: null,
  linkedAccountId: null,
  createdAt: T0,
  ...extra,
});
const transaction = (id: string, accountId: string, type: string, day: string, currency: string, cashAmount: string, extra: Rec = {}) => ({
  id,
  accountId,
  type,
  occurredAt: `${day}T10:00:00.000Z`,
  currency,
  cashAmount,
  fxRateToBase: '1',
  tradeFxRate: '1',
  quantity: null,
  unitPrice: null,
  commission: null,
  comment: null,
  ticker: null,
  exchangeCode: null,
  instrumentCurrency: null,
  instrumentName: null,
  assetClass: 'Other',
  createdAt: `${day}T10:00:00.000Z`,
  ...extra,
});
const transfer = (direction: string) => ({
  schemaVersion: 1,
  direction,
  groupId: 'g1',
  sourceAccountId: 'acc-broker',
  targetAccountId: 'acc-ike',
  originalPurchaseId: 't-buy',
  requestKey: 'rk1',
  acquiredAt: '2026-10-05T10:00:00.000Z',
  nbpDate: '2026-10-09',
  nbpRate: '1',
  costCurrency: '100',
  costBase: '100',
  costPln: '100',
  flowBase: '0',
});

const FIXTURE: Rec = {
  portfolios: [{ id: 'pf1', name: 'Main', createdAt: T0 }],
  people: [{ id: 'pe1', name: 'Ala', birthMonth: '1985-04', hasEarlyRetirementRights: false, createdAt: T0, updatedAt: T0 }],
  accounts: [
    account('acc-broker', 'Broker', { ownerName: 'Ala', ownerPersonId: 'pe1', supportedCurrencies: ['PLN', 'USD'] }),
    account('acc-ike', 'IKE', { investmentAccountType: 'IKE' }),
    account('acc-bank', 'Bank', { kind: 'BALANCE', investmentAccountType: null, balanceType: 'BANK_ACCOUNT', balanceEffect: 'ASSET', supportedCurrencies: ['PLN', 'EUR'] }),
  ],
  balancePositions: [
    {
      id: 'pos-cur', accountId: 'acc-bank', name: 'Current', ownerName: null, liquidity: 'HIGH', includeInFire: true, type: 'BANK_ACCOUNT',
      effect: 'ASSET', linkedPositionId: null, creditLimit: null, loanProfile: null, createdAt: T0, updatedAt: T0,
    },
  ],
  balanceSnapshots: [],
  transactions: [
    transaction('t-dep', 'acc-broker', 'DEPOSIT', '2026-10-01', 'PLN', '1000.1'),
    transaction('t-usd', 'acc-broker', 'DEPOSIT', '2026-10-02', 'USD', '50'),
    transaction('t-buy', 'acc-broker', 'BUY', '2026-10-05', 'PLN', '-333.335', {
      quantity: '10', unitPrice: '33.3335', commission: '0', ticker: 'ABC', exchangeCode: 'XWAR', instrumentCurrency: 'PLN', instrumentName: 'ABC',
    }),
    transaction('t-out', 'acc-broker', 'ADJUSTMENT', '2026-10-10', 'PLN', '0', { positionTransfer: transfer('OUT') }),
    transaction('t-in', 'acc-ike', 'ADJUSTMENT', '2026-10-10', 'PLN', '0', { positionTransfer: transfer('IN') }),
  ],
};

// Identifiers are random on each road; they are compared by where they first appear.
const UUID = /[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}/g;

function numberIdentifiers(value: unknown): string {
  const seen = new Map<string, string>();
  return JSON.stringify(value).replace(UUID, (id) => {
    if (!seen.has(id)) seen.set(id, `id-${seen.size + 1}`);
    return seen.get(id)!;
  });
}

let h: Harness;
let owner: Client;
let cloudId: string;

before(async () => {
  ({ h, owner, cloudId } = await startRoads('roads-owner@example.com'));
});
after(() => h.stop());

/** The same requests on one road; answers what the reads and the refusals said. */
async function drive(road: Road): Promise<Rec> {
  // The first request makes the document; the fixture is laid over it.
  await road.call('GET', '/accounts');
  await road.seed(FIXTURE);
  const people = `/workspaces/${road.workspaceId}/people`;
  const portfolio = await road.call('POST', '/portfolios', { name: 'Pension' });
  const person = await road.call('POST', people, { name: 'Olek', birthMonth: '1988-09' });
  await road.call('PATCH', '/accounts/acc-ike', { name: 'IKE Olek', ownerPersonId: person.id, portfolioId: portfolio.id, liquidity: 'LOW' });
  await road.call('POST', '/accounts/acc-bank/balance-positions', { name: 'Card', effect: 'LIABILITY', linkedPositionId: 'pos-cur', creditLimit: '5000' });
  const [card] = (await road.call('GET', '/accounts/acc-bank/balance-positions')).filter((p: Rec) => p.name === 'Card');
  await road.call('POST', '/accounts/acc-bank/balance-snapshots', { positionId: 'pos-cur', effectiveDate: '2026-11-20', currency: 'PLN', amount: '1200.5' });
  await road.call('POST', '/accounts/acc-bank/balance-snapshots', { positionId: card.id, effectiveDate: '2026-11-25', currency: 'PLN', amount: '300.25' });
  await road.call('POST', '/accounts/acc-bank/balance-snapshots', { positionId: 'pos-cur', effectiveDate: '2026-11-20', currency: 'EUR', amount: '100' });
  await road.call('POST', '/asset-classes', { name: 'Bonds' });
  const cash = { accountId: 'acc-ike', currency: 'PLN', fxRateToBase: '1' };
  await road.call('POST', '/transactions', { ...cash, type: 'DEPOSIT', occurredAt: '2026-11-03T10:00:00.000Z', amount: '200' });
  await road.call('POST', '/transactions', {
    ...cash,
    type: 'BUY',
    occurredAt: '2026-11-04T10:00:00.000Z',
    exchangeCode: 'WSE',
    ticker: 'PKO',
    instrumentCurrency: 'PLN',
    quantity: '4',
    unitPrice: '40.125',
    commission: '1.5',
  });
  return {
    refusals: [
      await refusal(road, 'DELETE', '/accounts/acc-ike'),
      await refusal(road, 'POST', '/accounts', { name: 'X', portfolioId: 'nope' }),
      await refusal(road, 'POST', '/accounts/acc-bank/balance-snapshots', { effectiveDate: '2026-11-20', currency: 'PLN', amount: '1' }),
    ],
    accounts: await road.call('GET', '/accounts'),
    portfolios: await road.call('GET', '/portfolios'),
    people: await road.call('GET', people),
    snapshots: await road.call('GET', '/accounts/acc-bank/balance-snapshots'),
    settings: await road.call('GET', '/workspace-settings'),
    assetClasses: await road.call('GET', '/asset-classes'),
  };
}

describe('accounts on the page road and the CLOUD road', () => {
  test('the same fixture and requests give the same JSON', async () => {
    const page = await drive(await pageRoad(h));
    const cloud = await drive(cloudRoad(h, owner, cloudId));
    assert.equal(numberIdentifiers(cloud), numberIdentifiers(page));
    assert.match(JSON.stringify(page.portfolios), new RegExp(UUID.source));

    // And the answers are the expected ones, not merely equal.
    const broker = page.accounts.find((a: Rec) => a.id === 'acc-broker');
    assert.deepEqual(broker.balances, [
      { currency: 'PLN', amount: '666.77' },
      { currency: 'USD', amount: '50' },
    ]);
    const bank = page.accounts.find((a: Rec) => a.id === 'acc-bank');
    assert.deepEqual(bank.balances, [
      { currency: 'PLN', amount: '900.25', effectiveDate: '2026-11-25' },
      { currency: 'EUR', amount: '100', effectiveDate: '2026-11-20' },
    ]);
    // A deposit of 200 and a purchase of 4 × 40.125 with 1.5 commission leave 38.
    assert.deepEqual(page.accounts[2].balances, [{ currency: 'PLN', amount: '38' }]);
    // The EUR balance is converted with the public rate of its day.
    const fx = await owner.get('/market-reference/fx?baseCurrency=PLN&quoteCurrency=EUR&from=2026-11-20&to=2026-11-20');
    const points: Rec[] = Array.isArray(fx.body.data) ? fx.body.data : fx.body.data.points;
    const rate = Number(points.find((p) => (p.date ?? p.effectiveDate) === '2026-11-20')!.rate);
    const eur = page.snapshots.find((s: Rec) => s.currency === 'EUR');
    assert.equal(eur.amountBase, String(Math.round(100 * rate * 100) / 100));
    assert.ok(rate > 3 && rate < 6, `a plausible rate: ${rate}`);
    assert.deepEqual(page.accounts.map((a: Rec) => a.name), ['Bank', 'Broker', 'IKE Olek']);
    assert.equal(page.accounts[2].ownerPerson.name, 'Olek');
    assert.deepEqual(page.refusals, [
      { message: 'Delete the transfers between this account and other accounts before deleting it.', code: 'ACCOUNT_TRANSFERS_LINKED' },
      { message: 'Portfolio not found.', code: null },
      { message: 'Select a balance position.', code: null },
    ]);
    assert.deepEqual(page.portfolios.map((p: Rec) => [p.name, p._count.accounts]), [['Main', 2], ['Pension', 1]]);
  });
});
