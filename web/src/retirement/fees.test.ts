// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { isOipeFeeMissing, monthlyGrowthAfterFee, normalizeManagementFee } from './fees.ts';

describe('OIPE management fee', () => {
  it.each([
    [null, null], [undefined, null], ['', null], ['0', 0], [' 0.5 ', 0.5], [0.75, 0.75], ['100', 100], ['12.3456', 12.3456],
  ])('normalizeManagementFee(%o) = %o', (value, expected) => {
    expect(normalizeManagementFee(value)).toBe(expected);
  });

  it.each([['-1'], ['100.01'], ['1000'], ['.5'], ['5.'], ['0.00001'], ['1,5'], [Number.NaN], [1e-7], [true], ['abc']])(
    'rejects %o',
    (value) => {
      expect(() => normalizeManagementFee(value)).toThrow('INVALID_MANAGEMENT_FEE');
    },
  );

  it('reduces OIPE growth by the monthly share of a fee not included in the return', () => {
    const oipe = { investmentAccountType: 'OIPE', managementFeeAnnualPercent: '0.5', managementFeeIncludedInReturn: false };
    expect(monthlyGrowthAfterFee(oipe, 0.01)).toBeCloseTo(1.01 * (1 - 0.5 / 1200), 15);
    expect(monthlyGrowthAfterFee({ ...oipe, managementFeeIncludedInReturn: true }, 0.01)).toBe(1.01);
    expect(monthlyGrowthAfterFee({ ...oipe, investmentAccountType: 'IKE' }, 0.01)).toBe(1.01);
    expect(monthlyGrowthAfterFee({ ...oipe, managementFeeAnnualPercent: 'bad' }, 0.01)).toBe(1.01);
    expect(monthlyGrowthAfterFee(oipe, -1.5)).toBe(0);
  });

  it('warns only while an OIPE fee is empty and not included', () => {
    expect(isOipeFeeMissing({ investmentAccountType: 'OIPE', managementFeeAnnualPercent: '' })).toBe(true);
    expect(isOipeFeeMissing({ investmentAccountType: 'OIPE', managementFeeAnnualPercent: '0' })).toBe(false);
    expect(isOipeFeeMissing({ investmentAccountType: 'OIPE', managementFeeIncludedInReturn: true })).toBe(false);
    expect(isOipeFeeMissing({ investmentAccountType: 'IKE' })).toBe(false);
  });
});
