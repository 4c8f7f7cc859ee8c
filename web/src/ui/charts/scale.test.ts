import { afterEach, describe, expect, it } from 'vitest';
import { dispatchAmountPrivacy, reloadAmountPrivacy } from '../../money/amountPrivacy';
import { resetValueFormat, setValueFormat } from '../../money/valueFormat';
import { depositDifferencePercent, isInternalRoute, mergeChartEvents, netDepositEvents } from './events';
import { formatAxisValue, niceScale } from './scale';

afterEach(() => {
  resetValueFormat();
  localStorage.clear();
  reloadAmountPrivacy();
});

describe('niceScale', () => {
  it.each([
    ['two values with zero take a wider step', [3, 17], true, 0, 0, 20, [20, 10, 0]],
    ['two values without zero', [3, 17], false, 0, 0, 20, [20, 15, 10, 5, 0]],
    ['a single value', [5], false, 0, 4, 6, [6, 5, 4]],
    ['a single zero', [0], false, 0, -1, 1, [1, 0, -1]],
    ['no values', [], false, 0, 0, 1, [0, 0.5, 1]],
    ['only non-finite values', [NaN, Infinity, null, undefined], false, 0, 0, 1, [0, 0.5, 1]],
    ['non-finite values are ignored', [NaN, 3, Infinity, 17, -Infinity], false, 0, 0, 20, [20, 15, 10, 5, 0]],
    ['negative data', [-17, -3], false, 0, -20, 0, [0, -5, -10, -15, -20]],
    ['data across zero', [-4, 9], false, 0, -5, 10, [10, 5, 0, -5]],
    ['padding never crosses zero for positive data', [1, 11], false, 0.5, 0, 20, [20, 10, 0]],
    ['padding never crosses zero for negative data', [-11, -1], false, 0.5, -20, 0, [0, -10, -20]],
    ['padding widens both ends across zero', [-10, 10], false, 0.05, -20, 20, [20, 10, 0, -10, -20]],
    ['small fractions', [0.1, 0.4], false, 0, 0.1, 0.4, [0.4, 0.3, 0.2, 0.1]],
    ['large values', [1234567, 2345678], false, 0, 1000000, 2500000, [2500000, 2000000, 1500000, 1000000]],
  ])('%s', (_label, values, includeZero, padding, minimum, maximum, ticks) => {
    const scale = niceScale(values as number[], includeZero, padding);
    expect(scale).toEqual({ minimum, maximum, ticks });
    for (const tick of scale.ticks) expect(Object.is(tick, -0)).toBe(false);
  });
});

describe('formatAxisValue', () => {
  it.each([
    [NaN, false, '—'],
    [Infinity, false, '—'],
    [null, false, '—'],
    [0, false, '0'],
    [-0, false, '0'],
    [12.345, false, '12.35'],
    [-12.5, false, '−12.5'],
    [0.05, false, '0.05'],
    [0.0012345, false, '0.0012'],
    [-0.5, true, '−0.5%'],
    [1234, false, '1.2K'],
    [-2500000, false, '−2.5M'],
    [12.5, true, '12.5%'],
  ])('%s (percent %s) → %s', (value, percent, expected) => {
    expect(formatAxisValue(value as number, 'en', percent)).toBe(expected);
  });

  it('follows the workspace value format', () => {
    setValueFormat('w1', { numberStyle: 'SPACE_COMMA', currencyDisplay: 'CODE', currencyPosition: 'AFTER' });
    expect(formatAxisValue(-12.5, 'en')).toBe('−12,5');
  });

  it('hides amounts but never percentages', () => {
    dispatchAmountPrivacy({ type: 'toggle' });
    expect(formatAxisValue(1234, 'en')).toBe('•••');
    expect(formatAxisValue(12.5, 'en', true)).toBe('12.5%');
    expect(formatAxisValue(NaN, 'en')).toBe('—');
  });
});

describe('netDepositEvents', () => {
  const texts = ({ kind, change }: { kind: string; change: number }) => ({ label: kind, detail: String(change) });

  it.each([
    ['steady series gives nothing', [100, 100, 100], []],
    ['rises and falls', [100, 150, 150, 120], [['d2', 'deposit', 50, 150], ['d4', 'withdrawal', 30, 120]]],
    ['gaps compare with the previous finite value', [100, null, 130, NaN, 130, 90], [['d3', 'deposit', 30, 130], ['d6', 'withdrawal', 40, 90]]],
    ['the first value is no event', [500], []],
    ['leading gaps', [null, 0, 10], [['d3', 'deposit', 10, 10]]],
  ])('%s', (_label, values, expected) => {
    const dates = values.map((_, i) => `d${i + 1}`);
    const events = netDepositEvents(dates, values as (number | null)[], texts);
    expect(events.map((e) => [e.date, e.kind, e.weight, e.value])).toEqual(expected);
    for (const event of events) expect(event.detail).toBe(String(event.kind === 'deposit' ? event.weight : -event.weight!));
  });
});

describe('event merging and links', () => {
  it('merges same date and kind, keeps a link only when all agree, orders by date then kind', () => {
    const merged = mergeChartEvents([
      { date: '2025-01-02', kind: 'sell', label: 'S', weight: -5, href: '/a' },
      { date: '2025-01-02', kind: 'buy', label: 'B1', detail: 'x', weight: 2, href: '/a' },
      { date: '2025-01-02', kind: 'buy', label: 'B2', detail: 'y', value: 7, weight: -3, href: '/b' },
      { date: '2025-01-01', kind: 'dividend', label: 'D', href: '/d' },
      { date: '2025-01-01', kind: 'bogus' as never },
      { date: '', kind: 'buy' },
    ]);
    expect(merged.map((e) => [e.date, e.kind, e.count, e.weight, e.href, e.value, e.details])).toEqual([
      ['2025-01-01', 'dividend', 1, 1, '/d', null, []],
      ['2025-01-02', 'buy', 2, 5, null, 7, ['x', 'y']],
      ['2025-01-02', 'sell', 1, 5, '/a', null, []],
    ]);
  });

  it.each([
    ['/accounts/1', true],
    ['/fire?tab=plan', true],
    ['https://example.com/', false],
    ['//example.com/x', false],
    ['/\\example.com', false],
    ['javascript:alert(1)', false],
    ['accounts', false],
    ['', false],
  ])('internal route %s → %s', (href, expected) => {
    expect(isInternalRoute(href)).toBe(expected);
  });

  it('a difference over zero deposits has no percentage', () => {
    expect(depositDifferencePercent(120, 100)).toBe(20);
    expect(depositDifferencePercent(-50, -100)).toBe(50);
    expect(depositDifferencePercent(50, 0)).toBeNull();
    expect(depositDifferencePercent(NaN, 10)).toBeNull();
  });
});
