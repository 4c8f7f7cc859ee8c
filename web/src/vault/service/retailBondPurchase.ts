// A retail treasury bond bought by type: the form names only the bond type, the
// purchase date, the number of bonds and whether they came from a bond exchange.
// The official series of that date and its price are asked of the server's bond
// catalogue before anything is stored, so the purchase joins the holdings as the
// series it really is (exchange PL_RETAIL, ticker such as EDO0136).

import { RETAIL_BOND_EXCHANGE, RETAIL_BOND_TYPES, isRetailBondSeries, retailBondTypeOf } from '../../bonds/retailBonds.ts';
import { isIsoDate } from '../../money/dates.ts';
import type { Rec } from '../document.ts';
import { VaultError } from '../errors.ts';
import type { PrivateVaultHost } from '../host.ts';
import { serverMarketReference } from '../marketReference.ts';
import { INVALID_DATE } from './transactions.ts';

export const BOND_PURCHASE_ONLY = 'RETAIL_BOND_PURCHASE_ONLY';
export const BOND_PURCHASE_ONLY_TEXT = 'Retail Treasury bonds can currently be added only as purchases.';
export const BOND_SERIES_NOT_FOUND = 'RETAIL_BOND_SERIES_NOT_FOUND';
export const BOND_SERIES_NOT_FOUND_TEXT = 'No official retail Treasury bond series was available on the selected purchase date.';
export const BOND_EXCHANGE_UNAVAILABLE = 'RETAIL_BOND_EXCHANGE_UNAVAILABLE';
export const BOND_EXCHANGE_UNAVAILABLE_TEXT = 'This bond series was not available through bond exchange.';
export const BOND_QUANTITY_INVALID = 'INVALID_RETAIL_BOND_QUANTITY';
export const BOND_QUANTITY_INVALID_TEXT = 'Enter a positive whole number of retail Treasury bonds.';
export const BOND_TYPE_UNKNOWN_TEXT = 'Unknown retail bond type.';

const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '');
const isRecord = (value: unknown): value is Rec => typeof value === 'object' && value !== null && !Array.isArray(value);

/** A price text that, trimmed, reads as a positive finite number; else null. */
function priceText(value: unknown): string | null {
  const price = text(value);
  if (price === '' || !/^\+?(?:\d+(?:\.\d*)?|\.\d+)$/.test(price)) return null;
  return Number(price) > 0 && Number.isFinite(Number(price)) ? price : null;
}

/** The bond type a body names (upper case), or null when it names none. */
export function bondTypeOfBody(body: Rec): string | null {
  const type = text(body.retailBondType).toUpperCase();
  return type === '' ? null : type;
}

/** A body that buys bonds by type alone: a bond type and no ticker of its own. */
export function isBondPurchaseByType(body: Rec): boolean {
  return bondTypeOfBody(body) !== null && text(body.ticker) === '';
}

/**
 * The members a bond purchase by type stores: its series and the series' price (the exchange
 * price when `retailBondDiscounted`), in PLN, without commission or trade rate. Refusals, before
 * anything is asked of the server: a type that is not a bond type, anything but a purchase, a
 * number of bonds that is not a positive whole number, a date that is not one. A date without a
 * series on sale, or an exchange the series does not offer, is refused with the catalogue's word.
 * A server that cannot be reached fails the request: nothing is stored without its series.
 */
export async function retailBondPurchaseFields(host: PrivateVaultHost, body: Rec): Promise<Rec> {
  const type = bondTypeOfBody(body);
  if (type === null || !(RETAIL_BOND_TYPES as readonly string[]).includes(type)) throw new VaultError(BOND_TYPE_UNKNOWN_TEXT, 'VALIDATION_FAILED');
  if (body.type !== 'BUY') throw new VaultError(BOND_PURCHASE_ONLY_TEXT, BOND_PURCHASE_ONLY);
  const quantity = text(body.quantity);
  if (!/^\+?\d+(?:\.0*)?$/.test(quantity) || !(Number(quantity) >= 1)) throw new VaultError(BOND_QUANTITY_INVALID_TEXT, BOND_QUANTITY_INVALID);
  const date = text(body.occurredAt).slice(0, 10);
  if (!isIsoDate(date)) throw new Error(INVALID_DATE);

  const query = new URLSearchParams({ type, purchaseDate: date });
  const resolved = await serverMarketReference(host, `/market-reference/retail-bonds/resolve/by-purchase?${query}`);
  const series = isRecord(resolved) ? text(resolved.series).toUpperCase() : '';
  if (!isRetailBondSeries(series) || retailBondTypeOf({ ticker: series }) !== type) throw new VaultError(BOND_SERIES_NOT_FOUND_TEXT, BOND_SERIES_NOT_FOUND);
  const details = await serverMarketReference(host, `/market-reference/retail-bonds/${encodeURIComponent(series)}`);
  const discounted = body.retailBondDiscounted === true || body.retailBondDiscounted === 'true';
  const price = isRecord(details) ? priceText(discounted ? details.exchangePrice : details.issuePrice) : null;
  if (price === null) {
    if (discounted) throw new VaultError(BOND_EXCHANGE_UNAVAILABLE_TEXT, BOND_EXCHANGE_UNAVAILABLE);
    throw new VaultError(BOND_SERIES_NOT_FOUND_TEXT, BOND_SERIES_NOT_FOUND);
  }
  return {
    exchangeCode: RETAIL_BOND_EXCHANGE,
    ticker: series,
    instrumentCurrency: 'PLN',
    currency: 'PLN',
    quantity: String(Number(quantity)),
    unitPrice: price,
    commission: '0',
    tradeFxRate: '1',
    retailBondType: type,
    retailBondDiscounted: discounted,
  };
}

/** A creation body with its bond series filled in (bodies that buy no bond by type are answered as they are). */
export async function withRetailBondSeries(host: PrivateVaultHost, body: Rec): Promise<Rec> {
  if (!isBondPurchaseByType(body)) return body;
  const fields = await retailBondPurchaseFields(host, body);
  return { ...body, ...fields, instrumentName: text(body.instrumentName) || fields.ticker };
}

/**
 * An edit of a bond purchase that names its bond type: the series and price follow the edited
 * type, date, number and exchange flag. A name that was the old series becomes the new one.
 */
export async function withEditedRetailBondSeries(host: PrivateVaultHost, stored: Rec | undefined, body: Rec): Promise<Rec> {
  if (!stored || bondTypeOfBody(body) === null || text(body.ticker) !== '') return body;
  const merged: Rec = { ...stored, ...body, ticker: '' };
  const fields = await retailBondPurchaseFields(host, merged);
  const name = text(stored.instrumentName);
  const keepName = name !== '' && name.toUpperCase() !== text(stored.ticker).toUpperCase();
  return { ...body, ...fields, instrumentName: keepName ? name : fields.ticker };
}
