import { describe, expect, it } from 'vitest';
import {
  convertEnteredPrice,
  suggestedBondAssetClass,
  dayBefore,
  depositRateFromBase,
  instrumentDisplayName,
  lotsMatchQuantity,
  parseTradeLink,
  resolveReturnTo,
  tradeLinkQuery,
  transactionBody,
  type FormState,
} from './form';

describe('return target', () => {
  it.each([
    ['https://evil.example/x', '/transactions/transactions'],
    ['//evil.example/x', '/transactions/transactions'],
    ['/settings', '/transactions/transactions'],
    [null, '/transactions/transactions'],
    ['/transactions', '/transactions/transactions'],
    ['/transactions?account=a', '/transactions/transactions?account=a'],
    ['/transactions/transactions?type=BUY', '/transactions/transactions?type=BUY'],
    ['/papers/instrument/x?accountId=y', '/papers/instrument/x?accountId=y'],
    ['/papers/papers', '/papers/papers'],
    ['/papers/retail-bonds?x=1', '/papers/retail-bonds?x=1'],
    ['/papers/by-account', '/papers/by-account'],
    ['/papers/assets?sort=value', '/papers/assets?sort=value'],
    ['/papers/account-usage', '/papers/account-usage'],
    ['/papers/other', '/transactions/transactions'],
    ['/transactionsx', '/transactions/transactions'],
  ])('%s → %s', (input, expected) => {
    expect(resolveReturnTo(input)).toBe(expected);
  });
});

describe('trade link', () => {
  it('prefills a lot sale and reads back what tradeLinkQuery writes', () => {
    const query = tradeLinkQuery({
      type: 'SELL',
      accountId: 'acc',
      prefill: { instrumentId: 'i1', ticker: 'CDR', currency: 'PLN', exchange: 'WSE', instrumentName: 'CD Projekt' },
      lot: { purchaseTransactionId: 'p1', quantity: '3' },
    });
    expect(parseTradeLink(new URLSearchParams(query))).toEqual({
      type: 'SELL',
      accountId: 'acc',
      prefill: { instrumentId: 'i1', ticker: 'CDR', currency: 'PLN', exchange: 'WSE', instrumentName: 'CD Projekt', assetClass: 'Other', retailBondType: null },
      lot: { purchaseTransactionId: 'p1', quantity: '3' },
    });
  });

  it.each([
    ['type=BUY&instrumentId=i&ticker=X', null, null],
    ['type=DEPOSIT&instrumentId=i&ticker=X&currency=PLN', null, null],
    ['type=BUY&instrumentId=i&ticker=EDO0136&currency=PLN&category=RETAIL_TREASURY_BOND&retailBondType=xx', 'EDO', null],
    ['type=SELL&accountId=a&instrumentId=i&ticker=X&currency=PLN&purchaseTransactionId=p&quantity=0', null, null],
  ])('%s', (query, bondType, lot) => {
    const link = parseTradeLink(new URLSearchParams(query));
    expect(link.prefill?.retailBondType ?? null).toBe(bondType);
    expect(link.lot).toBe(lot);
  });
});

describe('numbers of the form', () => {
  it.each([
    [{ '1': '3', '2': '2' }, '5', true],
    [{ '1': '3', '2': '1.9' }, '5', false],
    [{ '1': '3', '2': '1,99999999999' }, '5', true],
    [{ '1': '5', '2': '0' }, '5', true],
    [{}, '0', true],
  ])('lots %j for %s match: %s', (lots, quantity, expected) => {
    expect(lotsMatchQuantity(lots, quantity)).toBe(expected);
  });

  it.each([
    ['1000', '4300', '4.3'],
    ['1 000', '4 300,5', '4.3005'],
    ['3', '1', '0.33333333'],
    ['0', '4300', null],
    ['1000', '', null],
  ])('deposit of %s worth %s gives the rate %s', (amount, base, rate) => {
    expect(depositRateFromBase(amount, base)).toBe(rate);
  });

  it('takes the calendar day before, across months and years', () => {
    expect(dayBefore('2026-03-01')).toBe('2026-02-28');
    expect(dayBefore('2027-01-01')).toBe('2026-12-31');
  });

  it('shortens listed bond names and keeps other names', () => {
    expect(instrumentDisplayName('PKN1230 · Treasury bond · Orlen 2030 · maturity 2030-12-01', 'pkn1230', 'LISTED_BOND')).toBe('Orlen 2030');
    expect(instrumentDisplayName('PKN1230 · maturity x', 'PKN1230', 'LISTED_BOND')).toBe('PKN1230 · maturity x');
    expect(instrumentDisplayName('A · B', 'A', 'STOCK')).toBe('A · B');
  });

  it('converts a crypto price entered in the account money and refuses bad input', () => {
    expect(convertEnteredPrice('400', '4', '4')).toEqual({ unitPrice: '100', commission: '1' });
    expect(() => convertEnteredPrice('0', '1', '4')).toThrow('Invalid trade price or exchange rate');
    expect(() => convertEnteredPrice('1', '-1', '4')).toThrow('Invalid trade price or exchange rate');
  });
});

describe('save body', () => {
  const base: FormState = {
    type: 'SELL',
    purchaseKind: 'MARKET',
    accountId: 'acc',
    accountMoney: 'PLN',
    cashCurrency: 'PLN',
    date: '2026-03-10',
    amount: '',
    quantity: ' 5 ',
    unitPrice: '1 234,5',
    accruedInterest: '',
    commission: '1,5',
    comment: 'note',
    fxRateToBase: '1',
    tradeFxRate: '3.9',
    exchange: 'NYSE',
    ticker: 'ko',
    instrumentName: 'Coca-Cola',
    paperCurrency: 'USD',
    assetClass: 'Stocks',
    retailBondType: 'EDO',
    retailBondDiscounted: false,
    saleLotMethod: 'SPECIFIC_LOTS',
    allocations: { p1: '3', p2: '2', p3: '0' },
    instrument: { isin: 'US1912161007' },
  };

  it('sends a sale with its lots above zero, normalised numbers and the noon date', () => {
    expect(transactionBody(base, '1')).toMatchObject({
      quantity: '5',
      unitPrice: '1234.5',
      commission: '1.5',
      ticker: 'KO',
      exchangeCode: 'NYSE',
      instrumentCurrency: 'USD',
      tradeFxRate: '3.9',
      isin: 'US1912161007',
      saleLotMethod: 'SPECIFIC_LOTS',
      lotAllocations: [
        { purchaseTransactionId: 'p1', quantity: '3' },
        { purchaseTransactionId: 'p2', quantity: '2' },
      ],
      currency: 'PLN',
      occurredAt: '2026-03-10T12:00:00.000Z',
    });
  });

  it('sends the asset class with a purchase only: a sale leaves the instrument its class', () => {
    expect(transactionBody(base, '1')).not.toHaveProperty('assetClass');
    expect(transactionBody({ ...base, type: 'BUY' }, '1')).toMatchObject({ assetClass: 'Stocks' });
  });

  it('sends a bond purchase without price, commission or instrument identity, and a deposit in its cash currency', () => {
    // Paper and account money agree: a trade rate left from another account money does not apply.
    expect(transactionBody({ ...base, accountMoney: 'USD' }, '3.9')).toMatchObject({ tradeFxRate: '1', currency: 'USD', fxRateToBase: '3.9' });
    const bond = transactionBody({ ...base, type: 'BUY', purchaseKind: 'RETAIL_TREASURY_BOND', retailBondType: 'COI' }, '1');
    expect(bond).toMatchObject({ retailBondType: 'COI', retailBondDiscounted: false });
    expect(bond).not.toHaveProperty('unitPrice');
    expect(bond).not.toHaveProperty('ticker');
    expect(bond).not.toHaveProperty('commission');
    const deposit = transactionBody({ ...base, type: 'DEPOSIT', cashCurrency: 'EUR', amount: '1000' }, '4.3');
    expect(deposit).toMatchObject({ type: 'DEPOSIT', currency: 'EUR', amount: '1000', fxRateToBase: '4.3' });
    expect(deposit).not.toHaveProperty('lotAllocations');
  });
});

describe('bond asset class suggestion', () => {
  const bond = (ticker: string, assetClass: string, accountId = 'a', firstPurchaseDate = '2025-01-01') => ({ ticker, assetClass, accountId, firstPurchaseDate, exchangeCode: 'PL_RETAIL', kind: 'PAPER' });
  it.each([
    [[bond('EDO0135', 'Other'), bond('EDO0134', 'Bonds', 'b')], 'EDO', 'Bonds'],
    [[bond('EDO0135', 'Bonds', 'b'), bond('EDO0134', 'Safe', 'a')], 'EDO', 'Safe'],
    [[bond('EDO0135', 'Old', 'a', '2024-01-01'), bond('EDO0134', 'New', 'a', '2025-06-01')], 'EDO', 'New'],
    [[bond('EDO0134', 'A'), bond('EDO0135', 'B')], 'EDO', 'B'],
    [[bond('COI0128', 'Bonds')], 'EDO', 'Prefilled'],
    [[{ ticker: 'EDO0135', assetClass: 'Stocks', exchangeCode: 'WSE', kind: 'PAPER' }], 'EDO', 'Prefilled'],
    [[{ ...bond('EDO0135', 'Cash'), kind: 'CASH' }], 'EDO', 'Prefilled'],
    [[{ ...bond('X', 'Family'), retailBondType: 'EDO', instrumentCategory: 'RETAIL_TREASURY_BOND', exchangeCode: null }], 'EDO', 'Family'],
  ])('%j for %s → %s', (papers, type, expected) => {
    expect(suggestedBondAssetClass(papers, type, 'a', { retailBondType: 'EDO', assetClass: 'Prefilled' })).toBe(expected);
  });

  it('falls back to Other without a matching link', () => {
    expect(suggestedBondAssetClass([], 'TOS', 'a', { retailBondType: 'EDO', assetClass: 'X' })).toBe('Other');
  });
});
