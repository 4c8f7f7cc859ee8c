// Confirmed delistings the stand-in's catalogue holds evidence for. A listing
// not named here has no confirmed delisting: missing data alone never makes one.

export interface ConfirmedDelisting {
  exchangeCode: string;
  ticker: string;
  currency: string;
  /** The last session the listing traded. */
  lastTradingDate: string;
  /** The day the listing left the exchange. */
  delistedAt: string;
}

export const CONFIRMED_DELISTINGS: readonly ConfirmedDelisting[] = Object.freeze([
  { exchangeCode: 'WSE', ticker: 'LTS', currency: 'PLN', lastTradingDate: '2022-07-29', delistedAt: '2022-08-01' },
  { exchangeCode: 'WSE', ticker: 'CIE', currency: 'PLN', lastTradingDate: '2024-05-17', delistedAt: '2024-05-20' },
]);

/** The confirmed delisting of a listing, or null. */
export function confirmedDelisting(listing: { exchangeCode: string; ticker: string; currency: string }): ConfirmedDelisting | null {
  return (
    CONFIRMED_DELISTINGS.find(
      (d) => d.exchangeCode === listing.exchangeCode.toUpperCase() && d.ticker === listing.ticker.toUpperCase() && d.currency === listing.currency.toUpperCase(),
    ) ?? null
  );
}
