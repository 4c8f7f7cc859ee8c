import { strFromU8, unzipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { archiveSegment, createDiagnosticArchive, DIAGNOSTIC_README } from './diagnosticArchive';

const base = {
  version: 1,
  state: 'READY',
  valuationCount: 3,
  dayCount: 2,
  emptyReason: 'NOT_EMPTY',
  quality: { COMPLETE: 3, ESTIMATED: 0, PROVISIONAL: 0, INCOMPLETE: 0, UNKNOWN: 0 },
  observations: { missingPrices: 0, missingFx: 0, estimatedPrices: 0, provisionalPrices: 0, provisionalFx: 0 },
  hidden: { dailyNoPrevious: 1, dailyUnreliable: 0, dailyInvalidNumbers: 0, xirrUnreliable: 0, drawdownUnreliable: 0, xirrNoSolution: 0 },
  appVersion: '0.1.246',
  capturedAt: '2026-03-10T12:00:00.000Z',
  visibleDayCount: 2,
};

const json = (files: Record<string, Uint8Array>, name: string) => JSON.parse(strFromU8(files[name]));

describe('diagnostic archive', () => {
  it('files each listing under its encoded exchange and numbered folder, in the fixed entry order', () => {
    const quote = { date: '2026-03-09', source: 'YAHOO', quality: 'VERIFIED', hasUsablePrice: true };
    const report = {
      ...base,
      market: {
        listings: [
          { exchange: 'XETR.DE', ticker: 'SAP', currency: 'EUR', lifecycle: null, quoteHistory: [quote], latestQuote: null, persistedValuationIssues: [{ date: '2026-03-08', reason: 'MISSING_PRICE' }] },
          { exchange: 'WSE', ticker: 'CON', currency: 'PLN', lifecycle: null, quoteHistory: [], latestQuote: null, persistedValuationIssues: [] },
        ],
        valuationDays: [{ date: '2026-03-09', quality: 'COMPLETE' }],
        fx: [{ base: 'PLN', quote: 'EUR', observations: [] }],
        persistedFxIssues: [{ date: '2026-03-08', currency: 'EUR', reason: 'MISSING_FX' }],
        unresolvedListingIssues: [],
      },
    };
    const files = unzipSync(createDiagnosticArchive(report));
    expect(Object.keys(files)).toEqual([
      'listings/XETR%2EDE/001-SAP-EUR/metadata.json',
      'listings/XETR%2EDE/001-SAP-EUR/quotes.json',
      'listings/XETR%2EDE/001-SAP-EUR/issues.json',
      'listings/WSE/002-_CON-PLN/metadata.json',
      'listings/WSE/002-_CON-PLN/quotes.json',
      'listings/WSE/002-_CON-PLN/issues.json',
      'summary.json',
      'history/valuation-days.json',
      'history/unresolved-listing-issues.json',
      'fx/issues.json',
      'fx/001-PLN-EUR.json',
      'README.txt',
    ]);
    expect(json(files, 'listings/XETR%2EDE/001-SAP-EUR/metadata.json')).toEqual({ exchange: 'XETR.DE', ticker: 'SAP', currency: 'EUR', lifecycle: null, latestQuote: null });
    expect(json(files, 'listings/XETR%2EDE/001-SAP-EUR/quotes.json')).toEqual([quote]);
    expect(json(files, 'listings/XETR%2EDE/001-SAP-EUR/issues.json')).toEqual([{ date: '2026-03-08', reason: 'MISSING_PRICE' }]);
    const summary = json(files, 'summary.json');
    expect(summary.market).toBeUndefined();
    expect(summary.listingsIndex[1]).toEqual({ exchange: 'WSE', ticker: 'CON', currency: 'PLN', directory: 'listings/WSE/002-_CON-PLN' });
    // Pretty-printed with two spaces.
    expect(strFromU8(files['fx/issues.json'])).toBe(JSON.stringify(report.market.persistedFxIssues, null, 2));
  });

  it('gives the first CON listing the folder 001-_CON- plus its currency', () => {
    const files = unzipSync(createDiagnosticArchive({ ...base, market: { listings: [{ exchange: 'NYSE', ticker: 'CON', currency: 'USD' }] } }));
    expect(Object.keys(files)[0]).toBe('listings/NYSE/001-_CON-USD/metadata.json');
  });

  it('still writes the summary, the three empty lists and the README for a report without market details', () => {
    const files = unzipSync(createDiagnosticArchive(base));
    expect(Object.keys(files)).toEqual(['summary.json', 'history/valuation-days.json', 'history/unresolved-listing-issues.json', 'fx/issues.json', 'README.txt']);
    expect(json(files, 'summary.json')).toEqual({ ...base, listingsIndex: [] });
    for (const name of ['history/valuation-days.json', 'history/unresolved-listing-issues.json', 'fx/issues.json']) expect(json(files, name)).toEqual([]);
    expect(strFromU8(files['README.txt'])).toBe(DIAGNOSTIC_README);
    expect(DIAGNOSTIC_README.split('\n')[0]).toBe('Brannoway history diagnostics');
  });

  it.each([[{ ...base, version: 2 }], [{ ...base, version: '1' }], [null], [[base]]])('refuses %j', (report) => {
    expect(() => createDiagnosticArchive(report)).toThrow('Invalid diagnostic report.');
  });

  it.each([
    ['', '_unknown'],
    ['lpt3', '_lpt3'],
    ['COM10', 'COM10'],
    ['A/B', 'A%2FB'],
    ['..', '%2E%2E'],
  ])('encodes the segment %j as %j', (value, segment) => {
    expect(archiveSegment(value)).toBe(segment);
  });
});
