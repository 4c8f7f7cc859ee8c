import { describe, expect, it } from 'vitest';
import { compareLatest, dropIndex, historySeries, moveEntry, relativeBar } from './comparison';

const sp = { id: 'b1', code: 'SP', name: 'S&P' };
const cpi = { id: 'b2', code: 'CPI', name: 'CPI' };

describe('benchmark comparison', () => {
  it('compares the latest portfolio value with each benchmark of the same date', () => {
    const comparison = compareLatest(
      [{ date: '2026-01-01', accountValueBase: '900' }, { date: '2026-01-02', accountValueBase: '1000' }],
      [{ date: '2026-01-01', values: { SP: 1 } }, { date: '2026-01-02', values: { SP: '1010', CPI: 0 } }],
      [{ code: 'SP', status: 'READY' }, { code: 'CPI', status: 'READY' }],
      [sp, cpi],
    );
    expect(comparison?.portfolio).toBe(1000);
    const [first, second] = comparison!.rows;
    expect(first).toMatchObject({ value: 1010, difference: -10, unavailable: null });
    expect(first.percent).toBeCloseTo(-0.990099, 5);
    expect(first.relative).toBeCloseTo(1, 10);
    // A ready benchmark at 0: the money difference stays, the percentage goes.
    expect(second).toMatchObject({ value: 0, difference: 1000, percent: null, relative: -100, unavailable: null });
    expect(compareLatest([], [], [], [sp])).toBeNull();
  });

  // The service answers 0 on every date of a series it could not build: such a
  // series has no value at all, neither in the table, nor in the bars' scale,
  // nor as a line.
  describe('a series that is not ready has no value', () => {
    const chart = [{ date: 'd1', accountValueBase: '900' }, { date: 'd2', accountValueBase: '10000' }];
    const points = [{ date: 'd1', values: { SP: 880, CPI: 0 } }, { date: 'd2', values: { SP: '10250', CPI: 0 } }];
    const failed = { code: 'CPI', status: 'UNAVAILABLE', message: 'Historical data is temporarily unavailable' };
    it.each([
      ['unavailable at 0 beside a ready series', [{ code: 'SP', status: 'READY' }, failed], { SP: 2.5, CPI: null }, { SP: 50, CPI: null }],
      ['ready at 0 beside a ready series', [{ code: 'SP', status: 'READY' }, { code: 'CPI', status: 'READY' }], { SP: 2.5, CPI: -100 }, { SP: 2.5, CPI: 50 }],
      ['both unavailable', [{ ...failed, code: 'SP' }, failed], { SP: null, CPI: null }, { SP: null, CPI: null }],
    ])('%s', (_name, series, relative, bars) => {
      const comparison = compareLatest(chart, points, series, [sp, cpi])!;
      const rows = Object.fromEntries(comparison.rows.map((row) => [row.benchmark.code, row]));
      const relatives = comparison.rows.map((row) => row.relative);
      for (const code of ['SP', 'CPI'] as const) {
        const expected = relative[code];
        if (expected === null) {
          expect(rows[code]).toMatchObject({ value: null, difference: null, percent: null, relative: null });
          expect(rows[code].unavailable).not.toBeNull();
        } else expect(rows[code].relative).toBeCloseTo(expected, 10);
        expect(relativeBar(rows[code].relative, relatives)?.widthPercent ?? null).toBe(bars[code]);
      }
      const lines = historySeries(chart, points, ['SP', 'CPI'], series);
      for (const code of ['SP', 'CPI'] as const) {
        expect(lines.map((point) => point.values[code])).toEqual(relative[code] === null ? [null, null] : code === 'SP' ? [880, 10250] : [0, 0]);
      }
    });
    it('keeps the message of the unavailable series', () => {
      const row = compareLatest(chart, points, [failed], [cpi])!.rows[0];
      expect(row.unavailable).toEqual({ message: 'Historical data is temporarily unavailable' });
    });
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
