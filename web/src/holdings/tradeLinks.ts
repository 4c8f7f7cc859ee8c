// Links from a holding into the new-transaction form, with the instrument and
// the account prefilled.

import { num, type HoldingRow } from './rows';

export const LAST_TRANSACTION_ACCOUNT_KEY = 'tallowmere:add-transaction:accountId';

export function lastTransactionAccount(): string | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage.getItem(LAST_TRANSACTION_ACCOUNT_KEY);
  } catch {
    return null;
  }
}

/**
 * A buy or sell link for an instrument. The account is the preferred one when
 * it holds a positive quantity, else the first holding account, else none.
 */
export function tradeLink(options: {
  side: 'BUY' | 'SELL';
  returnTo: string;
  instrument: Pick<HoldingRow, 'instrumentId' | 'ticker' | 'exchangeCode' | 'currency' | 'name' | 'assetClass' | 'instrumentCategory'> & { retailBondType?: string | null };
  holdings: readonly HoldingRow[];
  preferredAccountId?: string | null;
}): string {
  const { instrument } = options;
  const params = new URLSearchParams({ type: options.side, returnTo: options.returnTo });
  if (instrument.instrumentId && instrument.ticker) {
    const holders = options.holdings.filter((row) => row.kind === 'PAPER' && row.instrumentId === instrument.instrumentId && (num(row.quantity) ?? 0) > 0);
    const account = holders.find((row) => row.accountId === options.preferredAccountId)?.accountId ?? holders[0]?.accountId ?? null;
    if (account) params.set('accountId', account);
    params.set('instrumentId', instrument.instrumentId);
    params.set('ticker', instrument.ticker);
    params.set('exchange', instrument.exchangeCode ?? '');
    params.set('currency', instrument.currency);
    if (instrument.name) params.set('instrumentName', instrument.name);
    if (instrument.assetClass) params.set('assetClass', instrument.assetClass);
    if (instrument.instrumentCategory === 'RETAIL_TREASURY_BOND') {
      params.set('category', 'RETAIL_TREASURY_BOND');
      if (instrument.retailBondType) params.set('retailBondType', instrument.retailBondType);
    }
  }
  return `/transactions/new?${params.toString()}`;
}

/** A sell link for one purchase lot; null unless the lot has an account, an id and a positive finite quantity. */
export function lotSellLink(base: Parameters<typeof tradeLink>[0]['instrument'], lot: { id?: string | null; accountId?: string | null; quantity: unknown }, returnTo: string): string | null {
  const quantity = num(lot.quantity);
  if (!lot.id || !lot.accountId || quantity === null || quantity <= 0) return null;
  const link = new URL(tradeLink({ side: 'SELL', returnTo, instrument: base, holdings: [] }), 'http://x');
  link.searchParams.set('accountId', lot.accountId);
  link.searchParams.set('purchaseTransactionId', lot.id);
  link.searchParams.set('quantity', String(quantity));
  return `${link.pathname}${link.search}`;
}
