import { expect, it } from 'vitest';
import {
  addDays, addMonthsClamped, dateAtNoon, daysBetween, deviceToday, isIsoDate, parseInstant, weekdayOf, yearInZone,
} from './dates';
import { describeInTimeZones } from './testTimeZones';

// The date helpers must not depend on the device time zone.
describeInTimeZones('calendar dates', () => {
  it.each([
    ['2024-02-28', 1, '2024-02-29'], ['2024-03-01', -1, '2024-02-29'], ['2025-03-30', 1, '2025-03-31'],
    ['2025-10-26', 1, '2025-10-27'], ['2024-12-31', 1, '2025-01-01'], ['2024-01-01', -366, '2022-12-31'],
  ])('addDays(%s, %i) = %s', (date, n, expected) => {
    expect(addDays(date, n)).toBe(expected);
  });

  it.each([
    ['2023-01-31', 1, '2023-02-28'], ['2024-03-31', -1, '2024-02-29'], ['2024-01-31', 1, '2024-02-29'],
    ['2023-11-30', 3, '2024-02-29'], ['2024-05-15', -17, '2022-12-15'], ['2024-08-31', 0, '2024-08-31'],
  ])('addMonthsClamped(%s, %i) = %s', (date, months, expected) => {
    expect(addMonthsClamped(date, months)).toBe(expected);
  });

  it('days between, weekday and noon anchor', () => {
    expect(daysBetween('2024-03-10', '2024-03-01')).toBe(0);
    expect(daysBetween('2025-03-01', '2025-04-01')).toBe(31);
    expect(daysBetween('2024-01-01', '2025-01-01')).toBe(366);
    expect(weekdayOf('2024-02-29')).toBe(4);
    expect(weekdayOf('2025-03-30')).toBe(0);
    expect(dateAtNoon('2025-03-30').toISOString()).toBe('2025-03-30T12:00:00.000Z');
  });

  it('parseInstant answers null for missing or unparsable values', () => {
    expect(parseInstant('2024-05-01T10:00:00Z')).toBe(Date.UTC(2024, 4, 1, 10));
    expect(parseInstant(0)).toBe(0);
    for (const v of ['', null, undefined, 'soon', Number.NaN, Number.POSITIVE_INFINITY, {}]) expect(parseInstant(v)).toBeNull();
  });

  it('yearInZone follows the named zone, not the device', () => {
    const instant = Date.UTC(2024, 11, 31, 23, 30);
    expect(yearInZone(instant, 'UTC')).toBe(2024);
    expect(yearInZone(instant, 'Europe/Warsaw')).toBe(2025);
    expect(yearInZone(instant, 'America/New_York')).toBe(2024);
  });

  it('rejects malformed dates rather than returning an invalid one', () => {
    for (const bad of ['2024-02-30', '2023-02-29', '1900-02-29', '2024-04-31', '2024-13-01', '2024-00-10', '2024-01-00', '24-01-01', '2024-1-1', '2024/01/01', '2024-01-1a', ' 2024-01-01', '2024-01-01 ', '２０２４-01-01', '']) {
      expect(isIsoDate(bad)).toBe(false);
      expect(() => addDays(bad, 1)).toThrow(RangeError);
    }
    for (const good of ['2024-02-29', '2000-02-29', '0000-02-29', '2023-12-31', '9999-12-31', '0001-01-01']) expect(isIsoDate(good)).toBe(true);
    for (const other of [20240101, null, undefined, {}]) expect(isIsoDate(other)).toBe(false);
  });

  it('keeps years below 100 and refuses results beyond year 9999', () => {
    expect(addDays('0050-01-01', 1)).toBe('0050-01-02');
    expect(addMonthsClamped('0099-12-31', 2)).toBe('0100-02-28');
    expect(daysBetween('0099-12-31', '0100-01-01')).toBe(1);
    expect(weekdayOf('0001-01-01')).toBe(1);
    expect(() => addDays('9999-12-31', 1)).toThrow(RangeError);
  });

  it('deviceToday reads the local calendar date', () => {
    expect(deviceToday(new Date(2024, 1, 29, 23, 59))).toBe('2024-02-29');
  });
});
