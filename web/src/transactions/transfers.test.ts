import { describe, expect, it } from 'vitest';
import { ApiError } from '../api/apiError';
import {
  allFundsAmount,
  cashTransferValid,
  filterTransferHistory,
  lotAllocations,
  overAllocatedLots,
  transferDestinations,
  transferErrorText,
  typedDecimal,
  type TransferHistoryEntry,
} from './transfers';

const account = (id: string, ownerPersonId: string | null, investmentAccountType: string | null, kind = 'INVESTMENT') => ({ id, ownerPersonId, investmentAccountType, kind });
const accounts = [
  account('ann-std', 'ann', 'STANDARD'),
  account('ann-std-2', 'ann', 'STANDARD'),
  account('ann-ike', 'ann', 'IKE'),
  account('ann-ike-2', 'ann', 'IKE'),
  account('bob-ike', 'bob', 'IKE'),
  account('ann-bank', 'ann', null, 'BALANCE'),
  account('nobody', null, 'STANDARD'),
  account('ann-oipe', 'ann', 'OIPE'),
  account('ann-oipe-2', 'ann', 'OIPE'),
];

describe('transfer destinations', () => {
  it.each([
    ['ann-std', true, ['ann-std-2']],
    ['ann-ike', true, ['ann-ike-2']],
    ['bob-ike', true, []],
    ['nobody', false, []],
    ['ann-oipe', false, []],
  ])('%s offers %s %j', (id, eligible, destinations) => {
    const result = transferDestinations(accounts.find((a) => a.id === id), accounts);
    expect(result.eligible).toBe(eligible);
    expect(result.destinations.map((a) => a.id)).toEqual(destinations);
  });
});

describe('typed numbers', () => {
  it.each([
    ['1 234,5', '1234.5'],
    ['1,5,0', null],
    ['12.', '12'],
    ['abc', null],
    ['', null],
  ])('%j reads as %j', (text, value) => expect(typedDecimal(text)).toBe(value));
});

describe('lot quantities', () => {
  const lots = [
    { purchaseTransactionId: 'a', availableQuantity: '3' },
    { purchaseTransactionId: 'b', availableQuantity: '2' },
  ];
  it('marks a lot over its available quantity and sends only positive lots', () => {
    expect([...overAllocatedLots(lots, { a: '3', b: '2,5' })]).toEqual(['b']);
    expect([...overAllocatedLots(lots, { a: '3', b: 'x' })]).toEqual(['b']);
    expect(overAllocatedLots(lots, { a: '3', b: '' }).size).toBe(0);
    expect(lotAllocations(lots, { a: '1.5', b: '0' })).toEqual([{ purchaseTransactionId: 'a', quantity: '1.5' }]);
  });
});

describe('cash amount and fee', () => {
  it.each([
    ['1000', '1000', '5', false],
    ['1000', '995', '5', true],
    ['1000', '1000', '', true],
    ['1000', '-1', '0', false],
    ['1000', '10', '-1', false],
    ['1000', '1o', '0', false],
  ])('balance %s, amount %s, fee %s: valid %s', (balance, amount, fee, valid) => expect(cashTransferValid(balance, amount, fee)).toBe(valid));

  it.each([
    ['1000', '5', '995'],
    ['1000', '', '1000'],
    ['5', '5', null],
    ['0', '0', null],
  ])('all funds of %s with fee %j is %j', (balance, fee, amount) => expect(allFundsAmount(balance, fee)).toBe(amount));
});

describe('transfer history filters', () => {
  const entry = (id: string, occurredAt: string, sourceAccountId: string, targetAccountId: string, assetKind: 'CASH' | null): TransferHistoryEntry => ({
    id, occurredAt, sourceAccountId, targetAccountId, assetKind, cashCurrency: null, cashAmount: null, ticker: null, instrument: '', quantity: null, valueBase: '0', costBase: '0', feeAmount: null, feeCurrency: null,
  });
  const entries = [entry('old', '2026-01-10T23:59:59.000Z', 'a', 'b', null), entry('new', '2026-03-01T23:59:59.000Z', 'c', 'a', 'CASH'), entry('other', '2026-02-01T23:59:59.000Z', 'c', 'd', null)];
  it.each([
    [{ account: '', from: '', to: '', kind: '' as const }, ['new', 'other', 'old']],
    [{ account: 'a', from: '', to: '', kind: '' as const }, ['new', 'old']],
    [{ account: '', from: '2026-01-10', to: '2026-02-01', kind: '' as const }, ['other', 'old']],
    [{ account: '', from: '', to: '', kind: 'CASH' as const }, ['new']],
    [{ account: '', from: '', to: '', kind: 'SECURITIES' as const }, ['other', 'old']],
  ])('%j', (filters, ids) => expect(filterTransferHistory(entries, filters).map((e) => e.id)).toEqual(ids));
});

describe('transfer error texts', () => {
  it.each([
    [new Error('TRANSFER_LEDGER_CHANGED'), 'The balance or lots changed after the preview. Review the summary again before saving.'],
    [new Error('SOME_UNLISTED_CODE'), 'fallback'],
    [new Error('Later operations use this transfer'), 'Later operations use this transfer'],
    [new ApiError('Server words', null), 'Server words'],
    [new TypeError('Failed to fetch'), 'fallback'],
  ])('%s', (error, text) => expect(transferErrorText(error, 'fallback')).toBe(text));
});
