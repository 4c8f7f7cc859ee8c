import { describe, expect, it } from 'vitest';
import { fourTickNiceScale, stackedWealthScale } from './scale';

describe('fourTickNiceScale', () => {
  it.each([
    ['values with zero', [3, 17], true, 0, 20, [0, 5, 10, 15, 20]],
    ['a step of 2.5', [0, 9], true, 0, 10, [0, 2.5, 5, 7.5, 10]],
    ['no values', [], false, 0, 1, [0, 0.25, 0.5, 0.75, 1]],
    ['only non-finite values', [NaN, Infinity, null], false, 0, 1, [0, 0.25, 0.5, 0.75, 1]],
    ['a single value widens by at least 1', [10], false, 9, 11, [9, 9.5, 10, 10.5, 11]],
    ['widening does not cross zero from above', [0, 100], false, 0, 150, [0, 50, 100, 150]],
    ['widening does not cross zero from below', [-3, -1], false, -4, 0, [-4, -3, -2, -1, 0]],
    ['fractions keep 14 significant digits', [0.1, 0.35], true, 0, 0.4, [0, 0.1, 0.2, 0.3, 0.4]],
  ])('%s', (_label, values, includeZero, minimum, maximum, ticks) => {
    expect(fourTickNiceScale(values as number[], includeZero)).toEqual({ minimum, maximum, ticks });
  });

  it('takes the stacked chart’s minimum from the most negative value, ticks from zero up', () => {
    // A quarter of 130 rounds up to a step of 50; -130 rounds down to -150.
    expect(stackedWealthScale([-130, 50, 900])).toEqual({ minimum: -150, maximum: 1000, ticks: [0, 250, 500, 750, 1000] });
    expect(stackedWealthScale([10, 30])).toEqual({ minimum: 0, maximum: 30, ticks: [0, 10, 20, 30] });
  });
});
