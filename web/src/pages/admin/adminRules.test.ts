import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { activityClass, adminFilterQuery, applyPreset, cacheDurationParts, editRange, formatAdminDuration, initialAdminFilters, jobLabelKey, runProgress } from './adminRules';
import { sourceLabel } from './QuoteHistory';
import { dictionary } from '../../i18n/dictionary';

describe('console rules', () => {
  it.each([
    [999, '999 ms'],
    [1500, '1.5 s'],
    [59_949, '59.9 s'],
    [61_500, '1m 2s'],
    [3_600_000, '60m 0s'],
  ])('duration %i reads %s', (ms, text) => expect(formatAdminDuration(ms)).toBe(text));

  it.each([
    [null, 'activity-never'],
    [0, 'activity-current'],
    [1, 'activity-current'],
    [7, 'activity-recent'],
    [8, 'activity-aging'],
    [30, 'activity-aging'],
    [31, 'activity-inactive'],
  ])('inactive days %s → %s', (days, cls) => expect(activityClass(days)).toBe(cls));

  it('cache durations read in minutes below an hour, else hours', () => {
    expect([cacheDurationParts(1), cacheDurationParts(30), cacheDurationParts(60), cacheDurationParts(90)]).toEqual([
      { unit: 'min', value: 1 },
      { unit: 'min', value: 30 },
      { unit: 'hr', value: 1 },
      { unit: 'hr', value: 1.5 },
    ]);
  });
});

describe('worker labels and progress', () => {
  it.each([
    ['daily-valuation-history', 'console', 'Valuation history'],
    ['global-eod-market-data-demand', 'console', 'Market EOD quotes'],
    ['currency-fx-sync', 'console', 'Currency FX sync'],
    ['currency-fx-sync', 'log', 'FX rate synchronization'],
    ['eod-market-price-sync', 'log', 'EOD market quotes'],
    ['benchmark-eod-sync', 'console', 'Benchmarks EOD'],
    ['benchmark-eod-sync', 'log', null],
    ['nightly-cleanup', 'console', null],
  ] as const)('%s on the %s page reads %s', (job, page, text) => {
    const key = jobLabelKey(job, page);
    expect(key === null ? null : dictionary.get(key)?.en).toBe(text);
  });

  it('progress comes from the newest "Progress " entry', () => {
    const entry = (message: string) => ({ createdAt: '2026-12-17T10:00:00Z', level: 'INFO', message });
    expect(runProgress([entry('Valuation history of 1 accounts.')])).toBeNull();
    expect(runProgress([entry('Progress 0/30 days'), entry('fetched prices'), entry('Progress 12/30 days'), entry('writing')])).toBe('12/30');
  });
});

describe('console filters in Europe/Warsaw', () => {
  const original = process.env.TZ;
  beforeAll(() => (process.env.TZ = 'Europe/Warsaw'));
  afterAll(() => (original === undefined ? delete process.env.TZ : (process.env.TZ = original)));
  const now = new Date('2026-12-17T13:30:00Z');

  it('a `to` of 14:05 in December is sent as 13:05:59.999Z; `from` whole minutes; e-mail trimmed; blank extras left out', () => {
    const filters = { ...editRange(editRange(initialAdminFilters(now), 'from', '2026-12-17T00:00'), 'to', '2026-12-17T14:05'), workspaceId: 'w1', userEmail: '  ann@example.com ' };
    const query = adminFilterQuery(filters, { runStatus: 'FAILED', search: '  ' });
    expect(Object.fromEntries(query)).toEqual({
      workspaceId: 'w1',
      userEmail: 'ann@example.com',
      from: '2026-12-16T23:00:00.000Z',
      to: '2026-12-17T13:05:59.999Z',
      runStatus: 'FAILED',
    });
  });

  it('"All time" sends allTime and no range; editing "From" afterwards turns it off', () => {
    const all = applyPreset(initialAdminFilters(now), 'allTime', now);
    expect(Object.fromEntries(adminFilterQuery(all))).toEqual({ allTime: 'true' });
    const edited = editRange(all, 'from', '2026-12-01T08:00');
    expect([edited.allTime, edited.preset]).toEqual([false, null]);
    expect(Object.fromEntries(adminFilterQuery(edited))).toEqual({ from: '2026-12-01T07:00:00.000Z' });
  });

  it('a preset range runs to the time of each request: what happened after the view opened is asked for', () => {
    const opened = initialAdminFilters(now);
    const later = new Date('2026-12-17T13:32:10Z');
    expect(Object.fromEntries(adminFilterQuery(opened, {}, later))).toEqual({ from: '2026-12-16T23:00:00.000Z', to: '2026-12-17T13:32:59.999Z' });
    const week = applyPreset(opened, 'lastWeek', now);
    expect(Object.fromEntries(adminFilterQuery(week, {}, later))).toEqual({ from: '2026-12-10T13:32:00.000Z', to: '2026-12-17T13:32:59.999Z' });
  });

  it('the initial filters run from local midnight today to now; a week back is seven days', () => {
    expect(initialAdminFilters(now)).toMatchObject({ from: '2026-12-17T00:00', to: '2026-12-17T14:30', preset: 'today', allTime: false });
    expect(applyPreset(initialAdminFilters(now), 'lastWeek', now).from).toBe('2026-12-10T14:30');
  });
});

describe('quote source labels', () => {
  it.each([
    ['YAHOO_CARRY_FORWARD', 'Yahoo Finance'],
    ['YAHOO_FINANCE', 'Yahoo Finance'],
    ['TALLOWMERE_RETAIL_BOND_NOMINAL', 'Brannoway'],
    ['INTERNAL_CARRY_FORWARD', 'wewnętrzne'],
    ['unknown', 'nieznane'],
    ['SOME_NEW_FEED', 'some new feed'],
  ])('source %s is shown in Polish as %s', (raw, polish) => {
    expect(sourceLabel(raw, (key) => dictionary.get(key)?.pl ?? key)).toBe(polish);
  });
});
