import { describe, expect, it } from 'vitest';
import { parseTradeLink, type FormState } from './form';
import {
  depositAtPlnRate,
  depositInPln,
  heldInstrumentsLookup,
  rateToBaseAtSave,
  saleLotsLookup,
  saveRefusal,
  tickerHintShown,
  tradeRateCounts,
  tradeRateOf,
  typedTickerResult,
  typedTickerStep,
  withAccountCurrencies,
  withAccountReplaced,
  withChosenInstrument,
  withFoundListing,
  withHeldDetails,
  withRateAfterTrade,
} from './formRules';
import { initialFormState, type HeldInstrument } from './formState';

const form = (patch: Partial<FormState> = {}): FormState => ({ ...initialFormState(parseTradeLink(new URLSearchParams()), () => null, () => '2026-05-04'), ...patch });
const paper = (patch: Partial<HeldInstrument> = {}): HeldInstrument => ({ ticker: 'SAP', name: 'SAP SE', currency: 'EUR', exchangeCode: 'XETR', category: 'STOCK', ...patch });

describe('the form follows its account', () => {
  const balances: Record<string, number> = { PLN: 0, EUR: 250, USD: 10 };
  const follow = (current: FormState, currencies: string[], bondPurchase = false) =>
    withAccountCurrencies(current, { bondPurchase, currencies, balanceOf: (c) => balances[c] ?? 0, baseCurrency: 'PLN' });

  it.each([
    ['empty money takes the first currency with a balance', form({ type: 'BUY' }), ['PLN', 'EUR', 'USD'], false, { accountMoney: 'EUR', cashCurrency: 'PLN' }],
    ['no balance anywhere takes the first currency', form({ type: 'BUY' }), ['GBP', 'CHF'], false, { accountMoney: 'GBP', cashCurrency: 'GBP' }],
    ['money the account supports stays', form({ type: 'BUY', accountMoney: 'USD', cashCurrency: 'EUR' }), ['PLN', 'EUR', 'USD'], false, { accountMoney: 'USD', cashCurrency: 'EUR' }],
    ['a bond purchase pays in PLN', form({ type: 'BUY', accountMoney: 'EUR' }), ['EUR', 'PLN'], true, { accountMoney: 'PLN' }],
    ['a cash type in the base currency gets the rate 1', form({ cashCurrency: 'EUR', fxRateToBase: '4.3' }), ['PLN'], false, { cashCurrency: 'PLN', fxRateToBase: '1' }],
    ['a cash type in another currency drops its rate', form({ cashCurrency: 'GBP', fxRateToBase: '5.1' }), ['EUR'], false, { cashCurrency: 'EUR', fxRateToBase: '' }],
    ['a trade keeps the rate of its account money', form({ type: 'SELL', accountMoney: 'EUR', cashCurrency: 'GBP', fxRateToBase: '4.3' }), ['EUR'], false, { cashCurrency: 'EUR', fxRateToBase: '4.3' }],
  ])('%s', (_case, current, currencies, bondPurchase, expected) => {
    expect(follow(current, currencies, bondPurchase)).toMatchObject(expected);
  });

  it('answers the same form where nothing changes, and another account drops the lots of a new form only', () => {
    const settled = form({ accountMoney: 'EUR', cashCurrency: 'EUR' });
    expect(follow(settled, ['EUR'])).toBe(settled);
    const withLots = form({ accountId: 'gone', accountMoney: 'EUR', allocations: { p1: '2' } });
    expect(withAccountReplaced(withLots, 'a1', false)).toMatchObject({ accountId: 'a1', accountMoney: '', allocations: {} });
    expect(withAccountReplaced(withLots, 'a1', true).allocations).toEqual({ p1: '2' });
  });
});

describe('rates to base', () => {
  const eurMay = { money: 'EUR', date: '2026-05-04' };
  it.each([
    ['the base currency takes 1', form({ cashCurrency: 'PLN', fxRateToBase: '4.3' }), eurMay, '1'],
    ['a rate fetched for the currency and date stays', form({ cashCurrency: 'EUR', fxRateToBase: '4.3' }), eurMay, '4.3'],
    ['a rate fetched for another date is dropped', form({ cashCurrency: 'EUR', date: '2026-05-05', fxRateToBase: '4.3' }), eurMay, ''],
    ['a rate fetched for another money is dropped', form({ cashCurrency: 'USD', fxRateToBase: '4.3' }), eurMay, ''],
    ['a typed rate is dropped', form({ cashCurrency: 'EUR', fxRateToBase: '4.3' }), null, ''],
  ])('leaving a trade: %s', (_case, current, context, rate) => {
    expect(withRateAfterTrade(current, context, 'PLN').fxRateToBase).toBe(rate);
  });

  it.each([
    ['fetched for its money and date', eurMay, '4.3', true],
    ['fetched for another date', { money: 'EUR', date: '2026-05-03' }, '4.3', false],
    ['never fetched', null, '4.3', false],
    ['fetched but no positive number', eurMay, '0', false],
  ])('a trade rate %s counts: %s', (_case, context, rate, counts) => {
    expect(tradeRateCounts(context, { accountMoney: 'EUR', date: '2026-05-04' }, rate)).toBe(counts);
  });

  it('the trade rate is the quotient of the rates to base to eight decimals, and a needed rate is never 1 by default', () => {
    expect(tradeRateOf('4.3', '3.9')).toBe('1.1025641');
    expect(tradeRateOf('4', '4')).toBe('1');
    expect(rateToBaseAtSave(false, '9', '4,3')).toBe('1');
    expect(rateToBaseAtSave(true, null, '4,3')).toBe('4.3');
    expect(rateToBaseAtSave(true, '4.25', '4,3')).toBe('4.25');
    expect(rateToBaseAtSave(true, null, '')).toBe('');
  });
});

describe('the chosen instrument', () => {
  it('follows its held entry only for the same ticker, exchange and currency', () => {
    const chosen = form({ type: 'SELL', ticker: 'SAP', exchange: 'XETR', paperCurrency: 'EUR', instrument: { category: 'STOCK' } });
    const updated = withHeldDetails(chosen, [paper({ currency: 'USD', isin: 'US1' }), paper({ isin: 'DE1' })]);
    expect(updated.instrument).toEqual({ category: 'STOCK', quoteUnit: undefined, isin: 'DE1', nominalValue: undefined, maturityDate: undefined });
    expect(withHeldDetails(updated, [paper({ isin: 'DE1' })])).toBe(updated);
    expect(withHeldDetails(chosen, [paper({ exchangeCode: 'XWAR' })])).toBe(chosen);
  });

  it('a held instrument brings its class; a found one without a class leaves the chosen class; lots start afresh', () => {
    const current = form({ type: 'BUY', assetClass: 'Bonds', allocations: { p: '1' } });
    expect(withChosenInstrument(current, paper({ assetClass: 'Equities' }))).toMatchObject({ ticker: 'SAP', instrumentName: 'SAP SE', exchange: 'XETR', paperCurrency: 'EUR', assetClass: 'Equities', allocations: {} });
    expect(withChosenInstrument(current, paper({ name: undefined, assetClass: '  ' }))).toMatchObject({ instrumentName: 'SAP', assetClass: 'Bonds' });
  });
});

describe('a ticker typed by hand', () => {
  const buying = (patch: Partial<FormState> = {}) => form({ type: 'BUY', exchange: 'XETR', ticker: ' sap ', ...patch });
  const none = { bondPurchase: false, ownInstrument: false };

  it.each([
    ['a sale', buying({ type: 'SELL' }), none, [], { kind: 'none' }],
    ['a bond purchase', buying(), { ...none, bondPurchase: true }, [], { kind: 'none' }],
    ['an own instrument', buying(), { ...none, ownInstrument: true }, [], { kind: 'none' }],
    ['no exchange', buying({ exchange: '' }), none, [], { kind: 'none' }],
    ['a blank ticker', buying({ ticker: '  ' }), none, [], { kind: 'none' }],
    ['a ticker not held', buying(), none, [paper({ exchangeCode: 'XWAR' })], { kind: 'search', ticker: 'SAP', exchange: 'XETR' }],
    ['a held ticker without a name', buying(), none, [paper()], { kind: 'choose', instrument: paper() }],
    ['a held ticker with a typed name', buying({ instrumentName: ' Mine ' }), none, [paper()], { kind: 'choose', instrument: paper({ name: 'Mine' }) }],
    ['a held ticker already filled', buying({ instrumentName: 'SAP SE', paperCurrency: 'EUR' }), none, [paper()], { kind: 'none' }],
    ['a held ticker named but in another currency', buying({ instrumentName: 'SAP SE', paperCurrency: 'USD' }), none, [paper()], { kind: 'choose', instrument: paper({ name: 'SAP SE' }) }],
  ])('%s', (_case, current, needs, held, step) => {
    expect(typedTickerStep(current, held, needs)).toEqual(step);
  });

  it.each([
    ['no answer list', null, { kind: 'hint' }],
    ['only other exchanges', [paper({ exchangeCode: 'XWAR' })], { kind: 'hint' }],
    ['two exact listings', [paper(), paper({ currency: 'USD' })], { kind: 'several' }],
    ['one exact listing, any case', [paper({ ticker: 'sap' }), paper({ ticker: 'SAPX' })], { kind: 'found', instrument: paper({ ticker: 'sap' }) }],
  ])('a search answering %s', (_case, answer, result) => {
    expect(typedTickerResult(answer, 'SAP', 'XETR')).toEqual(result);
  });

  it('a found listing fills the purchase unless the ticker or exchange changed meanwhile; the hint shows only while they stay', () => {
    const typed = buying({ instrumentName: '', allocations: { p: '1' } });
    expect(withFoundListing(typed, paper(), 'SAP', 'XETR')).toMatchObject({ ticker: 'SAP', instrumentName: 'SAP SE', paperCurrency: 'EUR', allocations: {}, instrument: { category: 'STOCK' } });
    expect(withFoundListing(buying({ instrumentName: 'Mine' }), paper(), 'SAP', 'XETR').instrumentName).toBe('Mine');
    const moved = buying({ ticker: 'SAPX' });
    expect(withFoundListing(moved, paper(), 'SAP', 'XETR')).toBe(moved);

    const hint = { ticker: 'SAP', exchange: 'XETR' };
    expect(tickerHintShown(hint, buying())).toBe(true);
    expect(tickerHintShown(hint, buying({ exchange: 'XWAR' }))).toBe(false);
    expect(tickerHintShown(hint, buying({ type: 'SELL' }))).toBe(false);
    expect(tickerHintShown(null, buying())).toBe(false);
  });
});

describe('lookups and saving', () => {
  it.each([
    ['a sale asks for every held paper', form({ type: 'SELL', accountId: 'a 1', exchange: 'XETR' }), true, '/instruments/held?accountId=a%201'],
    ['a purchase asks for its exchange only', form({ type: 'BUY', accountId: 'a1', exchange: 'XETR' }), true, '/instruments/held?accountId=a1&exchange=XETR'],
    ['a purchase without an exchange asks nothing', form({ type: 'BUY', accountId: 'a1', exchange: '' }), false, '/instruments/held?accountId=a1'],
    ['a cash type asks nothing', form({ type: 'DEPOSIT', accountId: 'a1' }), false, '/instruments/held?accountId=a1'],
  ])('held instruments: %s', (_case, current, enabled, path) => {
    expect(heldInstrumentsLookup(current, { trade: current.type === 'SELL' || current.type === 'BUY', bondPurchase: false, ownInstrument: false })).toEqual({ enabled, path });
  });

  it('sale lots are asked for a sale by chosen lots with its instrument; an edited sale names itself', () => {
    const sale = form({ type: 'SELL', saleLotMethod: 'SPECIFIC_LOTS', accountId: 'a1', exchange: 'XETR', ticker: 'SAP' });
    expect(saleLotsLookup(sale, 't9')).toEqual({
      enabled: true,
      path: '/transactions/sale-lots?accountId=a1&exchange=XETR&ticker=SAP&occurredAt=2026-05-04T12%3A00%3A00.000Z&saleTransactionId=t9',
    });
    expect(saleLotsLookup({ ...sale, saleLotMethod: 'FIFO' }, null).enabled).toBe(false);
    expect(saleLotsLookup({ ...sale, ticker: '' }, null).enabled).toBe(false);
  });

  const trade = { trade: true, bondPurchase: false, needsBaseRate: true };
  it.each([
    ['a trade without an instrument name', form({ type: 'BUY', exchange: 'XETR', ticker: 'SAP' }), trade, '4', 'instrumentRequired'],
    ['a bond purchase needs no instrument', form({ type: 'BUY' }), { ...trade, bondPurchase: true }, '4', null],
    ['chosen lots short of the quantity', form({ type: 'SELL', exchange: 'XETR', ticker: 'SAP', instrumentName: 'SAP', saleLotMethod: 'SPECIFIC_LOTS', quantity: '3', allocations: { p: '2' } }), trade, '4', 'lotsMismatch'],
    ['a trade without a rate yet (the save fetches it)', form({ type: 'SELL', exchange: 'XETR', ticker: 'SAP', instrumentName: 'SAP', quantity: '3' }), trade, '', null],
    ['a deposit with a needed rate of 0', form(), { ...trade, trade: false }, '0', 'rateInvalid'],
    ['a deposit needing no rate', form(), { trade: false, bondPurchase: false, needsBaseRate: false }, '1', null],
  ])('%s', (_case, current, needs, rate, refusal) => {
    expect(saveRefusal(current, needs, rate)).toBe(refusal);
  });

  it.each([
    ['a deposit in PLN', 'PLN', 'EUR', '4', 100],
    ['a deposit at the rate to a PLN base', 'EUR', 'PLN', '4.25', 425],
    ['another currency with another base', 'EUR', 'USD', '1.1', 'fetch'],
  ])('a deposit in PLN: %s', (_case, cash, base, rate, pln) => {
    expect(depositInPln(100, cash, base, rate)).toBe(pln);
  });

  it('a deposit at the PLN rate of the day; none without a positive rate for it', () => {
    expect(depositAtPlnRate(10, [{ date: '2026-05-02', rate: '9' }, { date: '2026-05-03', rate: '4.5' }], '2026-05-03')).toBe(45);
    expect(depositAtPlnRate(10, [{ date: '2026-05-02', rate: '9' }], '2026-05-03')).toBeNull();
    expect(depositAtPlnRate(10, [{ date: '2026-05-03', rate: 'x' }], '2026-05-03')).toBeNull();
    expect(depositAtPlnRate(10, undefined, '2026-05-03')).toBeNull();
  });
});
