import { describe, expect, it } from 'vitest';
import { capToolOutput, RESULT_TOO_LONG_NOTE, sanitizeToolOutput } from './sanitize';

const nested = (levels: number): unknown => (levels === 0 ? 'leaf' : { level: nested(levels - 1) });

describe('sanitizeToolOutput', () => {
  it.each([
    ['a small number to 6 decimals', 0.1234567, 0.123457],
    ['a number of at least 1 to 2 decimals', 12.3456, 12.35],
    ['a negative number away from zero', -12.345, -12.35],
    ['a decimal text below 1 to a number', '0.123456789', 0.123457],
    ['a decimal text with three fraction digits', '-1234.5678', -1234.57],
    ['a decimal text with one fraction digit stays text', '1.5', '1.5'],
    ['a whole-number text stays text', '2026', '2026'],
    ['a date-like text stays text', '2026-03-09', '2026-03-09'],
    ['infinity to null', Number.POSITIVE_INFINITY, null],
    ['not a number to null', Number.NaN, null],
    ['undefined to null', undefined, null],
    ['a date object to its ISO date', new Date('2026-03-09T23:59:00Z'), '2026-03-09'],
    ['a boolean unchanged', false, false],
    ['300 characters unchanged', 'x'.repeat(300), 'x'.repeat(300)],
    ['301 characters to 300 and an ellipsis', 'x'.repeat(301), `${'x'.repeat(300)}…`],
  ])('%s', (_name, value, expected) => {
    expect(sanitizeToolOutput(value, 1)).toEqual(expected);
  });

  it('cuts long lists after 40 items and says how many were left out', () => {
    const out = sanitizeToolOutput({ items: Array.from({ length: 45 }, (_, i) => i + 0.5) }) as { items: unknown[] };
    expect(out.items).toHaveLength(41);
    expect(out.items[39]).toBe(39.5);
    expect(out.items[40]).toEqual({ truncated: true, omittedItems: 5 });
    expect((sanitizeToolOutput(Array.from({ length: 40 }, () => 1)) as unknown[]).length).toBe(40);
  });

  it('drops identifiers and free text, keeping the note the tool itself put at the top', () => {
    const output = {
      note: 'Kept: the tool wrote it.',
      id: 'a1',
      accountId: 'a1',
      instrumentIds: ['x'],
      revision: 'r',
      importBatchKey: 'b',
      sourceRowNumber: 4,
      missing: undefined,
      kept: null,
      Identity: 'kept: only the end "Id" counts',
      rows: [{ name: 'Broker', note: 'typed by the user', notes: 'n', comment: 'c', comments: 'c', description: 'd', email: 'e@x', ownerName: 'Ann', ownerPerson: 'p', managementPath: '/balances', externalId: 'e', value: '100.125' }],
    };
    expect(sanitizeToolOutput(output)).toEqual({
      note: 'Kept: the tool wrote it.',
      kept: null,
      Identity: 'kept: only the end "Id" counts',
      rows: [{ name: 'Broker', value: 100.13 }],
    });
  });

  it('replaces what is nested deeper than 8 levels', () => {
    // The output object is level 0; the value at level 8 is kept, the one at level 9 is replaced.
    expect(JSON.stringify(sanitizeToolOutput(nested(8)))).toBe(JSON.stringify(nested(8)));
    const deeper = JSON.stringify(sanitizeToolOutput(nested(9)));
    expect(deeper).toBe(JSON.stringify(nested(8)).replace('"leaf"', '{"level":"[nested data omitted]"}'));
  });

  it('keeps a member named "__proto__" as an ordinary member', () => {
    const out = sanitizeToolOutput(JSON.parse('{"__proto__": {"polluted": true}, "a": 1}')) as Record<string, unknown>;
    expect(Object.getPrototypeOf(out)).toBe(Object.prototype);
    expect(Object.keys(out)).toEqual(['__proto__', 'a']);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });
});

describe('capToolOutput', () => {
  // {"t":"…"} is 8 characters plus the text.
  const output = (chars: number) => ({ t: 'a'.repeat(chars - 8) });

  it.each([
    [60_000, undefined, false],
    [60_001, undefined, true],
    [60_001, 100_000, false],
    [100_001, 100_000, true],
  ])('%i characters under the maximum %s: truncated %s', (chars, max, truncated) => {
    const value = output(chars);
    expect(JSON.stringify(value)).toHaveLength(chars);
    expect(capToolOutput(value, max)).toEqual(truncated ? { ok: true, truncated: true, data: { note: RESULT_TOO_LONG_NOTE } } : { ok: true, truncated: false, data: value });
  });
});
