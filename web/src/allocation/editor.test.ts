import { describe, expect, it } from 'vitest';
import {
  addGroup,
  applySplit,
  buyingForAccount,
  checkSplitShares,
  deleteGroup,
  equalizeTargets,
  instrumentShares,
  isDraftValid,
  moveInstrument,
  normalizeBudgetText,
  parseShoppingSettings,
  setTarget,
  shoppingBlocker,
  type DraftStructure,
  type ShoppingReadiness,
} from './editor';

const base = (): DraftStructure => ({
  groups: [
    { id: 'g1', name: 'Equities', instrumentIds: ['A', 'B'], purchases: [{ instrumentId: 'A', percent: '50.00' }, { instrumentId: 'B', percent: '50.00' }] },
    { id: 'g2', name: 'Bonds', instrumentIds: ['C'], purchases: [{ instrumentId: 'C', percent: '100.00' }] },
  ],
  splits: [],
  scopes: [{ id: 'global', name: 'Whole portfolio', accountIds: [], targets: [{ groupId: 'g1', targetPercent: '60.00' }, { groupId: 'g2', targetPercent: '40.00' }] }],
});

const targets = (draft: DraftStructure) => draft.scopes[0].targets.map((t) => t.targetPercent);

describe('editing targets and groups', () => {
  it('equalises three groups to 33.34, 33.33, 33.33 and a deleted group leaves the rest at 100.00', () => {
    const three = addGroup(base(), '  Gold  ', 'g3');
    expect(three.groups[2]).toEqual({ id: 'g3', name: 'Gold', instrumentIds: [] });
    expect(targets(three)).toEqual(['60.00', '40.00', '0.00']);
    expect(targets(equalizeTargets(three, 'global'))).toEqual(['33.34', '33.33', '33.33']);

    const left = deleteGroup(base(), 'g2');
    expect(left.scopes[0].targets).toEqual([{ groupId: 'g1', targetPercent: '100.00' }]);
  });

  it('gives a first group 100.00 in a plan without targets, and setting one target fills the others', () => {
    const empty: DraftStructure = { groups: [], scopes: [{ id: 'global', name: 'W', accountIds: [], targets: [] }] };
    expect(targets(addGroup(empty, 'One', 'x'))).toEqual(['100.00']);
    const partial: DraftStructure = { ...base(), scopes: [{ id: 'global', name: 'W', accountIds: [], targets: [{ groupId: 'g2', targetPercent: '40' }] }] };
    expect(setTarget(partial, 'global', 'g1', '55').scopes[0].targets).toEqual([{ groupId: 'g1', targetPercent: '55' }, { groupId: 'g2', targetPercent: '40' }]);
  });

  it('drops a deleted group from splits, removing splits left empty', () => {
    const draft: DraftStructure = { ...base(), splits: [{ instrumentId: 'D', allocations: [{ groupId: 'g2', percent: 50 }] }, { instrumentId: 'E', allocations: [{ groupId: 'g1', percent: 30 }, { groupId: 'g2', percent: 20 }] }] };
    expect(deleteGroup(draft, 'g2').splits).toEqual([{ instrumentId: 'E', allocations: [{ groupId: 'g1', percent: 30 }] }]);
  });
});

describe('splits', () => {
  it('accepts 50 % and 30 % with 20 % outside, refuses 60 % and 50 % and bad decimals', () => {
    const ok = checkSplitShares(['50', '30,00']);
    expect(ok).toEqual({ ok: true, points: [5000, 3000], assignedPoints: 8000 });
    const split = applySplit(base(), 'A', new Map([['g1', 5000], ['g2', 3000]]));
    expect(instrumentShares(split, 'A').outside).toBeCloseTo(0.2, 10);
    expect(split.groups[0].instrumentIds).toEqual(['B']);
    // A stays a buying instrument of both groups with exposure, each list renormalised.
    expect(split.groups[0].purchases).toEqual([{ instrumentId: 'A', percent: '50.00' }, { instrumentId: 'B', percent: '50.00' }]);

    for (const refused of [['60', '50'], ['10.005'], ['-1'], ['abc'], ['101']]) expect(checkSplitShares(refused).ok).toBe(false);
    expect(checkSplitShares(['', '']).ok).toBe(true);
  });

  it('moves a member to another group, marks it for buying there with equal shares, and renormalises the old list', () => {
    const moved = moveInstrument(base(), 'A', 'g1', { groupId: 'g2', beforeInstrumentId: 'C' });
    expect(moved.groups[0]).toMatchObject({ instrumentIds: ['B'], purchases: [{ instrumentId: 'B', percent: '100.00' }] });
    expect(moved.groups[1]).toMatchObject({ instrumentIds: ['A', 'C'], purchases: [{ instrumentId: 'C', percent: '50.00' }, { instrumentId: 'A', percent: '50.00' }] });
    const outside = moveInstrument(base(), 'C', 'g2', { outside: true });
    expect(outside.groups[1]).toMatchObject({ instrumentIds: [], purchases: [] });
  });

  it('moves only the dragged portion of a split instrument', () => {
    const split = applySplit(base(), 'A', new Map([['g1', 5000], ['g2', 3000]]));
    const fromOutside = moveInstrument(split, 'A', null, { groupId: 'g2' });
    expect(fromOutside.splits).toEqual([{ instrumentId: 'A', allocations: [{ groupId: 'g1', percent: 50 }, { groupId: 'g2', percent: 50 }] }]);
    const toOutside = moveInstrument(split, 'A', 'g1', { outside: true });
    expect(toOutside.splits).toEqual([{ instrumentId: 'A', allocations: [{ groupId: 'g2', percent: 30 }] }]);
    expect(toOutside.groups[0].purchases?.map((p) => p.instrumentId)).toEqual(['B']);
  });
});

describe('validity, budget and settings', () => {
  it('checks drafts with the structure rules', () => {
    expect(isDraftValid(base(), [], ['A', 'B', 'C'])).toBe(true);
    expect(isDraftValid(setTarget(base(), 'global', 'g1', '61'), [], ['A', 'B', 'C'])).toBe(false);
    expect(isDraftValid({ ...base(), groups: [{ ...base().groups[0], name: '  ' }, base().groups[1]] }, [], ['A', 'B', 'C'])).toBe(false);
  });

  it('sends a typed budget without spaces and with a decimal point', () => {
    expect(normalizeBudgetText('1 000,50')).toBe('1000.50');
    expect(normalizeBudgetText('\u00a012\u202f345,5')).toBe('12345.5');
  });

  it('reads stored shopping settings and falls back to empty ones', () => {
    expect(parseShoppingSettings('{"accountId":"a1","currencies":{"a1":"USD","a2":"bad"}}')).toEqual({ accountId: 'a1', currencies: { a1: 'USD' } });
    for (const broken of [null, '', '{', '[]', '42']) expect(parseShoppingSettings(broken)).toEqual({ accountId: '', currencies: {} });
  });
});

describe('shopping readiness', () => {
  const ready = (): ShoppingReadiness => ({
    saving: false, calculating: false, valid: true, unsaved: false, saveFailed: false, hasTargets: true,
    accountId: 'a1', currency: 'PLN', anyBuying: true,
    buying: buyingForAccount(base(), (id) => (id === 'C' ? 'USD' : 'PLN'), () => true, false),
    conversion: false, targetOf: (groupId) => (groupId === 'g1' ? 60 : 40), budget: '100',
  });

  it('blocks in order: the earliest failing condition wins', () => {
    const cases: Array<[Partial<ShoppingReadiness>, string | null]> = [
      [{}, null],
      [{ saving: true, calculating: true, valid: false }, 'saving'],
      [{ calculating: true, valid: false }, 'calculating'],
      [{ valid: false, unsaved: true }, 'invalid'],
      [{ unsaved: true, saveFailed: true, hasTargets: false }, 'unsavedFailed'],
      [{ unsaved: true }, 'unsaved'],
      [{ hasTargets: false, accountId: '' }, 'noTargets'],
      [{ accountId: '', currency: '' }, 'noAccount'],
      [{ currency: '', anyBuying: false }, 'noCurrency'],
      [{ anyBuying: false, buying: new Map() }, 'noBuying'],
      [{ buying: new Map(), budget: '' }, 'noBuyingInAccount'],
      [{ currency: 'EUR' }, 'noBuyingInCurrency'],
      [{ currency: 'USD', targetOf: (g: string) => (g === 'g1' ? 100 : 0) }, 'noBuyingWithTarget'],
      [{ budget: '0' }, 'noBudget'],
      [{ budget: 'x' }, 'noBudget'],
      [{ currency: 'EUR', conversion: true }, null],
    ];
    for (const [change, expected] of cases) expect(shoppingBlocker({ ...ready(), ...change }), JSON.stringify(Object.keys(change))).toBe(expected);
  });

  it('keeps only held instruments with the filter on, rescaled to 100', () => {
    const buying = buyingForAccount(base(), () => 'PLN', (id) => id === 'B', true);
    expect([...buying]).toEqual([['g1', [{ instrumentId: 'B', percent: 100, currency: 'PLN' }]]]);
  });
});
