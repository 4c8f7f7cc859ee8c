import { describe, expect, it } from 'vitest';
import {
  countOlderThan14Days, initialProfileForm, parseProfileForm, selectAllCount, selectAllQueue,
  type EtfCandidate, type EtfImportRow, type EtfProfileForm,
} from './etfProfileRules';

const candidate = (i: number, snapshotDate: string | null = null, hasSharedProfile = snapshotDate != null): EtfCandidate => ({
  instrumentId: `etf-${i}`, ticker: `T${i}`, name: `Fund ${i}`, marketplace: 'XETRA', hasSharedProfile, snapshotDate,
});

const emptyForm: EtfProfileForm = {
  terPercent: '', terAsOfDate: '2026-12-01', terSource: 'Issuer factsheet', snapshotDate: '2026-12-01', source: '',
  countries: '', regions: '', sectors: '', economicCurrencies: '', holdings: '',
};

describe('ETF fetch queue and summary', () => {
  it('select-all reads and queues at most the first 100 of 120 candidates', () => {
    const list = Array.from({ length: 120 }, (_, i) => candidate(i));
    expect(selectAllCount(list)).toBe(100);
    const queue = selectAllQueue(list);
    expect(queue).toHaveLength(100);
    expect(queue[0]).toBe('etf-0');
    expect(queue[99]).toBe('etf-99');
    expect(selectAllCount(list.slice(0, 7))).toBe(7);
  });

  it('counts shared profiles whose snapshot is more than 14 days old', () => {
    const now = new Date('2026-12-17T10:00:00Z');
    expect(countOlderThan14Days([candidate(1, '2026-12-02')], now)).toBe(1); // 15 days
    expect(countOlderThan14Days([candidate(2, '2026-12-04')], now)).toBe(0); // 13 days
    expect(countOlderThan14Days([candidate(3, '2026-01-01', false), candidate(4, null)], now)).toBe(0);
  });
});

describe('manual ETF profile', () => {
  it('prefills from the row, falling back to the snapshot date, today and the manual source', () => {
    const row: EtfImportRow = {
      terPercent: 0.2, terAsOfDate: null, terSource: null, snapshotDate: '2026-11-30', source: null,
      lookThrough: {
        countries: [{ name: 'Poland', weightPercent: 35.5 }], regions: [], sectors: [], economicCurrencies: [],
        holdings: [{ ticker: null, name: 'Cash', weightPercent: '1.5' }, { ticker: 'AAPL', name: 'Apple Inc.', weightPercent: 6.2 }],
      },
    };
    const form = initialProfileForm(row, '2026-12-17');
    expect(form).toMatchObject({
      terPercent: '0.2', terAsOfDate: '2026-11-30', terSource: '', snapshotDate: '2026-11-30', source: 'Manual admin profile',
      countries: 'Poland | 35.5', regions: '', holdings: ' | Cash | 1.5\nAAPL | Apple Inc. | 6.2',
    });
    const missing = initialProfileForm({ terPercent: null, terAsOfDate: null, terSource: null, snapshotDate: null, source: null, lookThrough: null }, '2026-12-17');
    expect(missing).toMatchObject({ terPercent: '', terAsOfDate: '2026-12-17', snapshotDate: '2026-12-17', holdings: '' });
    // The prefilled texts parse back into the same profile.
    const parsed = parseProfileForm(form);
    expect(parsed.ok && parsed.body.lookThrough.holdings[0]).toEqual({ ticker: null, name: 'Cash', weightPercent: '1.5' });
  });

  it('parses groups, keeps weights as texts, empty groups as empty lists and empty tickers as null', () => {
    const result = parseProfileForm({
      ...emptyForm,
      terPercent: ' 0.07 ', terSource: '  Issuer factsheet  ', source: '  Manual correction ',
      countries: '\n  Poland | 35.5 \n\nGermany|10\n',
      holdings: ' | Cash | 1.5\nAAPL | Apple Inc. | 6.20',
    });
    expect(result).toEqual({
      ok: true,
      body: {
        terPercent: '0.07', terAsOfDate: '2026-12-01', terSource: 'Issuer factsheet', snapshotDate: '2026-12-01', source: 'Manual correction',
        lookThrough: {
          countries: [{ name: 'Poland', weightPercent: '35.5' }, { name: 'Germany', weightPercent: '10' }],
          regions: [], sectors: [], economicCurrencies: [],
          holdings: [{ ticker: null, name: 'Cash', weightPercent: '1.5' }, { ticker: 'AAPL', name: 'Apple Inc.', weightPercent: '6.20' }],
        },
      },
    });
  });

  it('clearing the TER sends TER, its date and its source as null', () => {
    const result = parseProfileForm({ ...emptyForm, terPercent: '   ' });
    expect(result.ok && [result.body.terPercent, result.body.terAsOfDate, result.body.terSource, result.body.source]).toEqual([null, null, null, null]);
  });

  it.each([
    ['a country line without "|"', { countries: 'Poland | 30\n\nGermany 10' }, { kind: 'group', field: 'countries', line: 3 }],
    ['a sector with three parts', { sectors: 'Tech | IT | 20' }, { kind: 'group', field: 'sectors', line: 1 }],
    ['a region without a weight', { regions: 'Europe | ' }, { kind: 'group', field: 'regions', line: 1 }],
    ['a holding with two parts', { holdings: 'AAPL | 6.2' }, { kind: 'holding', line: 1 }],
    ['a holding without a name', { holdings: 'MSFT | Microsoft | 5\nAAPL |  | 6.2' }, { kind: 'holding', line: 2 }],
    ['a weight that is no decimal number', { economicCurrencies: 'EUR | about 40' }, { kind: 'weight', field: 'economicCurrencies', line: 1 }],
    ['a holding weight with a percent sign', { holdings: 'AAPL | Apple | 6.2%' }, { kind: 'weight', field: 'holdings', line: 1 }],
    ['a TER that is no decimal number', { terPercent: '0,2x' }, { kind: 'ter' }],
  ])('refuses %s', (_, patch, error) => {
    expect(parseProfileForm({ ...emptyForm, ...patch })).toEqual({ ok: false, error });
  });
});
