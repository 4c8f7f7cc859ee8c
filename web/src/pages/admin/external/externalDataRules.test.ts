import { describe, expect, it } from 'vitest';
import {
  EOD_RECOVERY_MAX_BYTES, bucketFailures, canImportObservations, minuteErrorLog, nextCoverageSort, recoveryFileFits, sortCoverage,
  type CoverageRow,
} from './externalDataRules';

describe('minute activity', () => {
  it('counts unfinished requests as failures and lists them in the minute error log', () => {
    const bucket = { bucketStart: '2026-12-17T10:05:00.000Z', requestCount: 4, successCount: 1, failureCount: 0, startedCount: 3, totalDurationMs: 120 };
    expect(bucketFailures(bucket)).toBe(3);
    const attempts = [
      { id: 'a', startedAt: '2026-12-17T10:05:01.000Z', status: 'STARTED' },
      { id: 'b', startedAt: '2026-12-17T10:05:30.000Z', status: 'SUCCEEDED' },
      { id: 'c', startedAt: '2026-12-17T10:05:59.999Z', status: 'STARTED' },
      { id: 'd', startedAt: '2026-12-17T10:06:00.000Z', status: 'FAILED' },
      { id: 'e', startedAt: '2026-12-17T10:04:59.999Z', status: 'FAILED' },
      { id: 'f', startedAt: '2026-12-17T10:05:10.000Z', status: 'STARTED' },
    ];
    expect(minuteErrorLog(attempts, bucket.bucketStart).map((a) => a.id)).toEqual(['a', 'c', 'f']);
  });
});

describe('EOD recovery', () => {
  it('refuses a file of 11 MiB plus one byte before any request', () => {
    expect(recoveryFileFits(EOD_RECOVERY_MAX_BYTES)).toBe(true);
    expect(recoveryFileFits(11 * 1024 * 1024 + 1)).toBe(false);
  });

  it.each([
    [{ importable: 500, conflicts: 1, invalid: 0 }, false],
    [{ importable: 500, conflicts: 0, invalid: 2 }, false],
    [{ importable: 0, conflicts: 0, invalid: 0 }, false],
    [{ importable: 3, conflicts: 0, invalid: 0 }, true],
    [null, false],
  ])('import allowed for %o: %s', (preview, allowed) => {
    expect(canImportObservations(preview)).toBe(allowed);
  });
});

describe('EOD coverage order', () => {
  const row = (ticker: string, lastStarted: string | null, extra: Partial<CoverageRow> = {}): CoverageRow => ({
    ticker, marketplace: 'WSE', providerLabel: 'Source', customerCount: 1, latestPriceDate: null, requestedFrom: null,
    demandStatus: 'READY', demandLastRequestedAt: null, listingStatus: null, requiresAttention: false,
    lastRequest: lastStarted ? { startedAt: lastStarted, status: 'SUCCEEDED', durationMs: 10 } : null,
    ...extra,
  });
  const rows = [
    row('AAA', null),
    row('BBB', '2026-12-15T10:00:00Z'),
    row('CCC', null, { demandLastRequestedAt: '2026-12-16T09:00:00Z' }),
    row('DDD', '2026-12-17T08:00:00Z'),
    row('ABC', null),
  ];

  it('sorts by newest last request first by default, missing values last in both directions', () => {
    expect(sortCoverage(rows, 'lastRequest', true).map((r) => r.ticker)).toEqual(['DDD', 'CCC', 'BBB', 'AAA', 'ABC']);
    expect(sortCoverage(rows, 'lastRequest', false).map((r) => r.ticker)).toEqual(['BBB', 'CCC', 'DDD', 'AAA', 'ABC']);
  });

  it('compares numbers numerically and texts with numeric collation, ties by ticker', () => {
    const used = [row('X', null, { customerCount: 10 }), row('Y', null, { customerCount: 9 }), row('W', null, { customerCount: 10 })];
    expect(sortCoverage(used, 'usedBy', false).map((r) => r.ticker)).toEqual(['Y', 'W', 'X']);
    const named = [row('ETF10', null), row('etf9', null), row('ÉTF1', null)];
    expect(sortCoverage(named, 'instrument', false).map((r) => r.ticker)).toEqual(['ÉTF1', 'etf9', 'ETF10']);
    const status = [row('A', null, { demandStatus: 'READY' }), row('B', null, { listingStatus: 'DELISTED' }), row('C', null, { demandStatus: 'FAILED' })];
    expect(sortCoverage(status, 'status', false).map((r) => r.ticker)).toEqual(['B', 'C', 'A']);
  });

  it('flips the active column and starts new columns in their own direction', () => {
    expect(nextCoverageSort({ key: 'lastRequest', descending: true }, 'lastRequest')).toEqual({ key: 'lastRequest', descending: false });
    expect(nextCoverageSort({ key: 'lastRequest', descending: true }, 'problem')).toEqual({ key: 'problem', descending: true });
    expect(nextCoverageSort({ key: 'problem', descending: true }, 'provider')).toEqual({ key: 'provider', descending: false });
  });
});
