import { describe, expect, it } from 'vitest';
import { nextSummaryReload } from './summaryLoader';

describe('summary refresh schedule', () => {
  const base = { privateWorkspace: false, hasData: true, failed: false, failures: 0, recalculationState: 'READY' };
  it.each([
    [{}, 60_000],
    [{ recalculationState: 'RUNNING' }, 15_000],
    [{ privateWorkspace: true, recalculationState: 'RUNNING' }, 300_000],
    [{ hasData: false, failed: true, failures: 0 }, 1_000],
    [{ hasData: false, failed: true, failures: 2 }, 4_000],
    [{ hasData: false, failed: true, failures: 3 }, null],
    [{ hasData: true, failed: true, failures: 5 }, 60_000],
  ])('%o → %s', (change, delay) => expect(nextSummaryReload({ ...base, ...change })).toBe(delay));
});
