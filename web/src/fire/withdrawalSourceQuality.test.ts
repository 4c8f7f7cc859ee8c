import { describe, expect, it } from 'vitest';
import { withdrawalSourceQuality, type WithdrawalAccountFacts } from './withdrawalSourceQuality';

const complete: WithdrawalAccountFacts = {
  accountId: 'a', ownerPersonId: 'p', ownerBirthMonth: '1980-04', contributionYears: [2020, 2021], taxBasisQuality: 'COMPLETE', ppkEmployerShare: '1200', ppkStateShare: '250',
};

describe('withdrawal source quality', () => {
  it.each<[string, string, WithdrawalAccountFacts | null, boolean, string]>([
    ['a complete IKE', 'IKE', complete, false, 'COMPLETE'],
    ['an IKZE without owner', 'IKZE', { ...complete, ownerPersonId: null }, false, 'MISSING'],
    ['a PPK whose owner has no birth month', 'PPK', { ...complete, ownerBirthMonth: null }, false, 'MISSING'],
    ['an OIPE without contribution years', 'OIPE', { ...complete, contributionYears: [] }, false, 'MISSING'],
    ['a PPK without contribution years (not needed)', 'PPK', { ...complete, contributionYears: [] }, false, 'COMPLETE'],
    ['a PPK with early withdrawals and an unknown state share', 'PPK', { ...complete, ppkStateShare: null }, true, 'REQUIRES_VERIFICATION'],
    ['the same PPK without early withdrawals', 'PPK', { ...complete, ppkStateShare: null }, false, 'COMPLETE'],
    ['a standard account without owner or facts', 'STANDARD', null, true, '—'],
    ['a standard account with an estimated basis', 'STANDARD', { taxBasisQuality: 'ESTIMATED' }, false, 'ESTIMATED'],
  ])('%s', (_name, type, facts, early, expected) => {
    expect(withdrawalSourceQuality(type, facts, early)).toBe(expected);
  });
});
