// Test helper: runs a block of cases under device time zones on both sides of
// UTC, with and without daylight saving, so a local-time leak cannot hide.

import { afterAll, beforeAll, describe } from 'vitest';

export const TEST_TIME_ZONES = ['UTC', 'Pacific/Kiritimati', 'America/Los_Angeles', 'Europe/Warsaw'] as const;

export function describeInTimeZones(title: string, body: (timeZone: string) => void): void {
  describe.each(TEST_TIME_ZONES)(`${title} in time zone %s`, (timeZone) => {
    const original = process.env.TZ;
    beforeAll(() => {
      process.env.TZ = timeZone;
    });
    afterAll(() => {
      // Assigning undefined would store the text "undefined".
      if (original === undefined) delete process.env.TZ;
      else process.env.TZ = original;
    });
    body(timeZone);
  });
}
