import { describe, expect, it } from 'vitest';
import { describeInTimeZones } from '../money/testTimeZones.ts';
import { instantMs, isoInstant } from './instants.ts';

describeInTimeZones('stored instants', () => {
  it.each([
    ['2024-03-10T12:00:00Z', '2024-03-10T12:00:00.000Z'],
    ['2024-03-10T12:00:00.5Z', '2024-03-10T12:00:00.500Z'],
    ['2024-03-10T12:00:00.123456789Z', '2024-03-10T12:00:00.123Z'],
    ['2024-03-10T14:00:00+02:00', '2024-03-10T12:00:00.000Z'],
    ['2024-03-10T07:30:00-0430', '2024-03-10T12:00:00.000Z'],
    ['2024-03-10 12:00:00', '2024-03-10T12:00:00.000Z'],
    ['2024-03-10T12:00', '2024-03-10T12:00:00.000Z'],
    ['2024-03-10', '2024-03-10T00:00:00.000Z'],
    ['0099-01-01T00:00:00Z', '0099-01-01T00:00:00.000Z'],
  ])('reads %s as %s in UTC', (text, iso) => {
    expect(isoInstant(text)).toBe(iso);
  });

  it.each(['2024-02-30T00:00:00Z', '2024-03-10T24:00:00Z', '2024-03-10T12:60:00Z', 'March 10, 2024', '1710072000000', '', null])('refuses %j', (text) => {
    expect(instantMs(text)).toBeNull();
  });
});
