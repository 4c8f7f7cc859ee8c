// The zip archive of a history diagnostic report: one folder per public
// listing with its metadata, quote dates and flagged issue dates, the summary
// with a listing-to-folder index, the per-day quality, the FX metadata and a
// README. Loaded only when the user saves an archive.

import { strToU8, zipSync, type Zippable } from 'fflate';

export const INVALID_DIAGNOSTIC_REPORT = 'Invalid diagnostic report.';

export const DIAGNOSTIC_README = [
  'Brannoway history diagnostics',
  '',
  'summary.json: calculation status, quality counters and listing-to-folder index.',
  'listings/<exchange>/<listing>/metadata.json: public identity, listing status and latest quote metadata.',
  'listings/<exchange>/<listing>/quotes.json: ALL cached quote dates and quality/source metadata.',
  'listings/<exchange>/<listing>/issues.json: dates explicitly flagged in persisted valuations.',
  'history/valuation-days.json: aggregate quality for each valuation date.',
  'history/unresolved-listing-issues.json: issue dates without an exportable public listing identity.',
  'fx/: cached FX observation metadata and persisted FX issue dates.',
  '',
  'No prices, FX rates, portfolio amounts, unit quantities, account identities or transaction records.',
  'Custom/private listing identities and manual prices are excluded.',
  'This is a local cache snapshot, not a fresh request to market providers.',
  'A weekend/holiday or absent session is not automatically labeled as missing data.',
].join('\n');

const DEVICE_NAME = /^(?:CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$/i;

type Rec = Record<string, unknown>;
const isRecord = (value: unknown): value is Rec => typeof value === 'object' && value !== null && !Array.isArray(value);
const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const text = (value: unknown) => (value === null || value === undefined ? '' : String(value));

/** One path segment from data: URI-encoded with points as %2E; empty and device names get a leading underscore. */
export function archiveSegment(value: unknown): string {
  const raw = text(value);
  if (raw === '') return '_unknown';
  const encoded = encodeURIComponent(raw).replace(/\./g, '%2E');
  return DEVICE_NAME.test(encoded) ? `_${encoded}` : encoded;
}

const position = (index: number) => String(index + 1).padStart(3, '0');
const pretty = (value: unknown) => strToU8(JSON.stringify(value, null, 2));

/** The archive bytes of a version 1 report; any other report is refused. */
export function createDiagnosticArchive(report: unknown): Uint8Array {
  if (!isRecord(report) || report.version !== 1) throw new Error(INVALID_DIAGNOSTIC_REPORT);
  const { market: rawMarket, ...summary } = report;
  const market = isRecord(rawMarket) ? rawMarket : {};
  const files: Zippable = {};
  const listingsIndex: Rec[] = [];

  listOf(market.listings).forEach((item, index) => {
    const listing = isRecord(item) ? item : {};
    const { quoteHistory, persistedValuationIssues, ...metadata } = listing;
    const folder = `${position(index)}-${archiveSegment(listing.ticker)}-${archiveSegment(listing.currency)}`;
    const directory = `listings/${archiveSegment(listing.exchange)}/${folder}`;
    listingsIndex.push({ exchange: listing.exchange ?? null, ticker: listing.ticker ?? null, currency: listing.currency ?? null, directory });
    files[`${directory}/metadata.json`] = pretty(metadata);
    files[`${directory}/quotes.json`] = pretty(listOf(quoteHistory));
    files[`${directory}/issues.json`] = pretty(listOf(persistedValuationIssues));
  });
  files['summary.json'] = pretty({ ...summary, listingsIndex });
  files['history/valuation-days.json'] = pretty(listOf(market.valuationDays));
  files['history/unresolved-listing-issues.json'] = pretty(listOf(market.unresolvedListingIssues));
  files['fx/issues.json'] = pretty(listOf(market.persistedFxIssues));
  listOf(market.fx).forEach((item, index) => {
    const entry = isRecord(item) ? item : {};
    files[`fx/${position(index)}-${archiveSegment(entry.base)}-${archiveSegment(entry.quote)}.json`] = pretty(entry);
  });
  files['README.txt'] = strToU8(DIAGNOSTIC_README);
  return zipSync(files, { level: 6 });
}
