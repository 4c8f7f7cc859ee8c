// Retail treasury bonds are valued from the save's answer on, on both roads:
// the write that buys, edits, removes or imports a bond trade also stores the
// series' daily prices, so papers, summaries and net worth read the bond's
// engine value before any valuation history has run.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { bondValuation, roundCents } from '../../../web/src/bonds/retailBonds.ts';
import { createTestVault } from '../../../web/src/vault/service/testing.ts';
import { Client, register, startHarnessAtOwnOrigin, type Harness } from '../testing/harness.ts';
import { cloudRoad, pageRoad, type Road } from '../testing/roads.ts';

type Rec = Record<string, any>;

const T0 = '2026-10-01T09:00:00.000Z';
const TODAY = Date.parse('2026-12-17T10:00:00.000Z');
const FIXTURE: Rec = {
  portfolios: [{ id: 'pf1', name: 'Main', createdAt: T0 }],
  people: [{ id: 'pe1', name: 'Ala', birthMonth: '1985-04', hasEarlyRetirementRights: false, createdAt: T0, updatedAt: T0 }],
  accounts: [
    {
      id: 'acc-a', name: 'Bonds', ownerName: null, ownerPersonId: 'pe1', liquidity: 'HIGH', managementFeeAnnualPercent: null,
      managementFeeIncludedInReturn: false, includeInFire: true, portfolioId: 'pf1', fractionalSharesEnabled: false,
      currencyConversionEnabled: false, supportedCurrencies: ['PLN'], kind: 'INVESTMENT', investmentAccountType: 'STANDARD',
      balanceType: null, balanceEffect: null, linkedAccountId: null, createdAt: T0,
    },
  ],
};
const deposit = { accountId: 'acc-a', type: 'DEPOSIT', occurredAt: '2025-01-02T08:00:00.000Z', currency: 'PLN', amount: '20000', fxRateToBase: '1' };
const bond = (type: string, day: string, quantity: string, extra: Rec = {}) => ({
  accountId: 'acc-a',
  type: 'BUY',
  occurredAt: `${day}T12:00:00.000Z`,
  retailBondType: type,
  quantity,
  currency: 'PLN',
  fxRateToBase: '1',
  ...extra,
});

let h: Harness;
let owner: Client;

before(async () => {
  h = await startHarnessAtOwnOrigin();
  h.clock.advance(TODAY - h.clock.now());
  owner = new Client(h.standIn.url);
  await register(owner, 'retail-bond-roads@example.com');
});
after(() => h.stop());

/** A new CLOUD workspace of the owner's. */
async function cloud(): Promise<Road> {
  const id = (await owner.post('/workspaces', { name: 'Household', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id;
  return cloudRoad(h, owner, id);
}

/** What every reader says of the bonds: papers' values, the summary now and at the end of day, net worth's assets. */
async function readers(road: Road): Promise<Rec> {
  const papers: Rec[] = (await road.call('GET', '/papers')).rows;
  const value = (ticker: string) => papers.find((row) => row.ticker === ticker)?.currentValueBase ?? null;
  const summary = await road.call('GET', '/dashboard/summary');
  const eod = await road.call('GET', '/dashboard/summary?eod=true');
  const netWorth = await road.call('GET', '/net-worth');
  return {
    COI: value('COI1130'),
    EDO: value('EDO0335'),
    summary: summary.netFinancialWorthBase,
    eod: eod.netFinancialWorthBase,
    eodDate: eod.asOfDate,
    netWorth: netWorth.totals.assetsBase,
  };
}

/** The engine's value of one bond of the series, on the catalogue's terms. */
async function engineValue(ticker: string, purchaseDate: string, asOfDate: string): Promise<number> {
  const terms = (await owner.get(`/market-reference/retail-bonds/${ticker}`, { token: null })).body.data;
  return Number(bondValuation({ ...terms, nominalValue: terms.issuePrice, purchaseDate, asOfDate }).currentValuePerBond);
}

async function fresh(road: Road): Promise<void> {
  await road.call('GET', '/transactions');
  await road.seed(FIXTURE);
  await road.call('POST', '/transactions', deposit);
}

describe('retail bonds on both roads', () => {
  for (const [name, open] of [
    ['page', () => pageRoad(h)],
    ['CLOUD', cloud],
  ] as const) {
    test(`${name}: a save, edit, delete and import of bond trades value the bond at once`, async () => {
      const road = await open();
      await fresh(road);
      const coi = await road.call('POST', '/transactions', bond('COI', '2026-11-05', '20'));
      await road.call('POST', '/transactions', bond('EDO', '2025-03-04', '100'));
      assert.equal(coi.ticker, 'COI1130');
      const saved = await readers(road);
      assert.deepEqual([saved.COI, saved.EDO].map(Number), [2007.8, 10929]);
      // 8,000 PLN of cash beside the bonds; the end of day values both bonds as well.
      assert.deepEqual([saved.summary, saved.netWorth].map(Number), [20936.8, 20936.8]);
      // The end of day is yesterday's: the bonds at their engine value of that day.
      const yesterday = (ticker: string, purchaseDate: string) => engineValue(ticker, purchaseDate, '2026-12-16');
      assert.equal(saved.eodDate, '2026-12-16');
      assert.equal(Number(saved.eod), roundCents(8000 + 20 * (await yesterday('COI1130', '2026-11-05')) + 100 * (await yesterday('EDO0335', '2025-03-04'))));

      // Edit: the COI bought later holds less interest; delete: the COI goes; import: bought today, worth its nominal.
      await road.call('PATCH', `/transactions/${coi.id}`, bond('COI', '2026-11-20', '20'));
      const edited = await readers(road);
      await road.call('DELETE', `/transactions/${coi.id}`);
      const deleted = await readers(road);
      await road.call('POST', '/transactions/import', { transactions: [bond('ROR', '2026-12-17', '10')] });
      const papers: Rec[] = (await road.call('GET', '/papers')).rows;
      const ror = papers.find((row) => String(row.ticker).startsWith('ROR'));
      assert.equal(Number(edited.COI), roundCents(20 * (await engineValue('COI1130', '2026-11-20', '2026-12-17'))));
      assert.ok(Number(edited.COI) < 2007.8);
      assert.equal(deleted.COI, null);
      assert.equal(Number(deleted.EDO), 10929);
      assert.equal(Number(ror?.currentValueBase), 1000);
    });
  }

  test('the page road and the CLOUD road agree on every reader', async () => {
    const answers: Rec[] = [];
    for (const road of [await pageRoad(h), await cloud()]) {
      await fresh(road);
      await road.call('POST', '/transactions', bond('COI', '2026-11-05', '20'));
      await road.call('POST', '/transactions', bond('EDO', '2025-03-04', '100'));
      answers.push(await readers(road));
    }
    assert.deepEqual(answers[1], answers[0]);
    assert.ok(Number(answers[0].summary) > 0);
  });

  test('a bond row carries its dates, rate, payout and interest from the engine over its open lots', async () => {
    const rows: Rec[][] = [];
    for (const road of [await pageRoad(h), await cloud()]) {
      await fresh(road);
      await road.call('POST', '/transactions', bond('COI', '2026-11-05', '20'));
      await road.call('POST', '/transactions', bond('EDO', '2025-03-04', '60'));
      await road.call('POST', '/transactions', bond('EDO', '2025-03-04', '40'));
      rows.push((await road.call('GET', '/papers')).rows.filter((row: Rec) => row.exchangeCode === 'PL_RETAIL'));
    }
    assert.deepEqual(rows[1], rows[0]);
    const members = (row: Rec) => [
      row.ticker, row.firstPurchaseDate, row.firstMaturityDate, row.nominalValue, row.retailBondPayout, row.retailBondCurrentRate,
      row.retailBondAccruedInterestBase, row.retailBondPaidInterestBase, row.retailBondMatured, row.retailBondValuationComplete, row.retailBondMargin,
      row.currentValueBase, Number(row.profitLossBase).toFixed(2),
    ];
    assert.deepEqual(rows[0].map(members).sort(), [
      ['COI1130', '2026-11-05', '2030-11-05', '100.00', 'ANNUAL', '0.0339', '7.8', '0', false, true, null, '2007.8', '7.80'],
      ['EDO0335', '2025-03-04', '2035-03-04', '100.00', 'AT_MATURITY', '0.0605', '498', '0', false, true, null, '10929', '929.00'],
    ]);
  });

  test('with the bond catalogue down a sale of a held series is still saved', async () => {
    let catalogueDown = false;
    const vault = await createTestVault({
      workspace: { id: 'w-down', name: 'Household', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' },
      now: h.clock.now(),
      publicRequest: async (path, init) => {
        if (catalogueDown && path.includes('/retail-bonds/')) return { status: 503, body: { error: { code: 'UNAVAILABLE', message: 'down' } } };
        const response = await fetch(`${h.standIn.url}/api/v1${path}`, init);
        const text = await response.text();
        return { status: response.status, body: text ? JSON.parse(text) : undefined };
      },
    });
    await vault.call('GET', '/transactions');
    const document = await vault.read();
    Object.assign(document, structuredClone(FIXTURE));
    await vault.store.writeVault(document, false);
    await vault.call('POST', '/transactions', deposit);
    await vault.call('POST', '/transactions', bond('EDO', '2025-03-04', '100'));
    catalogueDown = true;
    const sale = await vault.call('POST', '/transactions', {
      accountId: 'acc-a', type: 'SELL', occurredAt: '2026-12-10T12:00:00.000Z', exchangeCode: 'PL_RETAIL', ticker: 'EDO0335',
      instrumentCurrency: 'PLN', currency: 'PLN', fxRateToBase: '1', tradeFxRate: '1', quantity: '10', unitPrice: '109', commission: '0',
    });
    const stored: Rec[] = await vault.call('GET', '/transactions');
    assert.ok(stored.some((t) => t.id === sale.id && t.type === 'SELL'));
  });
});
