// What stands between the synthetic data set and the answers: which EOD
// sessions of a listing have been delivered, and which current-quote reading
// is answered. Without a gate every answer comes straight from the data set.

import type { SyntheticListing } from './data/syntheticMarket.ts';

export type GatedListing = SyntheticListing & { category: string };

/** An EOD observation imported by an administrator for a session its source did not deliver. */
export interface StoredObservation {
  date: string;
  price: string;
  source: string;
  quality: string;
  importedAt: string;
}

export interface MarketGate {
  /** The last session of the listing's EOD series that may be answered, given the newest ended day; null when none was delivered. */
  eodThrough(listing: GatedListing, newestDay: string): string | null;
  /** The current quote to answer; `take` reads the data set anew. */
  quote<T extends { fetchedAt: string }>(listing: GatedListing, now: number, take: () => T): T;
  /** Notes a currency pair whose rates were delivered. */
  noteFx(baseCurrency: string, quoteCurrency: string): void;
  /** Notes a benchmark whose series was delivered. */
  noteBenchmark(code: string): void;
  /** Imported observations of the listing within the range, oldest first. */
  storedObservations?(listing: GatedListing, from: string, to: string): StoredObservation[];
}
