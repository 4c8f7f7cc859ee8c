// How the transaction form follows what changes around it: the chosen account
// (its money and cash currency), leaving a trade (the rate to base), forced
// fields of bond purchases and crypto accounts, the chosen instrument and a
// ticker typed by hand, the downloaded rates and a deposit's value in PLN.

import { isTrade, lotsMatchQuantity, normalizeDecimal, type FormState } from './form';
import { isPositiveRate, type HeldInstrument } from './formState';

/** The account money and date a trade's rate to base was downloaded or loaded for. */
export interface RateContext {
  money: string;
  date: string;
}

/** A rate counts only for the money and date it was downloaded or loaded for. */
const rateFitsContext = (context: RateContext | null, money: string, date: string) => context !== null && context.money === money && context.date === date;

/** A trade's rate to base counts at saving when it was fetched for the account money and date and reads as a positive rate; otherwise the save fetches the rate of the day before. */
export const tradeRateCounts = (context: RateContext | null, form: Pick<FormState, 'accountMoney' | 'date'>, rateToBase: string) =>
  rateFitsContext(context, form.accountMoney, form.date) && isPositiveRate(rateToBase);

/** The form with another investment account in place of an unknown one: its money starts afresh; an edited form keeps its sale lots. */
export function withAccountReplaced(current: FormState, accountId: string, editing: boolean): FormState {
  return { ...current, accountId, accountMoney: '', allocations: editing ? current.allocations : {} };
}

/**
 * Account money and cash currency follow the account: a bond purchase pays in
 * PLN; other money outside the account's currencies becomes the first with a
 * positive balance (else the first currency); a cash currency outside them
 * becomes the first, and a cash type's rate to base starts again (1 for the
 * base currency). A trade's rate belongs to its account money, never to the
 * cash currency. The same form is answered when nothing changes.
 */
export function withAccountCurrencies(
  current: FormState,
  account: { bondPurchase: boolean; currencies: readonly string[]; balanceOf: (currency: string) => number; baseCurrency: string | null | undefined },
): FormState {
  const { currencies } = account;
  const patch: Partial<FormState> = {};
  if (account.bondPurchase) patch.accountMoney = 'PLN';
  else if (!current.accountMoney || !currencies.includes(current.accountMoney)) {
    patch.accountMoney = currencies.find((c) => account.balanceOf(c) > 0) ?? currencies[0];
  }
  if (!current.cashCurrency || !currencies.includes(current.cashCurrency)) {
    const cash = currencies[0];
    patch.cashCurrency = cash;
    if (current.cashCurrency !== cash && !isTrade(current.type)) patch.fxRateToBase = cash === account.baseCurrency ? '1' : '';
  }
  return Object.keys(patch).length ? { ...current, ...patch } : current;
}

/** Leaving a trade for a cash type: the rate to base follows the cash currency again (1 for the base currency; a trade's rate stays only where it was fetched for that currency and date). */
export function withRateAfterTrade(current: FormState, context: RateContext | null, baseCurrency: string | null | undefined): FormState {
  const kept = rateFitsContext(context, current.cashCurrency, current.date);
  const rate = current.cashCurrency === baseCurrency ? '1' : kept ? current.fxRateToBase : '';
  return rate === current.fxRateToBase ? current : { ...current, fxRateToBase: rate };
}

/** A bond purchase is bought in PLN at a trade rate of 1, without a listed instrument. */
export const withBondPurchaseFields = (current: FormState): FormState => ({
  ...current,
  paperCurrency: 'PLN',
  accountMoney: 'PLN',
  tradeFxRate: '1',
  exchange: '',
  ticker: '',
  instrumentName: '',
  instrument: null,
});

/** A crypto account trades on the "CRYPTO" exchange; the default class becomes "Crypto". */
export const withCryptoFields = (current: FormState): FormState => ({ ...current, exchange: 'CRYPTO', assetClass: current.assetClass === 'Other' ? 'Crypto' : current.assetClass });

/** The details of an instrument the form keeps with its ticker. */
function instrumentDetails(instrument: HeldInstrument): NonNullable<FormState['instrument']> {
  return { category: instrument.category, quoteUnit: instrument.quoteUnit, isin: instrument.isin, nominalValue: instrument.nominalValue, maturityDate: instrument.maturityDate };
}

/** The chosen instrument follows its entry among the held ones (same ticker, exchange and currency); the same form when there is none or nothing changes. */
export function withHeldDetails(current: FormState, held: readonly HeldInstrument[]): FormState {
  const match = held.find((i) => i.ticker === current.ticker && i.exchangeCode === current.exchange && i.currency === current.paperCurrency);
  if (!match) return current;
  const details = instrumentDetails(match);
  return JSON.stringify(current.instrument) === JSON.stringify(details) ? current : { ...current, instrument: details };
}

/** The form after choosing an instrument: its ticker, name, currency, exchange and details, no sale lots; a held one brings its stored asset class along, a found one leaves the chosen class. */
export function withChosenInstrument(current: FormState, instrument: HeldInstrument): FormState {
  return {
    ...current,
    ticker: instrument.ticker,
    instrumentName: instrument.name ?? instrument.ticker,
    paperCurrency: instrument.currency,
    exchange: instrument.exchangeCode,
    instrument: instrumentDetails(instrument),
    allocations: {},
    ...(typeof instrument.assetClass === 'string' && instrument.assetClass.trim() !== '' ? { assetClass: instrument.assetClass } : {}),
  };
}

/** What leaving the ticker field asks for. */
export type TypedTickerStep = { kind: 'none' } | { kind: 'choose'; instrument: HeldInstrument } | { kind: 'search'; ticker: string; exchange: string };

/**
 * A ticker typed for a purchase on an exchange, without a chosen instrument,
 * is looked up on leaving the field. A held paper's ticker fills the purchase
 * from the holding, class included (a typed name stays), unless it is filled
 * already; any other ticker is searched on the exchange.
 */
export function typedTickerStep(form: FormState, heldOptions: readonly HeldInstrument[], needs: { bondPurchase: boolean; ownInstrument: boolean }): TypedTickerStep {
  const ticker = form.ticker.trim().toUpperCase();
  const exchange = form.exchange;
  if (form.type !== 'BUY' || needs.bondPurchase || needs.ownInstrument || exchange === '' || ticker === '') return { kind: 'none' };
  const heldMatch = heldOptions.find((i) => i.ticker.toUpperCase() === ticker && i.exchangeCode === exchange);
  if (!heldMatch) return { kind: 'search', ticker, exchange };
  if (form.paperCurrency === heldMatch.currency && form.instrumentName.trim() !== '') return { kind: 'none' };
  const typedName = form.instrumentName.trim();
  return { kind: 'choose', instrument: typedName === '' ? heldMatch : { ...heldMatch, name: typedName } };
}

/** What a search for a typed ticker found: one exact listing fills the purchase; none leaves a hint; several change nothing. */
export function typedTickerResult<T extends HeldInstrument>(answer: unknown, ticker: string, exchange: string): { kind: 'hint' } | { kind: 'several' } | { kind: 'found'; instrument: T } {
  const exact = (Array.isArray(answer) ? (answer as T[]) : []).filter((i) => i.ticker.toUpperCase() === ticker && i.exchangeCode === exchange);
  if (exact.length === 0) return { kind: 'hint' };
  if (exact.length > 1) return { kind: 'several' };
  return { kind: 'found', instrument: exact[0] };
}

/** The form once the typed ticker's one listing is found, unless ticker or exchange changed meanwhile: as choosing it would, a typed name staying and the class left as chosen. */
export function withFoundListing(current: FormState, found: HeldInstrument, ticker: string, exchange: string): FormState {
  if (current.ticker.trim().toUpperCase() !== ticker || current.exchange !== exchange) return current;
  return {
    ...current,
    ticker: found.ticker,
    instrumentName: current.instrumentName.trim() !== '' ? current.instrumentName : (found.name ?? found.ticker),
    paperCurrency: found.currency,
    instrument: instrumentDetails(found),
    allocations: {},
  };
}

/** The hint of a typed ticker no listing has shows while the purchase keeps that ticker and exchange. */
export const tickerHintShown = (hint: { ticker: string; exchange: string } | null, form: FormState) =>
  hint !== null && hint.ticker === form.ticker.trim().toUpperCase() && hint.exchange === form.exchange && form.type === 'BUY';

/** The trade rate between paper and account money from their rates to base, to eight decimals. */
export const tradeRateOf = (paperRateToBase: string, cashRateToBase: string) => String(Number((Number(paperRateToBase) / Number(cashRateToBase)).toFixed(8)));

/** A deposit's amount in PLN where it is known without a download (deposited in PLN, or at the rate to a PLN base); 'fetch' where the PLN rate of the day before is needed. */
export function depositInPln(amount: number, cashCurrency: string, baseCurrency: string | null | undefined, rateToBase: string): number | 'fetch' {
  if (cashCurrency === 'PLN') return amount;
  if (baseCurrency === 'PLN') return amount * Number(rateToBase);
  return 'fetch';
}

/** A deposit's amount in PLN at the rate a PLN rate series answers for the day; null without a positive rate. */
export function depositAtPlnRate(amount: number, points: ReadonlyArray<{ date?: string; rate?: unknown }> | undefined, day: string): number | null {
  const rate = Number(points?.find((p) => p.date === day)?.rate);
  return Number.isFinite(rate) && rate > 0 ? amount * rate : null;
}

/** The held instruments a trade offers, asked for a sale or a purchase on an exchange (a purchase only that exchange's); never for a bond purchase or an own instrument. */
export function heldInstrumentsLookup(form: FormState, needs: { trade: boolean; bondPurchase: boolean; ownInstrument: boolean }): { enabled: boolean; path: string } {
  const enabled = needs.trade && !needs.bondPurchase && !needs.ownInstrument && Boolean(form.accountId) && (form.type === 'SELL' || Boolean(form.exchange));
  const exchange = form.type === 'BUY' && form.exchange ? `&exchange=${encodeURIComponent(form.exchange)}` : '';
  return { enabled, path: `/instruments/held?accountId=${encodeURIComponent(form.accountId)}${exchange}` };
}

/** The purchase lots a sale by chosen lots may take from on its date; an edited sale names itself so its own units count as available. */
export function saleLotsLookup(form: FormState, savedSaleId: string | null): { enabled: boolean; path: string } {
  const enabled = form.type === 'SELL' && form.saleLotMethod === 'SPECIFIC_LOTS' && Boolean(form.accountId && form.exchange && form.ticker && form.date);
  const query = new URLSearchParams({ accountId: form.accountId, exchange: form.exchange, ticker: form.ticker, occurredAt: `${form.date}T12:00:00.000Z` });
  if (savedSaleId !== null) query.set('saleTransactionId', savedSaleId);
  return { enabled, path: `/transactions/sale-lots?${query}` };
}

/** The rate to base a save starts from: the one calculated from a base value, else the typed one; "1" only where no rate is needed (a needed rate is never taken as 1). */
export const rateToBaseAtSave = (needsBaseRate: boolean, calculatedRate: string | null, typedRate: string) => (needsBaseRate ? (calculatedRate ?? normalizeDecimal(typedRate)) : '1');

export type SaveRefusal = 'instrumentRequired' | 'lotsMismatch' | 'rateInvalid';

/** Why the form cannot be saved as it is: a trade without its instrument, chosen lots that do not add up to the quantity, or a cash type's needed rate that is no positive number; null when nothing stops it. */
export function saveRefusal(form: FormState, needs: { trade: boolean; bondPurchase: boolean; needsBaseRate: boolean }, rateToBase: string): SaveRefusal | null {
  if (needs.trade && !needs.bondPurchase && (!form.exchange || !form.ticker.trim() || !form.instrumentName.trim())) return 'instrumentRequired';
  if (form.type === 'SELL' && form.saleLotMethod === 'SPECIFIC_LOTS' && !lotsMatchQuantity(form.allocations, form.quantity)) return 'lotsMismatch';
  if (!needs.trade && needs.needsBaseRate && !isPositiveRate(rateToBase)) return 'rateInvalid';
  return null;
}
