// Instrument events of a CLOUD workspace over its server-held document.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import type { Client, Harness } from '../testing/harness.ts';
import { cloudRoad, refusal, startRoads, type Road } from '../testing/roads.ts';

type Rec = Record<string, any>;

let h: Harness;
let owner: Client;
let road: Road;

const T0 = '2026-05-01T10:00:00.000Z';
const buy = (id: string, ticker: string, quantity: string, price: string, day: string, exchangeCode = 'WSE') => ({
  id,
  accountId: 'acc',
  type: 'BUY',
  occurredAt: `${day}T10:00:00.000Z`,
  currency: 'PLN',
  cashAmount: String(-Number(quantity) * Number(price)),
  fxRateToBase: '1',
  tradeFxRate: '1',
  quantity,
  unitPrice: price,
  commission: '0',
  comment: null,
  ticker,
  exchangeCode,
  instrumentCurrency: 'PLN',
  instrumentName: ticker,
  assetClass: 'Stocks',
  createdAt: `${day}T10:00:00.000Z`,
});

before(async () => {
  ({ h, owner } = await startRoads('events-owner@example.com'));
  const cloudId = (await owner.post('/workspaces', { name: 'Events', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id;
  road = cloudRoad(h, owner, cloudId);
  await road.call('GET', '/accounts');
  await road.seed({
    portfolios: [{ id: 'pf', name: 'Main', createdAt: T0 }],
    accounts: [
      {
        id: 'acc', name: 'Broker', ownerName: null, ownerPersonId: null, liquidity: 'HIGH', includeInFire: true, portfolioId: 'pf', supportedCurrencies: ['PLN'],
        kind: 'INVESTMENT', investmentAccountType: 'STANDARD', fractionalSharesEnabled: false, currencyConversionEnabled: false, createdAt: T0,
      },
    ],
    transactions: [
      { ...buy('dep', 'X', '0', '0', '2026-04-30'), type: 'DEPOSIT', cashAmount: '10000', quantity: null, unitPrice: null, ticker: null, exchangeCode: null, instrumentCurrency: null, instrumentName: null, assetClass: 'Other' },
      buy('b1', 'CDR', '10', '100', '2026-05-04'),
      buy('b2', 'PKO', '50', '40', '2026-05-05'),
      buy('b3', 'CAT1', '5', '1000', '2026-05-06', 'CATALYST'),
    ],
  });
});
after(() => h.stop());

describe('instrument events on the stand-in', () => {
  test('detects the data set’s split and dividend, previews and posts the split, and asks to complete the dividend', async () => {
    assert.deepEqual(await road.call('POST', '/corporate-actions/sync'), { checked: 3, detected: 2, failed: 0 });
    // A second check finds nothing new.
    assert.deepEqual(await road.call('POST', '/corporate-actions/sync'), { checked: 3, detected: 0, failed: 0 });
    const events: Rec[] = await road.call('GET', '/corporate-actions');
    const split = events.find((e) => e.type === 'SPLIT')!;
    const dividend = events.find((e) => e.type === 'DIVIDEND')!;
    assert.deepEqual([split.status, split.source, split.auditEntries.map((a: Rec) => a.operation)], ['DETECTED', 'PROVIDER', ['DETECTED']]);

    const preview = await road.call('POST', `/corporate-actions/${split.id}/preview`);
    assert.deepEqual(
      preview.positions.map((p: Rec) => [p.account, p.quantityBefore, p.quantityAfter, p.sourceCostBasisBeforeBase, p.sourceCostBasisAfterBase]),
      [['Broker', '10', '20', '1000.00', '1000.00']],
    );
    const applied = await road.call('POST', `/corporate-actions/${split.id}/apply`);
    assert.equal(applied.status, 'APPLIED');
    // The provider's step has no person; the user's steps name the user.
    assert.deepEqual(applied.auditEntries.map((a: Rec) => [a.operation, a.actor?.displayName ?? null]), [['DETECTED', null], ['PREVIEWED', 'Test User'], ['APPLIED', 'Test User']]);
    const papers = await road.call('GET', '/papers');
    const cdr = papers.rows.find((r: Rec) => r.ticker === 'CDR');
    assert.equal(Number(cdr.quantity), 20);
    const legs = (await road.call('GET', '/transactions')).filter((t: Rec) => t.corporateActionLeg);
    assert.deepEqual(legs.map((t: Rec) => [t.type, t.corporateActionLeg, String(t.quantity)]).sort(), [
      ['ADJUSTMENT', 'POSITION_CLOSE', '10'],
      ['ADJUSTMENT', 'POSITION_OPEN', '20'],
    ]);
    assert.deepEqual(await refusal(road, 'POST', `/corporate-actions/${split.id}/apply`), { message: 'The event was already posted or ignored.', code: null });

    // The dividend has no withholding tax yet: it cannot be posted until completed.
    assert.equal((await refusal(road, 'POST', `/corporate-actions/${dividend.id}/apply`) as Rec).message, 'Complete the payment date and the withholding tax before posting.');
    await road.call('PATCH', `/corporate-actions/${dividend.id}`, {
      type: 'DIVIDEND', sourceInstrumentId: dividend.sourceInstrumentId, effectiveDate: '2026-08-20', paymentDate: '2026-09-03', grossAmountPerUnit: '2', withholdingTaxRate: '19',
    });
    const dividendPreview = await road.call('POST', `/corporate-actions/${dividend.id}/preview`);
    assert.deepEqual(dividendPreview.positions.map((p: Rec) => [p.grossCash, p.withholdingTax, p.netCash]), [['100.00', '19.00', '81.00']]);
    await road.call('POST', `/corporate-actions/${dividend.id}/apply`);
    const paid = (await road.call('GET', '/transactions')).find((t: Rec) => t.type === 'DIVIDEND');
    assert.deepEqual([paid.cashAmount, String(paid.occurredAt).slice(0, 10)], ['81.00', '2026-09-03']);

    // A correction needs its reason.
    assert.equal((await refusal(road, 'POST', `/corporate-actions/${split.id}/correct`, { ...split, reason: 'no' }) as Rec).message, 'Enter a reason of at least 3 characters.');
  });

  test('keeps zero-coupon bond terms at no coupon, and prepares nothing for a listing that is no retail bond', async () => {
    const options = await road.call('GET', '/corporate-actions/options');
    const bond = options.instruments.find((i: Rec) => i.ticker === 'CAT1');
    assert.deepEqual([bond.category, bond.bondDataQuality], ['LISTED_BOND', 'INCOMPLETE']);
    const saved = await road.call('PATCH', `/instruments/${encodeURIComponent(bond.id)}/fixed-income`, {
      issuerType: 'CORPORATE', interestType: 'ZERO_COUPON', issueDate: '2026-01-01', maturityDate: '2029-01-01', nominalValue: '1000',
      couponRate: '0.07', couponFrequencyMonths: 6, recordDateOffsetDays: 5,
      terms: [{ effectiveFrom: '2026-01-01', annualCouponRate: '0.07', couponFrequencyMonths: 6, recordDateOffsetDays: 5 }],
    });
    assert.deepEqual(saved.bondTerms, [{ effectiveFrom: '2026-01-01', annualCouponRate: '0', couponFrequencyMonths: 12, recordDateOffsetDays: 0 }]);
    const after = (await road.call('GET', '/corporate-actions/options')).instruments.find((i: Rec) => i.ticker === 'CAT1');
    assert.equal(after.bondDataQuality, 'COMPLETE');
    assert.equal(
      (await refusal(road, 'POST', '/corporate-actions/retail-bond-redemption/prepare', { instrumentId: bond.id, accountId: 'acc', requestDate: '2026-11-02' }) as Rec).message,
      'Select a retail Treasury bond series.',
    );
  });
});
