import { describe, expect, it } from 'vitest';
import { openLots, openPositions } from './lots.ts';
import { roundToCents, numberOrZero } from './shared.ts';

const base = { accountId: 'a1', exchangeCode: 'XNYS', ticker: 'ABC', instrumentCurrency: 'USD', cashCurrency: 'USD', assetClass: 'Stocks', instrumentName: 'ABC Corp' };
const buy = (id: string, day: string, quantity: string, unitPrice: string, fx: string, extra = {}) => ({
  ...base,
  id,
  type: 'BUY',
  occurredAt: `${day}T10:00:00.000Z`,
  createdAt: `${day}T10:00:00.000Z`,
  quantity,
  unitPrice,
  commission: '1',
  cashAmount: String(-(Number(quantity) * Number(unitPrice) + 1)),
  fxRateToBase: fx,
  ...extra,
});
const sell = (id: string, day: string, quantity: string, allocations?: Array<[string, string]>) => ({
  ...base,
  id,
  type: 'SELL',
  occurredAt: `${day}T12:00:00.000Z`,
  createdAt: `${day}T12:00:00.000Z`,
  quantity,
  unitPrice: '20',
  cashAmount: '100',
  fxRateToBase: '4',
  ...(allocations ? { saleAllocations: allocations.map(([purchaseTransactionId, q]) => ({ purchaseTransactionId, quantity: q })) } : {}),
});

describe('money helpers', () => {
  it.each([
    [1.005, '1.01'],
    [2.675, '2.68'],
    [-1.005, '-1'],
    [-0.001, '0'],
    [0, '0'],
    [12.3, '12.3'],
  ])('roundToCents(%s) = %s', (value, text) => expect(roundToCents(value)).toBe(text));
  it.each([[null, 0], [undefined, 0], ['abc', 0], ['Infinity', 0], ['1.5', 1.5], [2, 2]])('numberOrZero(%s) = %s', (value, n) => expect(numberOrZero(value)).toBe(n));
});

describe('open lots', () => {
  it('takes an allocated sale from the named lot and scales both costs', () => {
    // Lot 1: 10 @ 10 + 1 commission = 101 USD at 4.0 -> 404 PLN; lot 2: 10 @ 12 + 1 = 121 USD at 4.2 -> 508.2 PLN.
    const document = { transactions: [buy('b1', '2024-01-02', '10', '10', '4'), buy('b2', '2024-02-02', '10', '12', '4.2'), sell('s1', '2024-03-01', '5', [['b2', '5']])] };
    const lots = openLots(document);
    expect(lots.map((lot) => [lot.transaction.id, lot.remainingQuantity])).toEqual([['b1', '10'], ['b2', '5']]);
    expect(lots[0].costBase).toBeCloseTo(404, 9);
    expect(lots[1].costBase).toBeCloseTo(254.1, 9);
    expect(lots[1].paperCost).toBeCloseTo(60.5, 9);
  });

  it('sells first in, first out without allocations and empties lots on an oversized sale', () => {
    const fifo = openLots({ transactions: [buy('b1', '2024-01-02', '10', '10', '4'), buy('b2', '2024-02-02', '10', '12', '4.2'), sell('s1', '2024-03-01', '12')] });
    expect(fifo.map((lot) => [lot.transaction.id, lot.remainingQuantity])).toEqual([['b2', '8']]);
    expect(openLots({ transactions: [buy('b1', '2024-01-02', '10', '10', '4'), sell('s1', '2024-03-01', '25')] })).toEqual([]);
  });

  it.each([
    ['10.00000005', true],
    ['10.001', false],
  ])('an allocation of %s from a lot of 10 passes: %s', (quantity, passes) => {
    const document = { transactions: [buy('b1', '2024-01-02', '10', '10', '4'), sell('s1', '2024-03-01', quantity, [['b1', quantity]])] };
    if (passes) expect(openLots(document)).toEqual([]);
    else expect(() => openLots(document)).toThrow('TRANSACTION_COST_ALLOCATION_INVALID');
  });

  it.each([
    ['a missing lot', [['nope', '1']], '1'],
    ['a negative quantity', [['b1', '-1']], '-1'],
    ['allocations short of the sale', [['b1', '2']], '5'],
  ])('refuses %s', (_label, allocations, quantity) => {
    const document = { transactions: [buy('b1', '2024-01-02', '10', '10', '4'), sell('s1', '2024-03-01', quantity as string, allocations as Array<[string, string]>)] };
    expect(() => openLots(document)).toThrow('TRANSACTION_COST_ALLOCATION_INVALID');
  });

  it('uses the basis of an opening leg and the cost of an incoming transfer', () => {
    const leg = buy('l1', '2024-01-02', '4', '10', '4', { type: 'ADJUSTMENT', corporateActionLeg: 'POSITION_OPEN', costBasisBase: '150' });
    const transfer = buy('t1', '2024-01-03', '2', '10', '4', { positionTransfer: { direction: 'IN', costCurrency: '33', acquiredAt: '2023-05-01T00:00:00.000Z' } });
    const lots = openLots({ transactions: [leg, transfer] });
    // The transfer was acquired earlier, so it comes first.
    expect(lots.map((lot) => [lot.transaction.id, lot.costBase, lot.paperCost])).toEqual([
      ['t1', 84, 33],
      ['l1', 150, 41],
    ]);
  });
});

describe('open positions', () => {
  it('sums two purchases into one position with the blended rate', () => {
    const [position] = openPositions({ transactions: [buy('b1', '2024-01-02', '10', '10', '4'), buy('b2', '2024-02-02', '10', '12', '4.2')] });
    expect(position).toMatchObject({ instrumentId: 'XNYS:ABC:USD', accountId: 'a1', name: 'ABC Corp', assetClass: 'Stocks', currency: 'USD', quantity: 20, currentPrice: 12 });
    expect(position.cost).toBeCloseTo(912.2, 9);
    expect(position.paperCost).toBeCloseTo(222, 9);
    expect(position.fxRate).toBeCloseTo(912.2 / 222, 12);
  });

  it('takes the currency from the end of the key when a custom ticker holds a colon', () => {
    const [position] = openPositions({ transactions: [buy('b1', '2024-01-02', '1', '10', '1', { exchangeCode: 'CUSTOM', ticker: 'FLAT:2', instrumentCurrency: 'PLN' })] });
    expect(position).toMatchObject({ instrumentId: 'CUSTOM:FLAT:2:PLN', currency: 'PLN' });
  });
});
