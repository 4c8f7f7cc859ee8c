import { describe, expect, it } from 'vitest';
import {
  DEFAULT_REGISTRY_FILTERS, filterListings, isSuspicious, isValidEodEnd, isValidReason, isWarningDiagnostic, listingsToChange, runSyncBatch,
  type RegistryListing,
} from './instrumentRegistryRules';

const listing = (id: string, extra: Partial<RegistryListing> = {}): RegistryListing => ({
  id, exchangeCode: 'WSE', ticker: id.toUpperCase(), name: `Company ${id}`, isin: null, currency: 'PLN', category: 'STOCK',
  quoteUnit: null, syncEnabled: true, diagnostics: ['MATCH'], demands: [], requestedFrom: null, requestedThrough: null,
  eodThrough: null, syncDecisions: [], ...extra,
});

describe('registry listings', () => {
  it('treats only a wrong mapping of a synchronised listing as suspicious', () => {
    expect(isSuspicious(listing('a', { diagnostics: ['NO_METADATA'] }))).toBe(false);
    expect(isWarningDiagnostic('NO_METADATA')).toBe(false);
    expect(isSuspicious(listing('b', { diagnostics: ['CURRENCY_MISMATCH'] }))).toBe(true);
    expect(isSuspicious(listing('c', { diagnostics: ['CURRENCY_MISMATCH'], syncEnabled: false }))).toBe(false);
  });

  it('filters by text across exchange, ticker, name and ISIN, and shows enabled listings by default', () => {
    const all = [
      listing('pko', { isin: 'PLPKO0000016' }),
      listing('cdr', { syncEnabled: false }),
      listing('vwce', { exchangeCode: 'XETRA', currency: 'EUR', diagnostics: ['AMBIGUOUS_IDENTITY'] }),
    ];
    expect(filterListings(all, DEFAULT_REGISTRY_FILTERS).map((l) => l.id)).toEqual(['pko', 'vwce']);
    expect(filterListings(all, { ...DEFAULT_REGISTRY_FILTERS, text: 'plpko', sync: 'all' }).map((l) => l.id)).toEqual(['pko']);
    expect(filterListings(all, { ...DEFAULT_REGISTRY_FILTERS, text: 'wse cdr', sync: 'disabled' }).map((l) => l.id)).toEqual(['cdr']);
    expect(filterListings(all, { ...DEFAULT_REGISTRY_FILTERS, sync: 'suspicious' }).map((l) => l.id)).toEqual(['vwce']);
    expect(filterListings(all, { ...DEFAULT_REGISTRY_FILTERS, currency: 'EUR', exchange: 'WSE', sync: 'all' })).toEqual([]);
  });

  it.each([
    ['abcd    ', false], ['  abcde ', true], ['x'.repeat(2000), true], ['x'.repeat(2001), false],
  ])('reason %j valid: %s', (reason, valid) => expect(isValidReason(reason)).toBe(valid));

  it.each([
    ['', true], ['2026-12-17', true], ['2026-12-18', false], ['2026-02-30', false], ['17.12.2026', false],
  ])('end date %j valid on 2026-12-17: %s', (through, valid) => expect(isValidEodEnd(through, '2026-12-17')).toBe(valid));
});

describe('synchronisation batch', () => {
  it('disabling three listings with one failing keeps the others disabled and returns the failed one', async () => {
    const all = [listing('a'), listing('b'), listing('c'), listing('d', { syncEnabled: false })];
    const toChange = listingsToChange(all, new Set(['a', 'b', 'c', 'd']), false).map((l) => l.id);
    expect(toChange).toEqual(['a', 'b', 'c']);
    const calls: string[] = [];
    const saved: string[] = [];
    const result = await runSyncBatch(toChange, async (id) => {
      calls.push(id);
      if (id === 'b') throw new Error('HTTP 500');
      return listing(id, { syncEnabled: false });
    }, (l) => saved.push(l.id));
    expect(calls).toEqual(['a', 'b', 'c']);
    expect(saved).toEqual(['a', 'c']);
    expect(result.failedIds).toEqual(['b']);
    expect(result.updated.every((l) => !l.syncEnabled)).toBe(true);
  });
});
