import { describe, expect, it } from 'vitest';
import { describeInTimeZones } from '../money/testTimeZones.ts';
import { availableLots } from './ledger.ts';
import { buildPositionTransfer, positionTransferRequestKey, previewPositionTransfer, type PositionTransferRequest } from './position.ts';
import { ACCOUNTS, INSTRUMENT, NOW, TRANSFER_ID, codeOf, expectCode, idSequence, tx } from './testSupport.ts';
import type { TransferTransaction } from './types.ts';

// Source ledger in USD (base currency PLN):
//   P1 BUY 10 @ 100 + commission 5 on Monday 2024-03-04, base cost 4020 (from its base cash amount)
//   P2 BUY 5 @ 110 + commission 2 on Wednesday 2024-03-06, base cost 2235.6 (explicit cost basis)
const P1 = tx({
  id: 'P1', accountId: 'src', instrumentId: INSTRUMENT.id, type: 'BUY', occurredAt: '2024-03-04T14:00:00Z', currency: 'USD',
  quantity: '10', unitPrice: '100', commission: '5', cashAmount: '-1005', cashAmountBase: '-4020', fxRateToBase: '4', quotedUnitPrice: '100',
});
const P2 = tx({
  id: 'P2', accountId: 'src', instrumentId: INSTRUMENT.id, type: 'BUY', occurredAt: '2024-03-06T10:00:00Z', currency: 'USD',
  quantity: '5', unitPrice: '110', commission: '2', cashAmount: '-552', costBasisBase: '2235.6', fxRateToBase: '4.05',
});
const CASH: TransferTransaction[] = [
  tx({ id: 'D-USD', accountId: 'src', type: 'DEPOSIT', occurredAt: '2024-03-01T09:00:00Z', currency: 'USD', cashAmount: '2000' }),
  tx({ id: 'D-PLN', accountId: 'src', type: 'DEPOSIT', occurredAt: '2024-03-01T09:00:00Z', currency: 'PLN', cashAmount: '100' }),
];
// NBP rates of USD: Friday, Monday (the day of P1, never used for it), Tuesday, Wednesday.
const NBP = [
  { currency: 'USD', date: '2024-03-01', rate: '3.99' },
  { currency: 'USD', date: '2024-03-04', rate: '4.01' },
  { currency: 'USD', date: '2024-03-05', rate: '3.98' },
  { currency: 'USD', date: '2024-03-06', rate: '3.97' },
];

function context(transactions: TransferTransaction[] = [...CASH, P1, P2], overrides: object = {}) {
  return { accounts: ACCOUNTS, transactions, instrument: INSTRUMENT, nbpRates: NBP, baseCurrency: 'PLN', now: NOW, ...overrides };
}

function request(overrides: Partial<PositionTransferRequest> = {}): PositionTransferRequest {
  return {
    id: TRANSFER_ID, sourceAccountId: 'src', targetAccountId: 'dst', instrumentId: INSTRUMENT.id,
    occurredAt: '2024-03-10T12:00:00Z', quantity: '12', valuationBase: '5000', method: 'FIFO', ...overrides,
  };
}

// FIFO 12 units = all of P1 (10) and 2 of P2's 5:
//   lot 1: cost 10 × 100 + 5 = 1005 USD; base 4020; PLN 1005 × 3.99 (Friday 03-01, the newest before Monday) = 4009.95;
//          commission 5 × 10/10 = 5; historical FX 4020 / 1005 = 4
//   lot 2: cost (5 × 110 + 2) × 2/5 = 220.8 USD; base 2235.6 × 2/5 = 894.24; PLN 220.8 × 3.98 (Tuesday 03-05) = 878.784;
//          commission 2 × 2/5 = 0.8; historical FX 894.24 / 220.8 = 4.05
//   sums: base 4020 + 894.24 = 4914.24; currency 1005 + 220.8 = 1225.8; PLN 4009.95 + 878.784 = 4888.734
const EXPECTED_KEY =
  '{"id":"5b0b4c1e-8f1a-4f0e-9d55-0a8b1c2d3e4f","sourceAccountId":"src","targetAccountId":"dst","instrumentId":"NASDAQ:AAPL:USD",' +
  '"occurredAt":"2024-03-10T12:00:00.000Z","quantity":"12","valuationBase":"5000","currency":"USD","lots":[' +
  '{"purchaseTransactionId":"P1","quantity":"10","acquiredAt":"2024-03-04T14:00:00.000Z","costCurrency":"1005","costBase":"4020",' +
  '"costPln":"4009.95","nbpRate":"3.99","nbpDate":"2024-03-01","unitPrice":"100","commission":"5","accruedInterest":"0","historicalFx":"4"},' +
  '{"purchaseTransactionId":"P2","quantity":"2","acquiredAt":"2024-03-06T10:00:00.000Z","costCurrency":"220.8","costBase":"894.24",' +
  '"costPln":"878.784","nbpRate":"3.98","nbpDate":"2024-03-05","unitPrice":"110","commission":"0.8","accruedInterest":"0","historicalFx":"4.05"}],' +
  '"costBase":"4914.24","costCurrency":"1225.8","costPln":"4888.734","fee":"0","feeCurrency":"PLN","feeFxRateToBase":"1","feeBase":"0"}';

describe('position transfer preview', () => {
  it('takes FIFO lots with commissions at the NBP rate dated strictly before each acquisition, keyed in field order', () => {
    const preview = previewPositionTransfer(request(), context());
    expect(preview.key).toBe(EXPECTED_KEY);
    expect(preview).toEqual({ ...JSON.parse(EXPECTED_KEY), key: EXPECTED_KEY });
  });

  it('refuses a lot whose only NBP rate is from its own acquisition day', () => {
    const mondayOnly = NBP.filter((rate) => rate.date !== '2024-03-01');
    expectCode(() => previewPositionTransfer(request(), context(undefined, { nbpRates: mondayOnly })), 'TRANSFER_NBP_RATE_MISSING');
  });

  it('values a PLN instrument at rate 1 on the acquisition date without NBP data', () => {
    const pln = { id: 'WSE:PKN:PLN', category: 'STANDARD', currency: 'PLN' };
    const buy = tx({ id: 'B', accountId: 'src', instrumentId: pln.id, type: 'BUY', occurredAt: '2024-03-04T14:00:00Z', currency: 'PLN', quantity: '4', unitPrice: '60', commission: '1', cashAmountBase: '-241' });
    const preview = previewPositionTransfer(request({ instrumentId: pln.id, quantity: '2', valuationBase: '130' }), context([buy], { instrument: pln, nbpRates: [] }));
    // (4 × 60 + 1) × 2/4 = 120.5 PLN, at rate 1
    expect(preview.lots).toMatchObject([{ costCurrency: '120.5', costBase: '120.5', costPln: '120.5', nbpRate: '1', nbpDate: '2024-03-04' }]);
  });

  it('takes named lots in acquisition order under SPECIFIC_LOTS', () => {
    const allocations = [{ purchaseTransactionId: 'P2', quantity: '3' }, { purchaseTransactionId: 'P1', quantity: '2' }];
    const preview = previewPositionTransfer(request({ method: 'SPECIFIC_LOTS', quantity: '5', allocations }), context());
    // P1: 1005 × 2/10 = 201; P2: 552 × 3/5 = 331.2
    expect(preview.lots.map((lot) => [lot.purchaseTransactionId, lot.quantity, lot.costCurrency])).toEqual([['P1', '2', '201'], ['P2', '3', '331.2']]);
  });

  it.each([
    ['an IKE and a standard account of one person', { targetAccountId: 'ike' }, 'TRANSFER_REGIME_MISMATCH'],
    ['two OKI accounts', { sourceAccountId: 'oki-a', targetAccountId: 'oki-b' }, 'TRANSFER_REGIME_MISMATCH'],
    ['accounts of two people', { targetAccountId: 'std-p2' }, 'TRANSFER_REGIME_MISMATCH'],
    ['a source without an owner', { sourceAccountId: 'std-nobody' }, 'TRANSFER_REGIME_MISMATCH'],
    ['the same account twice', { targetAccountId: 'src' }, 'TRANSFER_ACCOUNTS_INVALID'],
    ['a bank account', { targetAccountId: 'bank' }, 'TRANSFER_ACCOUNTS_INVALID'],
    ['an unknown account', { targetAccountId: 'gone' }, 'TRANSFER_ACCOUNTS_INVALID'],
    ['an id that is not a UUID', { id: 'transfer-1' }, 'TRANSFER_REQUEST_INVALID'],
    ['allocations that are not a list', { allocations: 'P1' as never }, 'TRANSFER_LOTS_INVALID'],
    ['another instrument than the context', { instrumentId: 'NASDAQ:MSFT:USD' }, 'TRANSFER_INSTRUMENT_UNSUPPORTED'],
    ['a date that does not parse', { occurredAt: 'last Monday' }, 'TRANSFER_DATE_INVALID'],
    ['a zero quantity', { quantity: '0' }, 'TRANSFER_INVALID_NUMBER'],
    ['a quantity with a comma', { quantity: '1,5' }, 'TRANSFER_INVALID_NUMBER'],
    ['a zero valuation', { valuationBase: '0' }, 'TRANSFER_INVALID_NUMBER'],
    ['a negative fee', { fee: '-1' }, 'TRANSFER_INVALID_NUMBER'],
    ['an unknown method', { method: 'LIFO' }, 'TRANSFER_INVALID_NUMBER'],
    ['more units than the lots hold', { quantity: '16' }, 'TRANSFER_INSUFFICIENT_LOTS'],
    ['SPECIFIC_LOTS without allocations', { method: 'SPECIFIC_LOTS', allocations: [] }, 'TRANSFER_LOTS_INVALID'],
    ['a lot named twice', { method: 'SPECIFIC_LOTS', quantity: '2', allocations: [{ purchaseTransactionId: 'P1', quantity: '1' }, { purchaseTransactionId: 'P1', quantity: '1' }] }, 'TRANSFER_LOTS_INVALID'],
    ['a lot above its available units', { method: 'SPECIFIC_LOTS', quantity: '6', allocations: [{ purchaseTransactionId: 'P2', quantity: '6' }] }, 'TRANSFER_LOTS_INVALID'],
    ['lots that total less than the quantity', { method: 'SPECIFIC_LOTS', quantity: '5', allocations: [{ purchaseTransactionId: 'P2', quantity: '3' }] }, 'TRANSFER_INSUFFICIENT_LOTS'],
    ['lots that total more than the quantity', { method: 'SPECIFIC_LOTS', quantity: '2', allocations: [{ purchaseTransactionId: 'P2', quantity: '3' }] }, 'TRANSFER_LOTS_INVALID'],
  ])('refuses %s', (_case, overrides, code) => {
    expectCode(() => previewPositionTransfer(request(overrides), context()), code);
  });

  it('checks the accounts before the instrument and the instrument before the date', () => {
    expectCode(() => previewPositionTransfer(request({ targetAccountId: 'gone', occurredAt: 'bad' }), context(undefined, { instrument: null })), 'TRANSFER_ACCOUNTS_INVALID');
    expectCode(() => previewPositionTransfer(request({ occurredAt: 'bad' }), context(undefined, { instrument: null })), 'TRANSFER_INSTRUMENT_UNSUPPORTED');
  });

  it.each(['CRYPTO_SPOT', 'RETAIL_TREASURY_BOND'])('refuses instruments of category %s', (category) => {
    expectCode(() => previewPositionTransfer(request(), context(undefined, { instrument: { ...INSTRUMENT, category } })), 'TRANSFER_INSTRUMENT_UNSUPPORTED');
  });

  it('refuses a lot that was already sold', () => {
    const sale = tx({ id: 'S', accountId: 'src', instrumentId: INSTRUMENT.id, type: 'SELL', occurredAt: '2024-03-08T10:00:00Z', quantity: '10', saleAllocations: [{ purchaseTransactionId: 'P1', quantity: '10' }] });
    const allocations = [{ purchaseTransactionId: 'P1', quantity: '1' }];
    expectCode(() => previewPositionTransfer(request({ method: 'SPECIFIC_LOTS', quantity: '1', allocations }), context([...CASH, P1, P2, sale])), 'TRANSFER_LOTS_INVALID');
  });

  it('compares instants, not texts, when looking for later activity', () => {
    const at = '2024-03-10T12:00:00Z';
    // Half a second later, though its text sorts before the transfer's.
    const later = tx({ id: 'L', accountId: 'dst', instrumentId: INSTRUMENT.id, type: 'BUY', occurredAt: '2024-03-10T12:00:00.500Z', quantity: '1', unitPrice: '1' });
    expectCode(() => previewPositionTransfer(request({ occurredAt: at }), context([...CASH, P1, P2, later])), 'TRANSFER_LATER_ACTIVITY');
    // 11:30 UTC written with an offset: earlier, though its text sorts after the transfer's.
    const earlier = { ...later, occurredAt: '2024-03-10T13:30:00+02:00', createdAt: '2024-03-10T13:30:00+02:00' };
    expect(previewPositionTransfer(request({ occurredAt: at }), context([...CASH, P1, P2, earlier])).lots).toHaveLength(2);
  });

  it('refuses a transfer dated before a later sale in the target account', () => {
    const sale = tx({ id: 'S', accountId: 'dst', instrumentId: INSTRUMENT.id, type: 'SELL', occurredAt: '2024-03-12T10:00:00Z', quantity: '1' });
    expectCode(() => previewPositionTransfer(request(), context([...CASH, P1, P2, sale])), 'TRANSFER_LATER_ACTIVITY');
  });
});

describe('position transfer fee', () => {
  it('accepts a base-currency fee at rate 1.0 and records it as canonical 1', () => {
    const preview = previewPositionTransfer(request({ fee: '10', feeCurrency: 'PLN', feeFxRateToBase: '1.0' }), context());
    expect([preview.fee, preview.feeCurrency, preview.feeFxRateToBase, preview.feeBase]).toEqual(['10', 'PLN', '1', '10']);
  });

  it('converts a foreign fee to base currency', () => {
    // 2.5 USD × 4.1 = 10.25 PLN; the USD cash at the transfer is 2000 − 1005 − 552 = 443
    expect(previewPositionTransfer(request({ fee: '2.5', feeCurrency: 'USD', feeFxRateToBase: '4.1' }), context()).feeBase).toBe('10.25');
  });

  it.each([
    ['a base-currency fee at rate 1.01', { fee: '10', feeCurrency: 'PLN', feeFxRateToBase: '1.01' }, 'TRANSFER_FEE_INVALID'],
    ['a currency the source does not support', { fee: '10', feeCurrency: 'EUR', feeFxRateToBase: '4.3' }, 'TRANSFER_FEE_INVALID'],
    ['a zero rate', { fee: '10', feeCurrency: 'USD', feeFxRateToBase: '0' }, 'TRANSFER_FEE_INVALID'],
    ['more than the cash at the transfer (443 USD)', { fee: '443.01', feeCurrency: 'USD', feeFxRateToBase: '4' }, 'TRANSFER_INSUFFICIENT_CASH'],
    ['more than the cash in the fee currency (100 PLN)', { fee: '100.5', feeCurrency: 'PLN' }, 'TRANSFER_INSUFFICIENT_CASH'],
  ])('refuses %s', (_case, overrides, code) => {
    expectCode(() => previewPositionTransfer(request(overrides), context()), code);
  });

  it('refuses a fee that a later withdrawal would overdraw', () => {
    // 443 USD at the transfer; after the withdrawal of 100 on 03-12 only 343 are left, below a fee of 400.
    const withdrawal = tx({ id: 'W', accountId: 'src', type: 'WITHDRAWAL', occurredAt: '2024-03-12T10:00:00Z', currency: 'USD', cashAmount: '-100' });
    const fee = { fee: '400', feeCurrency: 'USD', feeFxRateToBase: '4' };
    expect(previewPositionTransfer(request(fee), context()).feeBase).toBe('1600');
    expectCode(() => previewPositionTransfer(request(fee), context([...CASH, P1, P2, withdrawal])), 'TRANSFER_INSUFFICIENT_CASH');
  });
});

describeInTimeZones('transfer date', () => {
  it.each([
    ['later today (UTC)', '2024-03-20T23:59:59Z', null],
    ['today in UTC though tomorrow in Warsaw', '2024-03-21T00:30:00+02:00', null],
    ['tomorrow (UTC)', '2024-03-21T00:10:00Z', 'TRANSFER_DATE_INVALID'],
  ])('%s', (_case, occurredAt, code) => {
    const run = () => previewPositionTransfer(request({ occurredAt, quantity: '1', valuationBase: '1' }), context(undefined, { now: '2024-03-20T23:30:00Z' }));
    if (code === null) expect(run().occurredAt).toBe(new Date(occurredAt).toISOString());
    else expectCode(run, code);
  });
});

describe('request key', () => {
  it('lists the request fields in order, with the instant normalised', () => {
    const key = positionTransferRequestKey(request({ occurredAt: '2024-03-10T14:00:00+02:00', quantity: '12.0', allocations: [{ purchaseTransactionId: 'P1', quantity: '1' }] }));
    expect(key).toBe('["src","dst","NASDAQ:AAPL:USD","2024-03-10T12:00:00.000Z","12","5000","FIFO",[],"0","","1"]');
  });

  it('sorts specific lots by purchase id and keeps the given fee fields', () => {
    const allocations = [{ purchaseTransactionId: 'P2', quantity: '3.50' }, { purchaseTransactionId: 'P1', quantity: '2' }];
    const key = positionTransferRequestKey(request({ method: 'SPECIFIC_LOTS', allocations, fee: '2.5', feeCurrency: 'USD', feeFxRateToBase: '4.10' }));
    expect(JSON.parse(key)).toEqual([
      'src', 'dst', 'NASDAQ:AAPL:USD', '2024-03-10T12:00:00.000Z', '12', '5000', 'SPECIFIC_LOTS',
      [{ purchaseTransactionId: 'P1', quantity: '2' }, { purchaseTransactionId: 'P2', quantity: '3.5' }], '2.5', 'USD', '4.1',
    ]);
  });
});

describe('position transfer records', () => {
  it('writes an OUT and an IN leg per lot with valuation shares that add up exactly', () => {
    const preview = previewPositionTransfer(request(), context());
    const { records } = buildPositionTransfer(request({ expectedPreview: preview.key }), context(), idSequence());
    // Shares of 5000 over 12 units: 5000 × 10/12 = 4166.6666666667 (10 decimals); the last lot takes 5000 − 4166.6666666667.
    expect(records.map((r) => [r.id, r.accountId, r.corporateActionLeg, r.quantity, r.positionTransfer.flowBase, r.createdAt])).toEqual([
      ['r1', 'src', 'POSITION_CLOSE', '10', '-4166.6666666667', '2024-03-20T12:00:00.000Z'],
      ['r2', 'dst', 'POSITION_OPEN', '10', '4166.6666666667', '2024-03-20T12:00:00.001Z'],
      ['r3', 'src', 'POSITION_CLOSE', '2', '-833.3333333333', '2024-03-20T12:00:00.002Z'],
      ['r4', 'dst', 'POSITION_OPEN', '2', '833.3333333333', '2024-03-20T12:00:00.003Z'],
    ]);
    expect(records[0]).toMatchObject({
      instrumentId: INSTRUMENT.id, type: 'ADJUSTMENT', occurredAt: '2024-03-10T12:00:00.000Z', currency: 'USD', cashAmount: '0', cashAmountBase: '0',
      fxRateToBase: '4', unitPrice: '100', commission: '5', accruedInterest: '0', quotedUnitPrice: '100', costBasisBase: '4020',
      saleAllocations: [{ purchaseTransactionId: 'P1', quantity: '10' }],
    });
    expect(records[3]).toMatchObject({ quotedUnitPrice: null, saleAllocations: [], fxRateToBase: '4.05', commission: '0.8', costBasisBase: '894.24' });
    expect(records[3].positionTransfer).toEqual({
      schemaVersion: 1, direction: 'IN', groupId: TRANSFER_ID, sourceAccountId: 'src', targetAccountId: 'dst', originalPurchaseId: 'P2',
      requestKey: '["src","dst","NASDAQ:AAPL:USD","2024-03-10T12:00:00.000Z","12","5000","FIFO",[],"0","","1"]',
      acquiredAt: '2024-03-06T10:00:00.000Z', nbpDate: '2024-03-05', nbpRate: '3.98', costCurrency: '220.8', costBase: '894.24', costPln: '878.784', flowBase: '833.3333333333',
    });
  });

  it('ends with a fee record that copies the first leg with zero costs', () => {
    const req = request({ fee: '10', feeCurrency: 'PLN' });
    const preview = previewPositionTransfer(req, context());
    const { records } = buildPositionTransfer({ ...req, expectedPreview: preview.key }, context(), idSequence());
    const fee = records[records.length - 1];
    expect(fee).toMatchObject({ id: 'r5', accountId: 'src', instrumentId: null, type: 'COST', currency: 'PLN', cashAmount: '-10', cashAmountBase: '-10', fxRateToBase: '1', quantity: null, createdAt: '2024-03-20T12:00:00.004Z' });
    expect(fee.positionTransfer).toEqual({ ...records[0].positionTransfer, direction: 'FEE', flowBase: '0', costBase: '0', costCurrency: '0', costPln: '0' });
  });

  it('requires the approved preview key and refuses one from before a ledger change', () => {
    const stale = previewPositionTransfer(request(), context()).key;
    expectCode(() => buildPositionTransfer(request(), context(), idSequence()), 'TRANSFER_PREVIEW_REQUIRED');
    // A sale of 3 on 03-08 leaves P1 with 7 units, so FIFO now takes 7 + 5 and the preview changes.
    const sale = tx({ id: 'S', accountId: 'src', instrumentId: INSTRUMENT.id, type: 'SELL', occurredAt: '2024-03-08T10:00:00Z', quantity: '3' });
    const changed = context([...CASH, P1, P2, sale]);
    expectCode(() => buildPositionTransfer(request({ expectedPreview: stale }), changed, idSequence()), 'TRANSFER_LEDGER_CHANGED');
    const fresh = previewPositionTransfer(request(), changed);
    expect(fresh.lots.map((lot) => lot.quantity)).toEqual(['7', '5']);
    expect(buildPositionTransfer(request({ expectedPreview: fresh.key }), changed, idSequence()).records).toHaveLength(4);
  });

  it('moves a lot that was itself transferred with its first acquisition, NBP rate and PLN cost share', () => {
    const first = buildPositionTransfer(request({ expectedPreview: EXPECTED_KEY }), context(), idSequence('a')).records;
    const onward = request({ id: '0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9', sourceAccountId: 'dst', targetAccountId: 'third', occurredAt: '2024-03-15T12:00:00Z', quantity: '3', valuationBase: '1500' });
    const later = context([...CASH, P1, P2, ...first], { nbpRates: [] });
    const preview = previewPositionTransfer(onward, later);
    // 3 of the 10 units that arrived as a2: 1005 × 3/10 = 301.5 USD, 4020 × 3/10 = 1206, 4009.95 × 3/10 = 1202.985 PLN
    expect(preview.lots).toEqual([{
      purchaseTransactionId: 'a2', quantity: '3', acquiredAt: '2024-03-04T14:00:00.000Z', costCurrency: '301.5', costBase: '1206', costPln: '1202.985',
      nbpRate: '3.99', nbpDate: '2024-03-01', unitPrice: '100', commission: '1.5', accruedInterest: '0', historicalFx: '4',
    }]);
    const { records } = buildPositionTransfer({ ...onward, expectedPreview: preview.key }, later, idSequence('b'));
    expect(records.map((r) => r.positionTransfer.originalPurchaseId)).toEqual(['P1', 'P1']);
  });
});

describe('available lots', () => {
  it('orders lots by acquisition instant and consumes unallocated sales first-in first-out', () => {
    // B is bought at 13:00 UTC (written with an offset), A at 13:30 UTC: B is the older lot.
    const a = tx({ id: 'A', accountId: 'src', instrumentId: 'X', type: 'BUY', occurredAt: '2024-03-04T13:30:00Z', quantity: '4' });
    const b = tx({ id: 'B', accountId: 'src', instrumentId: 'X', type: 'BUY', occurredAt: '2024-03-04T14:00:00+01:00', quantity: '3' });
    const sale = tx({ id: 'S', accountId: 'src', instrumentId: 'X', type: 'SELL', occurredAt: '2024-03-05T10:00:00Z', quantity: '5' });
    const lots = availableLots([a, b, sale], 'src', 'X', '2024-03-06T00:00:00Z');
    expect(lots.map((lot) => [lot.id, lot.availableQuantity])).toEqual([['A', '2']]);
    // Before the sale both lots are whole.
    expect(availableLots([a, b, sale], 'src', 'X', '2024-03-05T09:00:00Z').map((lot) => lot.id)).toEqual(['B', 'A']);
  });

  it('refuses a sale that the lots cannot cover', () => {
    const a = tx({ id: 'A', accountId: 'src', instrumentId: 'X', type: 'BUY', occurredAt: '2024-03-04T13:30:00Z', quantity: '4' });
    const sale = tx({ id: 'S', accountId: 'src', instrumentId: 'X', type: 'SELL', occurredAt: '2024-03-05T10:00:00Z', quantity: '5' });
    expect(codeOf(() => availableLots([a, sale], 'src', 'X', '2024-03-06T00:00:00Z'))).toBe('TRANSFER_LOTS_INVALID');
  });
});
