import { describe, expect, it } from 'vitest';
import { buildCashTransfer, previewCashTransfer } from './cash.ts';
import { validateTransferMetadata } from './metadata.ts';
import { summarizeTransfers, unpairedTransferFlows, type InvalidTransferRecord } from './summary.ts';
import { ACCOUNTS, NOW, TRANSFER_ID, codeOf, idSequence, tx } from './testSupport.ts';
import type { PositionTransferMetadata } from './types.ts';

const META: PositionTransferMetadata = {
  schemaVersion: 1, direction: 'IN', groupId: 'g1', sourceAccountId: 'src', targetAccountId: 'dst', originalPurchaseId: 'P1',
  requestKey: '[]', acquiredAt: '2024-03-04T14:00:00Z', nbpDate: '2024-03-01', nbpRate: '3.99', costCurrency: '1005',
  costBase: '4020', costPln: '4009.95', flowBase: '4200',
};

describe('transfer metadata', () => {
  it('answers null for a missing value and the metadata when it is valid', () => {
    expect(validateTransferMetadata(null)).toBeNull();
    expect(validateTransferMetadata(undefined)).toBeNull();
    expect(validateTransferMetadata(META)).toEqual(META);
    expect(validateTransferMetadata({ ...META, assetKind: 'CASH', cashCurrency: 'USD', cashAmount: '10' })).not.toBeNull();
  });

  it.each([
    ['a non-object', 'IN', 'TRANSFER_METADATA_INVALID'],
    ['schema version 2', { ...META, schemaVersion: 2 }, 'TRANSFER_METADATA_INVALID'],
    ['an unknown direction', { ...META, direction: 'BACK' }, 'TRANSFER_METADATA_INVALID'],
    ['a numeric group id', { ...META, groupId: 7 }, 'TRANSFER_METADATA_INVALID'],
    ['a missing request key', { ...META, requestKey: undefined }, 'TRANSFER_METADATA_INVALID'],
    ['an acquisition that is not an instant', { ...META, acquiredAt: 'March' }, 'TRANSFER_METADATA_INVALID'],
    ['an NBP date in another form', { ...META, nbpDate: '2024-3-1' }, 'TRANSFER_METADATA_INVALID'],
    ['a zero NBP rate', { ...META, nbpRate: '0' }, 'TRANSFER_METADATA_INVALID'],
    ['a negative cost', { ...META, costPln: '-0.01' }, 'TRANSFER_METADATA_INVALID'],
    ['a lower-case cash currency', { ...META, assetKind: 'CASH', cashCurrency: 'usd', cashAmount: '10' }, 'TRANSFER_METADATA_INVALID'],
    ['a zero cash amount', { ...META, assetKind: 'CASH', cashCurrency: 'USD', cashAmount: '0' }, 'TRANSFER_METADATA_INVALID'],
    ['an NBP rate that is not a decimal', { ...META, nbpRate: 'four' }, 'TRANSFER_INVALID_NUMBER'],
    ['a numeric flow', { ...META, flowBase: 4200 }, 'TRANSFER_INVALID_NUMBER'],
  ])('refuses %s', (_case, value, code) => {
    expect(codeOf(() => validateTransferMetadata(value))).toBe(code);
  });
});

describe('transfer list', () => {
  const cashRequest = { id: TRANSFER_ID, occurredAt: '2024-03-10T12:00:00Z', sourceAccountId: 'src', targetAccountId: 'dst', currency: 'PLN', amount: '150', fee: '5', fxRateToBase: '1' };
  const cashContext = {
    accounts: ACCOUNTS, baseCurrency: 'PLN', now: NOW,
    transactions: [tx({ id: 'd', accountId: 'src', type: 'DEPOSIT', occurredAt: '2024-03-01T00:00:00Z', currency: 'PLN', cashAmount: '500' })],
  };
  const cashRecords = buildCashTransfer(
    { ...cashRequest, expectedPreview: previewCashTransfer(cashRequest, cashContext).key },
    cashContext,
    idSequence('c'),
  ).records;
  // A two-lot position transfer on 03-12 (written with an offset) and its fee.
  const positionLegs = [
    { id: 'o1', occurredAt: '2024-03-12T10:00:00+01:00', quantity: '10', currency: 'USD', cashAmount: '0', instrument: 'Apple Inc.', ticker: 'AAPL', positionTransfer: { ...META, direction: 'OUT', flowBase: '-4166.6666666667' } },
    { id: 'i1', occurredAt: '2024-03-12T10:00:00+01:00', quantity: '10', currency: 'USD', cashAmount: '0', instrument: 'Apple Inc.', ticker: 'AAPL', positionTransfer: { ...META, flowBase: '4166.6666666667' } },
    { id: 'i2', occurredAt: '2024-03-12T10:00:00+01:00', quantity: '2', currency: 'USD', cashAmount: '0', instrument: 'Apple Inc.', ticker: 'AAPL', positionTransfer: { ...META, flowBase: '833.3333333333', costBase: '894.24' } },
    { id: 'f1', occurredAt: '2024-03-12T10:00:00+01:00', currency: 'PLN', cashAmount: '-10', positionTransfer: { ...META, direction: 'FEE', flowBase: '0' } },
  ];
  const broken = { id: 'bad', occurredAt: '2024-03-13T00:00:00Z', positionTransfer: { ...META, groupId: 'g2', schemaVersion: 3 } };

  it('lists each transfer once, newest first, with value, units, cost basis and fee', () => {
    const reported: InvalidTransferRecord[] = [];
    const list = summarizeTransfers([...cashRecords, broken, ...positionLegs], (record) => reported.push(record));
    expect(list).toEqual([
      {
        id: 'g1', occurredAt: '2024-03-12T09:00:00.000Z', instrument: 'Apple Inc.', ticker: 'AAPL', assetKind: null, cashCurrency: null, cashAmount: null,
        sourceAccountId: 'src', targetAccountId: 'dst', quantity: '12', valueBase: '5000', costBase: '4914.24', feeAmount: '10', feeCurrency: 'PLN',
      },
      {
        id: TRANSFER_ID, occurredAt: '2024-03-10T12:00:00.000Z', instrument: '', ticker: null, assetKind: 'CASH', cashCurrency: 'PLN', cashAmount: '150',
        sourceAccountId: 'src', targetAccountId: 'dst', quantity: null, valueBase: '150', costBase: '0', feeAmount: '5', feeCurrency: 'PLN',
      },
    ]);
    // The invalid record is reported and skipped; it does not empty the list.
    expect(reported).toEqual([{ transactionId: 'bad', code: 'TRANSFER_METADATA_INVALID' }]);
  });

  it('finds legs whose transfer shows only one direction', () => {
    expect([...unpairedTransferFlows(positionLegs)]).toEqual([]);
    const targetOnly = positionLegs.filter((leg) => leg.id !== 'o1');
    expect([...unpairedTransferFlows(targetOnly)]).toEqual([['i1', '4166.6666666667'], ['i2', '833.3333333333']]);
    const withoutIds = targetOnly.map(({ id: _id, ...leg }) => leg);
    expect(unpairedTransferFlows([...withoutIds, broken]).size).toBe(0);
  });
});
