// @vitest-environment node
import { expect, it } from 'vitest';
import { describeInTimeZones } from '../money/testTimeZones.ts';
import {
  earlyClose, easterSunday, exchangeHolidays, isEodCurrent, isEodForExpectedSession, marketSessionState,
  missingSessions, quoteFetchSchedule, tradingDays,
} from './calendar.ts';
import { fxRateQuality, isPolishBusinessDay, lastPolishBusinessDay, polishHolidays } from './polishCalendar.ts';
import { zonedParts, zonedTimeToInstant } from './zoned.ts';

// Every calendar rule must give the same answer whatever the device's time zone.
const JANUARY_OFFSETS: Record<string, number> = { UTC: 0, 'Pacific/Kiritimati': -840, 'America/Los_Angeles': 480, 'Europe/Warsaw': -60 };

describeInTimeZones('market calendars', (zone) => {
  it('runs in the intended device zone', () => {
    expect(new Date(2026, 0, 15).getTimezoneOffset()).toBe(JANUARY_OFFSETS[zone]);
  });

  it('computes Western Easter', () => {
    for (const [year, easter] of [[2000, '2000-04-23'], [2019, '2019-04-21'], [2024, '2024-03-31'], [2025, '2025-04-20'],
      [2026, '2026-04-05'], [2038, '2038-04-25'], [2285, '2285-03-22']] as const) {
      expect(easterSunday(year)).toBe(easter);
    }
  });

  it('closes the Warsaw exchange around Easter 2026 and on Corpus Christi', () => {
    expect(exchangeHolidays('WSE', '2026-03-25', '2026-04-15')).toEqual(['2026-04-03', '2026-04-06']);
    expect(tradingDays({ from: '2026-03-30', to: '2026-04-10', exchangeCode: 'XWAR' })).toEqual([
      '2026-03-30', '2026-03-31', '2026-04-01', '2026-04-02', '2026-04-07', '2026-04-08', '2026-04-09', '2026-04-10',
    ]);
    expect(exchangeHolidays('WSE', '2026-06-01', '2026-06-30')).toEqual(['2026-06-04']);
    expect(missingSessions({
      from: '2026-03-30', to: '2026-04-10', exchangeCode: 'WSE', closedDates: ['2026-04-09'],
      availableDates: ['2026-03-30', '2026-03-31', '2026-04-01', '2026-04-02', '2026-04-08'],
    })).toEqual(['2026-04-07', '2026-04-10']);
    // 24 December is an exchange holiday in every year.
    expect(exchangeHolidays('WSE', '2024-12-20', '2024-12-31')).toEqual(['2024-12-24', '2024-12-25', '2024-12-26', '2024-12-31']);
  });

  it('moves London and New York holidays as the rules say', () => {
    // Christmas 2021 on a Saturday, Boxing Day 2020 on a Saturday.
    expect(exchangeHolidays('LON', '2021-12-20', '2021-12-31')).toEqual(['2021-12-27', '2021-12-28']);
    expect(exchangeHolidays('LON', '2020-12-20', '2020-12-31')).toEqual(['2020-12-25', '2020-12-28']);
    // New Year 2022 on a Saturday is observed on the Friday before, found from the next year's rules.
    expect(exchangeHolidays('NYSE', '2021-12-30', '2021-12-31')).toEqual(['2021-12-31']);
    expect(exchangeHolidays('NASDAQGS', '2025-11-01', '2025-11-30')).toEqual(['2025-11-27']);
    expect(exchangeHolidays('NYSE', '2025-01-01', '2025-01-31')).toEqual(['2025-01-01', '2025-01-09', '2025-01-20']);
    expect(exchangeHolidays('PAR', '2027-12-20', '2027-12-31')).toEqual(['2027-12-25']);
    expect(exchangeHolidays('MIL', '2026-12-20', '2026-12-31')).toEqual(['2026-12-24', '2026-12-25', '2026-12-31']);
    expect(tradingDays({ from: '2026-04-03', to: '2026-04-06', category: 'CRYPTO_SPOT', exchangeCode: 'WSE' })).toHaveLength(4);
    expect(tradingDays({ from: '2026-04-06', to: '2026-04-03', exchangeCode: 'WSE' })).toEqual([]);
  });

  it('knows the early closes', () => {
    expect(earlyClose('NYSE', '2025-11-28')).toEqual({ hour: 13, minute: 0 });
    expect(earlyClose('NYSE', '2025-12-24')).toEqual({ hour: 13, minute: 0 });
    expect(earlyClose('EBR', '2025-12-31')).toEqual({ hour: 14, minute: 5 });
    expect(earlyClose('XLON', '2025-12-24')).toEqual({ hour: 12, minute: 30 });
    expect(earlyClose('MIL', '2025-12-24')).toBeNull();
    expect(earlyClose('NYSE', '2025-11-27')).toBeNull();
  });

  it('converts wall-clock times across daylight-saving changes', () => {
    expect(new Date(zonedTimeToInstant('2026-03-29', 9, 0, 'Europe/Warsaw')).toISOString()).toBe('2026-03-29T07:00:00.000Z');
    expect(new Date(zonedTimeToInstant('2026-10-25', 9, 0, 'Europe/Warsaw')).toISOString()).toBe('2026-10-25T08:00:00.000Z');
    expect(new Date(zonedTimeToInstant('2026-03-08', 9, 30, 'America/New_York')).toISOString()).toBe('2026-03-08T13:30:00.000Z');
    expect(zonedParts('2024-12-31T23:30:00Z', 'Europe/Warsaw')).toEqual({ year: 2025, month: 1, day: 1, hour: 0, minute: 30, second: 0 });
    expect(zonedParts(Date.UTC(2026, 5, 1, 4, 0, 5), 'America/New_York')).toEqual({ year: 2026, month: 6, day: 1, hour: 0, minute: 0, second: 5 });
  });

  it('waits for publication after an early close in New York', () => {
    const state = marketSessionState({ exchangeCode: 'NYSE', now: '2025-11-28T19:00:00Z' });
    expect(state).toEqual({
      phase: 'AWAITING_PUBLICATION',
      sessionDay: '2025-11-28',
      latestRequiredSession: '2025-11-26',
      closesAt: '2025-11-28T18:00:00.000Z',
      publishesAt: '2025-11-28T20:00:00.000Z',
      timeZone: 'America/New_York',
    });
    expect(marketSessionState({ exchangeCode: 'NYSE', now: '2025-11-28T19:00:00Z', publicationDelayMinutes: 30 }).phase).toBe('PUBLISHED');
  });

  it('follows the Warsaw session through Easter 2026', () => {
    const easterMonday = marketSessionState({ exchangeCode: 'WSE', now: '2026-04-06T10:00:00Z' });
    expect(easterMonday).toMatchObject({ phase: 'MARKET_CLOSED', sessionDay: '2026-04-02', latestRequiredSession: '2026-04-02' });
    const tuesdayEvening = marketSessionState({ exchangeCode: 'WSE', now: '2026-04-07T15:30:00Z' });
    expect(tuesdayEvening).toMatchObject({
      phase: 'AWAITING_PUBLICATION', sessionDay: '2026-04-07', latestRequiredSession: '2026-04-02',
      closesAt: '2026-04-07T15:05:00.000Z', publishesAt: '2026-04-07T17:05:00.000Z', timeZone: 'Europe/Warsaw',
    });
    expect(marketSessionState({ exchangeCode: 'WSE', now: '2026-04-07T17:05:00Z' }).phase).toBe('PUBLISHED');
    expect(marketSessionState({ category: 'CRYPTO_SPOT', now: '2026-04-05T12:00:00Z' })).toMatchObject({
      phase: 'MARKET_OPEN', sessionDay: '2026-04-05', latestRequiredSession: '2026-04-04', closesAt: '2026-04-06T00:00:00.000Z',
      publishesAt: '2026-04-06T01:30:00.000Z',
    });
  });

  it('schedules quote fetches around sessions and holidays', () => {
    expect(quoteFetchSchedule({ exchangeCode: 'WSE', now: '2026-04-07T06:00:00Z' }))
      .toEqual({ shouldFetch: false, nextAttemptAt: '2026-04-07T07:00:00.000Z', phase: 'BEFORE_OPEN' });
    expect(quoteFetchSchedule({ exchangeCode: 'WSE', now: '2026-04-07T15:30:00Z' }))
      .toEqual({ shouldFetch: true, nextAttemptAt: '2026-04-07T15:30:00.000Z', phase: 'MARKET_SESSION' });
    expect(quoteFetchSchedule({ exchangeCode: 'WSE', now: '2026-04-07T15:36:00Z' }))
      .toEqual({ shouldFetch: false, nextAttemptAt: '2026-04-08T07:00:00.000Z', phase: 'MARKET_CLOSED' });
    expect(quoteFetchSchedule({ exchangeCode: 'WSE', now: '2026-04-03T09:00:00Z' }))
      .toEqual({ shouldFetch: false, nextAttemptAt: '2026-04-07T07:00:00.000Z', phase: 'MARKET_CLOSED' });
    expect(quoteFetchSchedule({ category: 'CRYPTO_SPOT', now: '2026-04-05T01:00:00Z' }))
      .toEqual({ shouldFetch: true, nextAttemptAt: '2026-04-05T01:00:00.000Z', phase: 'CONTINUOUS' });
    const allClosed = Array.from({ length: 20 }, (_, i) => `2026-04-${String(i + 8).padStart(2, '0')}`);
    expect(quoteFetchSchedule({ exchangeCode: 'WSE', closedDates: allClosed, now: '2026-04-07T16:00:00Z' }))
      .toEqual({ shouldFetch: false, nextAttemptAt: '2026-04-08T16:00:00.000Z', phase: 'MARKET_CLOSED' });
  });

  it('decides whether a stored close is current', () => {
    const wse = { exchangeCode: 'WSE' };
    expect(isEodCurrent({ ...wse, eodSessionDay: '2026-04-02', now: '2026-04-07T15:30:00Z' })).toBe(true);
    expect(isEodCurrent({ ...wse, eodSessionDay: '2026-04-07', now: '2026-04-07T15:30:00Z' })).toBe(true);
    expect(isEodCurrent({ ...wse, eodSessionDay: '2026-04-02', now: '2026-04-07T17:10:00Z' })).toBe(false);
    expect(isEodCurrent({ ...wse, eodSessionDay: '2026-04-02', now: '2026-04-06T10:00:00Z' })).toBe(true);
    expect(isEodCurrent({ category: 'CRYPTO_SPOT', eodSessionDay: '2026-04-05', now: '2026-04-05T23:00:00Z' })).toBe(true);
    expect(isEodCurrent({ category: 'CRYPTO_SPOT', eodSessionDay: '2026-04-04', now: '2026-04-05T23:00:00Z' })).toBe(false);
    expect(isEodForExpectedSession({ ...wse, eodSessionDay: '2026-04-07', now: '2026-04-08T08:00:00Z' })).toBe(false);
    expect(isEodForExpectedSession({ ...wse, eodSessionDay: '2026-04-08', now: '2026-04-08T08:00:00Z' })).toBe(true);
    expect(isEodForExpectedSession({ ...wse, eodSessionDay: '2026-04-07', now: '2026-04-08T06:00:00Z' })).toBe(true);
  });

  it('keeps the central-bank calendar', () => {
    expect(polishHolidays(2026)).toEqual([
      '2026-01-01', '2026-01-06', '2026-04-06', '2026-05-01', '2026-05-03', '2026-06-04', '2026-08-15',
      '2026-11-01', '2026-11-11', '2026-12-24', '2026-12-25', '2026-12-26',
    ]);
    expect(polishHolidays(2010)).not.toContain('2010-01-06');
    expect(isPolishBusinessDay('2024-12-24')).toBe(true);
    expect(isPolishBusinessDay('2025-12-24')).toBe(false);
    expect(isPolishBusinessDay('2005-04-08')).toBe(false);
    expect(isPolishBusinessDay('2026-04-03')).toBe(true); // Good Friday
    expect(isPolishBusinessDay('2026-02-30')).toBe(false);
    expect(lastPolishBusinessDay('2026-04-06')).toBe('2026-04-03');
    expect(lastPolishBusinessDay('2026-04-07')).toBe('2026-04-07');
    expect(lastPolishBusinessDay('nonsense')).toBeNull();
  });

  it('grades NBP rates around Good Friday, Easter Monday and Corpus Christi 2026', () => {
    expect.soft(fxRateQuality('2026-04-03', '2026-04-03')).toBe('VERIFIED');
    expect.soft(fxRateQuality('2026-04-03', '2026-04-02')).toBe('STALE_FX');
    expect.soft(fxRateQuality('2026-04-04', '2026-04-03')).toBe('MARKET_CLOSED');
    expect.soft(fxRateQuality('2026-04-04', '2026-04-02')).toBe('STALE_FX');
    expect.soft(fxRateQuality('2026-04-06', '2026-04-03')).toBe('MARKET_CLOSED');
    expect.soft(fxRateQuality('2026-04-07', '2026-04-03')).toBe('STALE_FX');
    expect.soft(fxRateQuality('2026-06-04', '2026-06-03')).toBe('MARKET_CLOSED');
    expect.soft(fxRateQuality('2026-06-05', '2026-06-03')).toBe('STALE_FX');
    expect.soft(fxRateQuality('2026-06-05', '2026-06-05')).toBe('VERIFIED');
    expect.soft(fxRateQuality('bad', 'bad')).toBe('STALE_FX');
  });
});
