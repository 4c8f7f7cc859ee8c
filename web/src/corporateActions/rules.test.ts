import { describe, expect, it } from 'vitest';
import { eventFields, postingRecords, previewPositions, retailBondRedemption, type HeldPosition } from './rules';

const held = (accountId: string, quantity: number, cost: number): HeldPosition => ({
  accountId, instrumentId: 'WSE:ABC:PLN', ticker: 'ABC', exchangeCode: 'WSE', name: 'ABC', currency: 'PLN', assetClass: 'Stocks', quantity, cost,
});
const names = new Map([['a', 'Broker'], ['b', 'IKE']]);
const event = (extra: Record<string, unknown>) => ({ sourceInstrumentId: 'WSE:ABC:PLN', accountId: null, ...extra });
const row = (p: ReturnType<typeof previewPositions>[number]) => [p.account, p.quantityBefore, p.quantityAfter, p.sourceCostBasisAfterBase, p.targetQuantity, p.targetCostBasisBase, p.netCash];

describe('event previews', () => {
  it.each([
    ['a 1:10 reverse split keeps the cost', { type: 'REVERSE_SPLIT', ratioNumerator: '1', ratioDenominator: '10' }, [['Broker', '30', '3', '900.00', '0', '0.00', '0.00']]],
    ['a spin-off moves 20 % of the cost to 1 new share per 2 held', { type: 'SPIN_OFF', ratioNumerator: '1', ratioDenominator: '2', targetCostAllocationPercent: '20' }, [['Broker', '30', '30', '720.00', '15', '180.00', '0.00']]],
    ['a tender of 10 units sells a third of the position', { type: 'TENDER', settlementPricePerUnit: '50', quantity: '10' }, [['Broker', '30', '20', '600.00', '0', '0.00', '500.00']]],
    ['a tender of more units than held sells what is held', { type: 'TENDER', settlementPricePerUnit: '50', quantity: '99' }, [['Broker', '30', '0', '0.00', '0', '0.00', '1500.00']]],
  ])('%s', (_label, fields, expected) => {
    expect(previewPositions(event(fields), [held('a', 30, 900)], names).map(row)).toEqual(expected);
  });

  it('keeps to the event’s account and finds nothing without a position', () => {
    const positions = [held('a', 30, 900), held('b', 5, 100)];
    expect(previewPositions(event({ type: 'SPLIT', ratioNumerator: '2', ratioDenominator: '1', accountId: 'b' }), positions, names).map((p) => p.account)).toEqual(['IKE']);
    expect(previewPositions(event({ type: 'SPLIT', ratioNumerator: '2', ratioDenominator: '1', sourceInstrumentId: 'WSE:XYZ:PLN' }), positions, names)).toEqual([]);
  });
});

describe('early redemption of retail bonds', () => {
  it('redeems lots oldest first, settles on the next business day and caps the fee at the accrued interest', () => {
    // 2026-11-06 is a Friday: settlement on Monday 2026-11-09.
    const preview = retailBondRedemption('EDO0136', [{ purchaseDate: '2026-02-01', quantity: 5 }, { purchaseDate: '2026-01-10', quantity: 3 }], '2026-11-06', 4, ['0.0625']);
    expect(preview.settlementDate).toBe('2026-11-09');
    expect(preview.lots.map((l: Record<string, string>) => [l.purchaseDate, l.quantity, l.feePerBond])).toEqual([
      ['2026-01-10', '3', '2.00'],
      ['2026-02-01', '1', '2.00'],
    ]);
    // Bought two days before: less interest than the fee, which is capped by it.
    const early = retailBondRedemption('EDO0136', [{ purchaseDate: '2026-11-05', quantity: 1 }], '2026-11-06', null, ['0.0625']);
    expect(early.lots[0].feePerBond).toBe('0.07');
    expect(() => retailBondRedemption('EDO0136', [{ purchaseDate: '2026-01-10', quantity: 3 }], '2026-11-06', 4, ['0.0625'])).toThrow('The account does not hold that many bonds of this series.');
  });
});

describe('postings', () => {
  it('closes the source and opens the received listing of a merger with the whole cost', () => {
    const instruments = [
      { id: 'WSE:ABC:PLN', ticker: 'ABC', exchangeCode: 'WSE', name: 'ABC', currency: 'PLN', assetClass: 'Stocks', category: 'STANDARD' },
      { id: 'WSE:XYZ:PLN', ticker: 'XYZ', exchangeCode: 'WSE', name: 'XYZ', currency: 'PLN', assetClass: 'Stocks', category: 'STANDARD' },
    ];
    const fields = { id: 'e1', ...eventFields({ type: 'MERGER', sourceInstrumentId: 'WSE:ABC:PLN', effectiveDate: '2026-06-01', ratioNumerator: '3', ratioDenominator: '2', targetInstrumentId: 'WSE:XYZ:PLN' }, instruments, []) };
    const positions = [held('a', 30, 900)];
    let n = 0;
    const records = postingRecords(fields, positions, previewPositions(fields, positions, names), () => `r${(n += 1)}`, () => '2026-06-01T12:00:00.000Z');
    expect(records.map((r) => [r.type, r.corporateActionLeg, r.ticker, r.quantity, r.costBasisBase])).toEqual([
      ['ADJUSTMENT', 'POSITION_CLOSE', 'ABC', '30', null],
      ['ADJUSTMENT', 'POSITION_OPEN', 'XYZ', '45', '900.00'],
    ]);
    expect(() => eventFields({ type: 'MERGER', sourceInstrumentId: 'WSE:ABC:PLN', effectiveDate: '2026-06-01', ratioNumerator: '1', ratioDenominator: '1' }, instruments, [])).toThrow(
      'Enter the received instrument’s ticker, exchange and name.',
    );
  });
});
