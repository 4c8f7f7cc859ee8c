import { describe, expect, it } from 'vitest';
import { compareLatest, dropIndex, moveEntry, relativeBar } from './comparison';

const sp = { id: 'b1', code: 'SP', name: 'S&P' };
const cpi = { id: 'b2', code: 'CPI', name: 'CPI' };

describe('benchmark comparison', () => {
  it('compares the latest portfolio value with each benchmark of the same date', () => {
    const comparison = compareLatest(
      [{ date: '2026-01-01', accountValueBase: '900' }, { date: '2026-01-02', accountValueBase: '1000' }],
      [{ date: '2026-01-01', values: { SP: 1 } }, { date: '2026-01-02', values: { SP: '1010', CPI: 0 } }],
      [{ code: 'SP', status: 'READY' }, { code: 'CPI', status: 'DELAYED', message: 'Late data' }],
      [sp, cpi],
    );
    expect(comparison?.portfolio).toBe(1000);
    const [first, second] = comparison!.rows;
    expect(first).toMatchObject({ value: 1010, difference: -10, unavailable: null });
    expect(first.percent).toBeCloseTo(-0.990099, 5);
    expect(first.relative).toBeCloseTo(1, 10);
    // A benchmark value of 0: the money difference stays, the percentage goes.
    expect(second).toMatchObject({ value: 0, difference: 1000, percent: null, relative: -100, unavailable: { message: 'Late data' } });
    expect(compareLatest([], [], [], [sp])).toBeNull();
  });

  it('leaves the relative difference out when the portfolio is 0', () => {
    const row = compareLatest([{ date: 'd', accountValueBase: 0 }], [{ date: 'd', values: { SP: 5 } }], [], [sp])!.rows[0];
    expect(row).toMatchObject({ difference: -5, percent: -100, relative: null });
  });

  it('draws relative bars scaled to the largest, at least 2.5 % wide', () => {
    const all = [1, -0.2, 0.01, null];
    expect(relativeBar(1, all)).toEqual({ side: 'right', widthPercent: 50 });
    expect(relativeBar(-0.2, all)).toEqual({ side: 'left', widthPercent: 10 });
    expect(relativeBar(0.01, all)).toEqual({ side: 'right', widthPercent: 2.5 });
    expect(relativeBar(null, all)).toBeNull();
    // Below half a percent the scale holds at 0.5.
    expect(relativeBar(0.1, [0.1, 0.2])).toEqual({ side: 'right', widthPercent: 10 });
  });

  it('moves entries by drop halves and by one place', () => {
    const list = ['a', 'b', 'c', 'd'];
    expect(moveEntry(list, 0, dropIndex(0, 2, true))).toEqual(['b', 'a', 'c', 'd']);
    expect(moveEntry(list, 0, dropIndex(0, 2, false))).toEqual(['b', 'c', 'a', 'd']);
    expect(moveEntry(list, 3, dropIndex(3, 0, true))).toEqual(['d', 'a', 'b', 'c']);
    expect(moveEntry(list, 1, 0)).toEqual(['b', 'a', 'c', 'd']);
  });
});
