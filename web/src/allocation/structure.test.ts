import { describe, expect, it } from 'vitest';
import { isTranslationKey } from '../i18n/dictionary/index.ts';
import { AllocationError } from './errors.ts';
import { STRUCTURE_MESSAGES, claimGroupMembers, groupOfInstruments, instrumentExposures, validateAllocationStructure } from './structure.ts';

const ACCOUNTS = ['acc-1', 'acc-2'];
const INSTRUMENTS = ['VWCE', 'EIMI', 'EDO', 'MIX'];

function structure(overrides: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    groups: [
      { id: 'g-eq', name: ' Equities ', instrumentIds: ['VWCE', 'EIMI', 'VWCE'], purchases: [{ instrumentId: 'VWCE', percent: 70 }, { instrumentId: 'EIMI', percent: '30' }] },
      { id: 'g-bd', name: 'Bonds', instrumentIds: ['EDO'] },
    ],
    splits: [{ instrumentId: 'MIX', allocations: [{ groupId: 'g-eq', percent: '50' }, { groupId: 'g-bd', percent: 30 }] }],
    scopes: [
      { id: 'global', name: 'Whole portfolio', accountIds: [], targets: [{ groupId: 'g-eq', targetPercent: 60 }, { groupId: 'g-bd', targetPercent: '40' }] },
      { id: 'ike', name: 'IKE', accountIds: ['acc-2', 'acc-2'], targets: [] },
    ],
    includeNewInstrumentsAccountIds: ['acc-1', 'acc-1'],
    ...overrides,
  };
}

function messageOf(value: unknown): string {
  try {
    validateAllocationStructure(value, ACCOUNTS, INSTRUMENTS);
  } catch (error) {
    expect(error).toBeInstanceOf(AllocationError);
    expect((error as AllocationError).code).toBe('ALLOCATION_STRUCTURE_INVALID');
    return (error as AllocationError).message;
  }
  throw new Error('expected a refusal');
}

const base = structure();
const groups = base.groups as Record<string, unknown>[];
const scopes = base.scopes as Record<string, unknown>[];
const globalScope = scopes[0];

describe('validateAllocationStructure', () => {
  it('normalises names, duplicates and percentages', () => {
    expect(validateAllocationStructure(base, ACCOUNTS, INSTRUMENTS)).toEqual({
      groups: [
        { id: 'g-eq', name: 'Equities', instrumentIds: ['VWCE', 'EIMI'], purchases: [{ instrumentId: 'VWCE', percent: '70.00' }, { instrumentId: 'EIMI', percent: '30.00' }] },
        { id: 'g-bd', name: 'Bonds', instrumentIds: ['EDO'] },
      ],
      splits: [{ instrumentId: 'MIX', allocations: [{ groupId: 'g-eq', percent: 50 }, { groupId: 'g-bd', percent: 30 }] }],
      scopes: [
        { id: 'global', name: 'Whole portfolio', accountIds: [], targets: [{ groupId: 'g-eq', targetPercent: '60.00' }, { groupId: 'g-bd', targetPercent: '40.00' }] },
        { id: 'ike', name: 'IKE', accountIds: ['acc-2'], targets: [] },
      ],
      fractionalAccountIds: [],
      existingHoldingsOnlyAccountIds: [],
      includeNewInstrumentsAccountIds: ['acc-1'],
    });
  });

  const setTargets = (targets: unknown[]) => structure({ scopes: [{ ...globalScope, targets }, scopes[1]] });
  const setGroup = (group: Record<string, unknown>) => structure({ groups: [{ ...groups[0], ...group }, groups[1]] });

  it.each([
    ['targets of 60 and 39.99', setTargets([{ groupId: 'g-eq', targetPercent: 60 }, { groupId: 'g-bd', targetPercent: 39.99 }]), 'scopeTotalInvalid'],
    ['targets of 60 and 40.001', setTargets([{ groupId: 'g-eq', targetPercent: 60 }, { groupId: 'g-bd', targetPercent: '40.001' }]), 'targetsInvalid'],
    ['a target of an unknown group', setTargets([{ groupId: 'g-x', targetPercent: 100 }]), 'targetsInvalid'],
    ['a group targeted twice', setTargets([{ groupId: 'g-eq', targetPercent: 50 }, { groupId: 'g-eq', targetPercent: 50 }]), 'targetsInvalid'],
    ['a not-a-structure', 'plan', 'structureInvalid'],
    ['101 groups', structure({ groups: Array.from({ length: 101 }, (_v, i) => ({ id: `g${i}`, name: 'G', instrumentIds: [] })) }), 'structureInvalid'],
    ['no global scope', structure({ scopes: [scopes[1]] }), 'globalScopeRequired'],
    ['a fractional account of another workspace', structure({ fractionalAccountIds: ['acc-9'] }), 'fractionalAccountsOutside'],
    ['an existing-holdings account of another workspace', structure({ existingHoldingsOnlyAccountIds: ['acc-9'] }), 'existingHoldingsAccountsOutside'],
    ['a new-instrument account of another workspace', structure({ includeNewInstrumentsAccountIds: ['acc-9'] }), 'newInstrumentAccountsOutside'],
    ['a blank group name', setGroup({ name: '   ' }), 'groupNamesRequired'],
    ['two groups with one id', structure({ groups: [groups[0], { ...groups[1], id: 'g-eq' }] }), 'groupNamesRequired'],
    ['an instrument in two groups', structure({ groups: [groups[0], { ...groups[1], instrumentIds: ['EDO', 'EIMI'] }] }), 'instrumentInOneGroup'],
    ['purchases that are not a list', setGroup({ purchases: 'VWCE' }), 'groupPurchasesInvalid'],
    ['purchase shares of 50 and 50.005', setGroup({ purchases: [{ instrumentId: 'VWCE', percent: 50 }, { instrumentId: 'EIMI', percent: 50.005 }] }), 'purchasePercentsInvalid'],
    ['a purchase of an unknown instrument', setGroup({ purchases: [{ instrumentId: 'SPY', percent: 100 }] }), 'purchasePercentsInvalid'],
    ['purchase shares of 70 and 20', setGroup({ purchases: [{ instrumentId: 'VWCE', percent: 70 }, { instrumentId: 'EIMI', percent: 20 }] }), 'purchaseTotalInvalid'],
    ['splits that are not a list', structure({ splits: {} }), 'splitsInvalid'],
    ['a split without allocations', structure({ splits: [{ instrumentId: 'MIX', allocations: [] }] }), 'splitsInvalid'],
    ['a split of a group member', structure({ splits: [{ instrumentId: 'EDO', allocations: [{ groupId: 'g-eq', percent: 10 }] }] }), 'splitInstrumentsInvalid'],
    ['a split into an unknown group', structure({ splits: [{ instrumentId: 'MIX', allocations: [{ groupId: 'g-x', percent: 10 }] }] }), 'splitPercentsInvalid'],
    ['splits of 60% and 50%', structure({ splits: [{ instrumentId: 'MIX', allocations: [{ groupId: 'g-eq', percent: 60 }, { groupId: 'g-bd', percent: 50 }] }] }), 'splitTotalExceeded'],
    ['a purchase outside its group', structure({ groups: [groups[0], { ...groups[1], purchases: [{ instrumentId: 'VWCE', percent: 100 }] }] }), 'purchaseExposureRequired'],
    ['a blank scope name', structure({ scopes: [globalScope, { ...scopes[1], name: '' }] }), 'scopeNamesRequired'],
    ['a custom scope without accounts', structure({ scopes: [globalScope, { ...scopes[1], accountIds: [] }] }), 'scopeAccountsRequired'],
    ['a global scope with accounts', structure({ scopes: [{ ...globalScope, accountIds: ['acc-1'] }] }), 'scopeAccountsRequired'],
    ['a scope account of another workspace', structure({ scopes: [globalScope, { ...scopes[1], accountIds: ['acc-9'] }] }), 'scopeAccountOutside'],
  ])('refuses %s', (_case, value, name) => {
    expect(messageOf(value)).toBe(STRUCTURE_MESSAGES[name as keyof typeof STRUCTURE_MESSAGES]);
  });

  it('refuses scope totals of 60 and 39.99 with the scope message and accepts an empty target list', () => {
    expect(messageOf(setTargets([{ groupId: 'g-eq', targetPercent: 60 }, { groupId: 'g-bd', targetPercent: 39.99 }]))).toBe('Each configured scope must total exactly 100%.');
    expect(validateAllocationStructure(setTargets([]), ACCOUNTS, INSTRUMENTS).scopes[0].targets).toEqual([]);
  });

  it('names every message by a dictionary key', () => {
    for (const name of Object.keys(STRUCTURE_MESSAGES)) expect(isTranslationKey(`allocation.${name}`)).toBe(true);
  });
});

describe('instrumentExposures', () => {
  const valid = validateAllocationStructure(base, ACCOUNTS, INSTRUMENTS);
  it.each([
    ['a group member', 'EDO', [{ groupId: 'g-bd', percent: 100 }]],
    ['a split instrument', 'MIX', [{ groupId: 'g-eq', percent: 50 }, { groupId: 'g-bd', percent: 30 }]],
    ['an instrument outside the plan', 'CASH', []],
  ])('%s', (_case, id, expected) => {
    expect(instrumentExposures(valid, id)).toEqual(expected);
  });
});

describe('group membership', () => {
  it.each([
    ['separate groups', [['a', ['X', 'Y']], ['b', ['Z']]], { X: 'a', Y: 'a', Z: 'b' }, [null, null]],
    ['an instrument listed twice in one group', [['a', ['X', 'X']]], { X: 'a' }, [null]],
    ['an instrument of two groups: the first keeps it', [['a', ['X']], ['b', ['Y', 'X', 'W']]], { X: 'a', Y: 'b', W: 'b' }, [null, 'X']],
    ['two groups of one name', [['a', ['X']], ['a', ['X']]], { X: 'a' }, [null, 'X']],
  ] as const)('%s', (_case, listed, expected, taken) => {
    const owner = new Map<string, string>();
    expect(listed.map(([id, ids]) => claimGroupMembers(owner, id, ids))).toEqual(taken);
    expect(Object.fromEntries(owner)).toEqual(expected);
    expect(Object.fromEntries(groupOfInstruments(listed.map(([id, instrumentIds]) => ({ id, instrumentIds }))))).toEqual(expected);
  });
});
