import { describe, expect, it } from 'vitest';
import { mergeRetailBondSeries } from './retailBondSeries.ts';
import type { AllocationStructureInput } from './structure.ts';

const SERIES = {
  EDO0534: { id: 'PL_RETAIL:EDO0534:PLN', ticker: 'EDO0534', name: 'EDO0534 - Obligacje 10-letnie', exchangeCode: 'PL_RETAIL', accountIds: ['ike'], currencies: ['PLN'], assetClasses: ['Bonds'] },
  EDO0535: { id: 'PL_RETAIL:EDO0535:PLN', ticker: 'EDO0535', name: 'Obligacje 10-letnie (EDO0535)', exchangeCode: 'PL_RETAIL', accountIds: ['broker', 'ike'], currencies: ['PLN'], assetClasses: ['Treasury'] },
  COI: { id: 'PL_RETAIL:COI0128:PLN', ticker: 'COI0128', name: 'COI0128', category: 'RETAIL_TREASURY_BOND', currencies: ['PLN'] },
};
const VWCE = { id: 'XETRA:VWCE:EUR', ticker: 'VWCE', name: 'Vanguard FTSE All-World' };
const INSTRUMENTS = [VWCE, SERIES.EDO0534, SERIES.EDO0535, SERIES.COI];

function holding(instrumentId: string, currentValueBase: number) {
  return { accountId: 'ike', instrumentId, kind: 'PAPER', currentValueBase };
}

const TARGETS = [{ groupId: 'bonds', targetPercent: '50.00' }, { groupId: 'safe', targetPercent: '50.00' }];

describe('mergeRetailBondSeries', () => {
  it('merges series of one group into a member plan instrument and sums their purchase shares', () => {
    const structure: AllocationStructureInput = {
      groups: [
        { id: 'bonds', name: 'Bonds', instrumentIds: ['XETRA:VWCE:EUR', SERIES.EDO0534.id, SERIES.EDO0535.id], purchases: [{ instrumentId: SERIES.EDO0534.id, percent: '30.00' }, { instrumentId: SERIES.EDO0535.id, percent: '20.00' }, { instrumentId: VWCE.id, percent: '50.00' }] },
        { id: 'safe', name: 'Safe', instrumentIds: [SERIES.COI.id] },
      ],
      scopes: [{ id: 'global', name: 'All', accountIds: [], targets: TARGETS }],
    };
    const merged = mergeRetailBondSeries(structure, [holding(SERIES.EDO0534.id, 300), holding(VWCE.id, 50)], INSTRUMENTS);
    expect(merged.structure.groups).toEqual([
      { id: 'bonds', name: 'Bonds', instrumentIds: ['XETRA:VWCE:EUR', 'retail-bond:EDO'], purchases: [{ instrumentId: 'retail-bond:EDO', percent: '50.00' }, { instrumentId: VWCE.id, percent: '50.00' }] },
      { id: 'safe', name: 'Safe', instrumentIds: ['retail-bond:COI'] },
    ]);
    expect(merged.structure.splits).toEqual([]);
    expect(merged.holdings.map((h) => h.instrumentId)).toEqual(['retail-bond:EDO', VWCE.id]);
    // Sorted by ticker; the name loses the series ticker and its separators; unions of the observed lists.
    expect(merged.instruments.map((i) => [i.id, i.ticker, i.name])).toEqual([
      ['retail-bond:COI', 'COI', 'COI'],
      ['retail-bond:EDO', 'EDO', 'Obligacje 10-letnie'],
      [VWCE.id, 'VWCE', 'Vanguard FTSE All-World'],
    ]);
    expect(merged.instruments[1]).toMatchObject({ accountIds: ['broker', 'ike'], currencies: ['PLN'], assetClasses: ['Bonds', 'Treasury'], exchangeCode: 'PL_RETAIL' });
  });

  it('gives series in different groups a split weighted by their values and drops purchases that lost their exposure', () => {
    const structure: AllocationStructureInput = {
      groups: [
        { id: 'bonds', name: 'Bonds', instrumentIds: [SERIES.EDO0534.id, VWCE.id], purchases: [{ instrumentId: SERIES.EDO0534.id, percent: '50.00' }, { instrumentId: VWCE.id, percent: '50.00' }] },
        { id: 'safe', name: 'Safe', instrumentIds: [SERIES.EDO0535.id] },
      ],
      scopes: [{ id: 'global', name: 'All', accountIds: [], targets: TARGETS }],
    };
    // EDO0534 worth 300 in "bonds", EDO0535 worth 100 in "safe": 75% and 25%.
    const merged = mergeRetailBondSeries(structure, [holding(SERIES.EDO0534.id, 300), holding(SERIES.EDO0535.id, 100)], INSTRUMENTS);
    expect(merged.structure.splits).toEqual([{ instrumentId: 'retail-bond:EDO', allocations: [{ groupId: 'bonds', percent: 75 }, { groupId: 'safe', percent: 25 }] }]);
    expect(merged.structure.groups.map((g) => g.instrumentIds)).toEqual([[VWCE.id], []]);
    expect(merged.structure.groups[0].purchases).toEqual([{ instrumentId: 'retail-bond:EDO', percent: '50.00' }, { instrumentId: VWCE.id, percent: '50.00' }]);
  });

  it('weights equally without values, rounds to two decimals and renormalises what is left', () => {
    const third = { ...SERIES.EDO0535, id: 'PL_RETAIL:EDO0536:PLN', ticker: 'EDO0536', name: 'EDO0536' };
    const structure: AllocationStructureInput = {
      groups: [
        { id: 'bonds', name: 'Bonds', instrumentIds: [SERIES.EDO0534.id, VWCE.id], purchases: [{ instrumentId: VWCE.id, percent: '60.00' }, { instrumentId: 'gone', percent: '40.00' }] },
        { id: 'safe', name: 'Safe', instrumentIds: [SERIES.EDO0535.id, third.id] },
      ],
      scopes: [{ id: 'global', name: 'All', accountIds: [], targets: TARGETS }],
    };
    const merged = mergeRetailBondSeries(structure, [], [...INSTRUMENTS, third]);
    // One of three series in "bonds": 33.33; the last exposure takes the rest of 100: 66.67.
    expect(merged.structure.splits).toEqual([{ instrumentId: 'retail-bond:EDO', allocations: [{ groupId: 'bonds', percent: 33.33 }, { groupId: 'safe', percent: 66.67 }] }]);
    // "gone" has no exposure to the group: only VWCE remains, at 100%.
    expect(merged.structure.groups[0].purchases).toEqual([{ instrumentId: VWCE.id, percent: '100.00' }]);
  });

  it('keeps the exposures of a plan instrument the structure already names', () => {
    const structure: AllocationStructureInput = {
      groups: [
        { id: 'bonds', name: 'Bonds', instrumentIds: ['retail-bond:EDO'] },
        { id: 'safe', name: 'Safe', instrumentIds: [SERIES.EDO0534.id] },
      ],
      scopes: [{ id: 'global', name: 'All', accountIds: [], targets: TARGETS }],
    };
    const merged = mergeRetailBondSeries(structure, [], INSTRUMENTS);
    expect(merged.structure.groups.map((g) => g.instrumentIds)).toEqual([['retail-bond:EDO'], []]);
  });
});
