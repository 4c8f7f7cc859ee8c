import { describe, expect, it } from 'vitest';
import { parseTradeLink, type FormState } from './form';
import {
  bondPriceOf,
  cappedLotQuantity,
  depositLimitQuestion,
  formFromSaved,
  formNeeds,
  heldInstrumentOptions,
  initialFormState,
  transactionSums,
  withPurchaseKind,
  withType,
} from './formState';

const link = (query: string) => parseTradeLink(new URLSearchParams(query));
const remembered = (values: Record<string, string>) => (choice: string) => values[choice] ?? null;
const today = () => '2026-12-18';
const form = (patch: Partial<FormState> = {}): FormState => ({ ...initialFormState(link(''), () => null, today), ...patch });

describe('the form as it starts', () => {
  it('a new form takes its link first, then the remembered choices; an unknown remembered type is a deposit', () => {
    const fromMemory = initialFormState(link(''), remembered({ type: 'SELL', saleLotMethod: 'SPECIFIC_LOTS', accountId: 'a1', date: '2026-01-02', stockExchange: 'XWAR' }), today);
    expect(fromMemory).toMatchObject({ type: 'SELL', saleLotMethod: 'SPECIFIC_LOTS', accountId: 'a1', date: '2026-01-02', exchange: 'XWAR', fxRateToBase: '1' });
    expect(initialFormState(link(''), remembered({ type: 'GIFT' }), today)).toMatchObject({ type: 'DEPOSIT', accountId: '', date: '2026-12-18', saleLotMethod: 'FIFO' });
    expect(initialFormState(link('type=BUY&accountId=a2'), remembered({ type: 'SELL', accountId: 'a1' }), today)).toMatchObject({ type: 'BUY', accountId: 'a2' });
  });

  it('an edited sale reads its lots, its absolute amount, its account money and leaves a missing rate empty', () => {
    const edited = formFromSaved({
      id: 't1',
      type: 'SELL',
      accountId: 'a1',
      occurredAt: '2026-03-04T12:00:00.000Z',
      currency: 'EUR',
      cashAmount: '-120.5',
      quantity: 3,
      exchangeCode: 'XETR',
      ticker: 'SAP',
      saleLotMethod: 'SPECIFIC_LOTS',
      saleAllocations: [{ purchaseTransactionId: 'p1', quantity: 1 }, { purchaseId: 'p2', quantity: '2' }, { quantity: 5 }],
    });
    expect(edited).toMatchObject({
      type: 'SELL',
      purchaseKind: 'MARKET',
      accountMoney: 'EUR',
      cashCurrency: '',
      date: '2026-03-04',
      amount: '120.50',
      quantity: '3',
      fxRateToBase: '',
      tradeFxRate: '1',
      paperCurrency: 'EUR',
      allocations: { p1: '1', p2: '2' },
      instrument: null,
    });
  });

  it('an edited bond purchase keeps a text flag and falls back to EDO for an unknown series type; an own instrument is CUSTOM', () => {
    const base = { id: 't', type: 'BUY', accountId: 'a', occurredAt: '2026-01-01T00:00:00Z' };
    expect(formFromSaved({ ...base, retailBondType: 'XYZ', retailBondDiscounted: 'true' })).toMatchObject({ purchaseKind: 'RETAIL_TREASURY_BOND', retailBondType: 'EDO', retailBondDiscounted: true });
    expect(formFromSaved({ ...base, retailBondType: 'COI', retailBondDiscounted: 'false' })).toMatchObject({ retailBondType: 'COI', retailBondDiscounted: false });
    expect(formFromSaved({ ...base, exchangeCode: 'CUSTOM', instrumentCategory: 'STOCK' })).toMatchObject({ purchaseKind: 'CUSTOM', instrument: { category: 'STOCK' } });
    expect(formFromSaved({ ...base, type: 'SWAP' }).type).toBe('DEPOSIT');
  });
});

describe('choices on the form', () => {
  it('switching to a sale drops the instrument, keeps lots only for a sale and the purchase kind only for a purchase', () => {
    const buying = form({ type: 'BUY', purchaseKind: 'CUSTOM', ticker: 'ABC', instrumentName: 'Abc', allocations: { p: '1' } });
    expect(withType(buying, 'SELL')).toMatchObject({ type: 'SELL', purchaseKind: 'MARKET', ticker: '', instrumentName: '', allocations: { p: '1' } });
    expect(withType(buying, 'BUY')).toMatchObject({ purchaseKind: 'CUSTOM', ticker: 'ABC', allocations: {} });
    const selling = form({ type: 'SELL', ticker: 'ABC' });
    expect(withType(selling, 'SELL').ticker).toBe('ABC');
  });

  it.each([
    ['MARKET', 'XWAR', 'XWAR'],
    ['CUSTOM', 'XWAR', 'CUSTOM'],
    ['MARKET', 'CUSTOM', ''],
    ['RETAIL_TREASURY_BOND', 'CUSTOM', ''],
  ] as const)('buying %s from exchange %s leaves exchange %s and no instrument', (kind, exchange, after) => {
    expect(withPurchaseKind(form({ type: 'BUY', exchange, ticker: 'T', instrumentName: 'N', instrument: { category: 'STOCK' } }), kind)).toMatchObject({ purchaseKind: kind, exchange: after, ticker: '', instrumentName: '', instrument: null });
  });

  it('what a type needs: rates against base and between paper and account money, and percent quotes of listed bonds', () => {
    expect(formNeeds(form({ type: 'DEPOSIT', cashCurrency: 'EUR' }), 'PLN')).toMatchObject({ trade: false, money: 'EUR', needsBaseRate: true, needsTradeRate: false });
    expect(formNeeds(form({ type: 'DEPOSIT', cashCurrency: 'PLN' }), 'PLN').needsBaseRate).toBe(false);
    expect(formNeeds(form({ type: 'DEPOSIT', cashCurrency: '' }), 'PLN').needsBaseRate).toBe(false);
    expect(formNeeds(form({ type: 'BUY', accountMoney: 'PLN', paperCurrency: 'USD' }), 'PLN')).toMatchObject({ trade: true, money: 'PLN', needsBaseRate: false, needsTradeRate: true });
    expect(formNeeds(form({ type: 'BUY', purchaseKind: 'RETAIL_TREASURY_BOND', accountMoney: 'PLN', paperCurrency: 'USD' }), 'PLN')).toMatchObject({ bondPurchase: true, needsTradeRate: false });
    const bond = { category: 'LISTED_BOND', quoteUnit: 'PERCENT_OF_NOMINAL', nominalValue: '1000' };
    expect(formNeeds(form({ type: 'SELL', instrument: bond }), 'PLN')).toMatchObject({ listedBond: true, percentQuoted: true });
    expect(formNeeds(form({ type: 'SELL', instrument: { ...bond, nominalValue: null } }), 'PLN')).toMatchObject({ listedBond: true, percentQuoted: false });
    expect(formNeeds(form({ type: 'BUY', purchaseKind: 'CUSTOM' }), 'PLN').ownInstrument).toBe(true);
  });

  it('offers held and found instruments once each by exchange, ticker and currency, a purchase only those of its exchange, by ticker', () => {
    const i = (ticker: string, exchangeCode: string, currency = 'PLN') => ({ ticker, exchangeCode, currency });
    const held = [i('PKO', 'XWAR'), i('ALE', 'XWAR'), i('SAP', 'XETR', 'EUR')];
    const found = [i('PKO', 'XWAR'), i('PKO', 'XWAR', 'EUR'), i('CDR', 'XWAR')];
    expect(heldInstrumentOptions(held, found, 'BUY', 'XWAR').map((x) => `${x.ticker}:${x.currency}`)).toEqual(['ALE:PLN', 'CDR:PLN', 'PKO:PLN', 'PKO:EUR']);
    expect(heldInstrumentOptions(held, [], 'SELL', 'XWAR').map((x) => x.ticker)).toEqual(['ALE', 'PKO', 'SAP']);
    expect(heldInstrumentOptions(held, [], 'BUY', '').map((x) => x.ticker)).toEqual(['ALE', 'PKO', 'SAP']);
  });

  it('a lot takes at most what it holds; a text that is no number stays as typed', () => {
    expect([cappedLotQuantity('7', '5'), cappedLotQuantity('4,5', '5'), cappedLotQuantity('5,5', '5'), cappedLotQuantity('abc', '5'), cappedLotQuantity('', '5')]).toEqual(['5', '4,5', '5', 'abc', '']);
  });
});

describe('the summary and the limit check', () => {
  it('a purchase pays value plus commission, moved into the account money at the trade rate; a sale receives value less commission', () => {
    const buy = form({ type: 'BUY', quantity: '10', unitPrice: '2,5', commission: '1', tradeFxRate: '4' });
    expect(transactionSums(buy, { trade: true, bondPurchase: false, needsTradeRate: true }, null, 100)).toMatchObject({ value: 25, tradeTotal: 26, movement: 104, sign: -1, after: -4 });
    expect(transactionSums({ ...buy, type: 'SELL' }, { trade: true, bondPurchase: false, needsTradeRate: false }, null, 100)).toMatchObject({ tradeTotal: 24, movement: 24, sign: 1, after: 124 });
    // A trade rate that is not a positive number counts as 1.
    expect(transactionSums({ ...buy, tradeFxRate: '0' }, { trade: true, bondPurchase: false, needsTradeRate: true }, null, 100).movement).toBe(26);
  });

  it('a bond purchase pays the series price without commission, and nothing moves while the price is unknown; a withdrawal moves its amount', () => {
    const bond = form({ type: 'BUY', purchaseKind: 'RETAIL_TREASURY_BOND', quantity: '3', commission: '5' });
    expect(transactionSums(bond, { trade: true, bondPurchase: true, needsTradeRate: false }, 99.9, 1000)).toMatchObject({ tradeTotal: expect.closeTo(299.7, 9), after: expect.closeTo(700.3, 9) });
    expect(transactionSums(bond, { trade: true, bondPurchase: true, needsTradeRate: false }, null, 1000)).toMatchObject({ movement: Number.NaN, after: 1000 });
    expect(transactionSums(form({ type: 'WITHDRAWAL', amount: '40' }), { trade: false, bondPurchase: false, needsTradeRate: false }, null, 100)).toMatchObject({ movement: 40, after: 60 });
  });

  it('a series price counts only as a positive number', () => {
    expect([bondPriceOf(' 100.5 '), bondPriceOf(''), bondPriceOf('0'), bondPriceOf('x'), bondPriceOf(100)]).toEqual([100.5, null, null, null, null]);
  });

  it.each([
    [{ requiresPersonalLimit: true, limit: null, complete: true, excess: null }, { kind: 'personal' }],
    [{ requiresPersonalLimit: false, limit: null, complete: true, excess: null }, { kind: 'none' }],
    [{ requiresPersonalLimit: false, limit: 1000, complete: false, excess: 50 }, { kind: 'incomplete' }],
    [{ requiresPersonalLimit: false, limit: 1000, complete: true, excess: 50 }, { kind: 'excess', excess: 50 }],
    [{ requiresPersonalLimit: false, limit: 1000, complete: true, excess: 0 }, null],
    [{ requiresPersonalLimit: false, limit: 1000, complete: true, excess: null }, null],
  ])('a contribution group %j asks %j', (group, question) => {
    expect(depositLimitQuestion(group)).toEqual(question);
  });
});
