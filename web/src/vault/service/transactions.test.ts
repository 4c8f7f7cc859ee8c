import { describe, expect, it } from 'vitest';
import { validateVaultDocument } from '../document.ts';
import { openLots } from './lots.ts';
import { buyBody, depositBody, ledgerVault } from './transactionFixture.ts';
import { PURCHASE_SOLD, transactionCashAmount } from './transactions.ts';

/** The writes of the mutation road (the reconciliation steps before a request write on their own). */
const mutations = (vault: { writes: Array<{ meta: { source: string } }> }) => vault.writes.filter((w) => w.meta.source === 'mutation');

async function failure(promise: Promise<unknown>): Promise<{ message: string; code: unknown; name: string; serverMessage?: unknown }> {
  try {
    await promise;
  } catch (error) {
    const e = error as { message: string; code?: unknown; name: string; serverMessage?: unknown };
    return { message: e.message, code: e.code ?? null, name: e.name, serverMessage: e.serverMessage };
  }
  throw new Error('expected a failure');
}

describe('cash amount of a transaction body', () => {
  it.each([
    [{ type: 'BUY', quantity: '10', unitPrice: '5.5', commission: '1', tradeFxRate: '4' }, '-224'],
    [{ type: 'SELL', quantity: '10', unitPrice: '5.5', commission: '1', tradeFxRate: '4' }, '216'],
    [{ type: 'BUY', quantity: 3, unitPrice: '2.005', commission: null, tradeFxRate: '0' }, '-6.02'],
    [{ type: 'SELL', quantity: '1', unitPrice: '0.5', commission: '1' }, '-0.5'],
    [{ type: 'WITHDRAWAL', amount: '100' }, '-100'],
    [{ type: 'WITHDRAWAL', amount: '-100' }, '-100'],
    [{ type: 'COST', amount: 12.5 }, '-12.5'],
    [{ type: 'DIVIDEND', amount: '1.005' }, '1.01'],
    [{ type: 'DEPOSIT', amount: 'nonsense' }, '0'],
  ])('%j gives %s', (body, expected) => expect(transactionCashAmount(body)).toBe(expected));
});

describe('creating transactions', () => {
  it('stores a hand-computed purchase and sale with commission and trade FX rate, and answers their views', async () => {
    const vault = await ledgerVault();
    await vault.call('POST', '/transactions', depositBody('1000', { currency: 'USD' }));
    const buy = await vault.call('POST', '/transactions', {
      ...buyBody({ currency: 'PLN', instrumentCurrency: 'USD', exchangeCode: 'NASDAQ', ticker: 'AAPL' }),
      quantity: '10',
      unitPrice: '5.5',
      commission: '1',
      tradeFxRate: '4',
      fxRateToBase: '1',
      instrumentName: ' Apple ',
      comment: 'first',
    });
    expect(buy).toMatchObject({
      type: 'BUY',
      cashAmount: '-224',
      cashAmountBase: '-224',
      tradeFxRate: '4',
      fxRateToBase: '1',
      instrumentName: 'Apple',
      assetClass: 'Other',
      account: { id: 'a1', name: 'Account a1' },
      instrument: { ticker: 'AAPL', exchangeCode: 'NASDAQ', name: 'Apple', currency: 'USD', assetClass: 'Other' },
    });
    expect(buy.createdAt).toBe(new Date(vault.clock.now).toISOString());
    const sell = await vault.call('POST', '/transactions', {
      ...buyBody({ type: 'SELL', currency: 'PLN', instrumentCurrency: 'USD', exchangeCode: 'NASDAQ', ticker: 'AAPL', occurredAt: '2026-01-06T10:00:00Z' }),
      quantity: '10',
      unitPrice: '5.5',
      commission: '1',
      tradeFxRate: '4',
      fxRateToBase: '1.5',
    });
    expect(sell).toMatchObject({ cashAmount: '216', cashAmountBase: '324', instrumentName: 'Apple' });
    expect(sell.saleAllocations).toEqual([{ purchaseTransactionId: buy.id, quantity: '10' }]);

    const list = await vault.call('GET', '/transactions?accountId=a1');
    expect(list.map((t: { type: string }) => t.type)).toEqual(['SELL', 'BUY', 'DEPOSIT']);
    expect(list[2]).toMatchObject({ assetClass: 'Other', instrument: null, cashAmount: '1000' });
    expect(await vault.call('GET', '/transactions?accountId=a2')).toEqual([]);
    const stored = await vault.read();
    expect(stored.history).toMatchObject({ state: 'PENDING', invalidatedFrom: '2026-01-02' });
    expect(() => validateVaultDocument(stored)).not.toThrow();
  });

  it('refuses unknown and balance accounts, unknown types and a listing that contradicts the instrument list', async () => {
    const vault = await ledgerVault();
    expect((await failure(vault.call('POST', '/transactions', buyBody({ accountId: 'nope' })))).message).toBe('Account not found.');
    expect((await failure(vault.call('POST', '/transactions', depositBody('5', { accountId: 'bank' })))).message).toBe(
      'Transactions are not available for balance accounts.',
    );
    expect((await failure(vault.call('POST', '/transactions', buyBody({ type: 'SPLIT' })))).message).toBe('Unknown transaction type.');
    const mismatch = await failure(vault.call('POST', '/transactions', buyBody({ exchangeCode: 'NASDAQ', ticker: 'AAPL', instrumentCurrency: 'EUR' })));
    expect(mismatch).toMatchObject({ name: 'ApiError', code: 'INSTRUMENT_IDENTITY_MISMATCH', serverMessage: 'INSTRUMENT_IDENTITY_MISMATCH: CURRENCY_MISMATCH' });
    expect((await vault.read()).transactions).toEqual([]);
    expect(mutations(vault)).toHaveLength(0);
  });

  it('a new asset class of a later purchase is written onto the whole instrument and invalidates history from its first purchase', async () => {
    const vault = await ledgerVault();
    await vault.call('POST', '/transactions', buyBody({ occurredAt: '2025-06-01T10:00:00Z', assetClass: 'Stocks' }));
    const doc = await vault.read();
    doc.history = { state: 'READY', invalidatedFrom: null, scheduledFor: null, startedAt: null };
    await vault.store.writeVault(doc, false);
    await vault.call('POST', '/transactions', buyBody({ occurredAt: '2026-02-01T10:00:00Z', assetClass: 'Equities', instrumentName: 'ABC SA' }));
    const stored = await vault.read();
    expect(stored.transactions.map((t: { assetClass: string; instrumentName: string }) => [t.assetClass, t.instrumentName])).toEqual([
      ['Equities', 'ABC SA'],
      ['Equities', 'ABC SA'],
    ]);
    expect(stored.history.invalidatedFrom).toBe('2025-06-01');
  });
});

describe('checks of a transaction body', () => {
  const dividend = (extra: Record<string, unknown>) => depositBody('12.5', { type: 'DIVIDEND', currency: 'USD', ...extra });
  const refusals: Array<[string, Record<string, unknown>, string]> = [
    ['a dividend whose base rate is 0', dividend({ fxRateToBase: '0' }), 'INVALID_FX_RATE'],
    ['a negative base rate', dividend({ fxRateToBase: '-4.3' }), 'INVALID_FX_RATE'],
    ['an empty base rate', dividend({ fxRateToBase: '' }), 'INVALID_FX_RATE'],
    ['a base rate that is not a number', dividend({ fxRateToBase: '4,3' }), 'INVALID_FX_RATE'],
    ['a base rate too large to be finite', dividend({ fxRateToBase: '1e999' }), 'INVALID_FX_RATE'],
    ['a purchase without ticker or exchange (a cash form)', depositBody('100', { type: 'BUY', fxRateToBase: '1' }), 'TRADE_DETAILS_REQUIRED'],
    ['a sale with a ticker but no exchange', buyBody({ type: 'SELL', exchangeCode: ' ' }), 'TRADE_DETAILS_REQUIRED'],
  ];

  it.each(refusals)('refuses %s on creation and in an import, storing nothing', async (_name, body, code) => {
    const vault = await ledgerVault();
    expect(await failure(vault.call('POST', '/transactions', body))).toMatchObject({ code });
    expect(await failure(vault.call('POST', '/transactions/import', { transactions: [depositBody('1000'), body] }))).toMatchObject({ code });
    expect((await vault.read()).transactions).toEqual([]);
    expect(mutations(vault)).toHaveLength(0);
  });

  it('keeps null base rates at 1 and a given one as sent', async () => {
    const vault = await ledgerVault();
    const cash = await vault.call('POST', '/transactions/import', { transactions: [dividend({ fxRateToBase: null }), dividend({ fxRateToBase: 3.95 })] });
    expect(cash.map((t: { fxRateToBase: string }) => t.fxRateToBase)).toEqual(['1', '3.95']);
    expect((await vault.read()).transactions).toHaveLength(2);
  });

  it('checks an edit on its result: the rate it sets and the instrument it leaves', async () => {
    const vault = await ledgerVault();
    const buy = await vault.call('POST', '/transactions', buyBody());
    const deposit = await vault.call('POST', '/transactions', depositBody('100'));
    for (const [id, body, code] of [
      [buy.id, { fxRateToBase: '0' }, 'INVALID_FX_RATE'],
      [buy.id, { ticker: '' }, 'TRADE_DETAILS_REQUIRED'],
      [buy.id, { exchangeCode: null }, 'TRADE_DETAILS_REQUIRED'],
      [deposit.id, { type: 'BUY' }, 'TRADE_DETAILS_REQUIRED'],
    ] as const) {
      expect(await failure(vault.call('PATCH', `/transactions/${id}`, body))).toMatchObject({ code });
    }
    expect((await vault.read()).transactions.map((t: { fxRateToBase: string; ticker: string | null; type: string }) => [t.type, t.ticker, t.fxRateToBase])).toEqual([
      ['BUY', 'ABC', '1'],
      ['DEPOSIT', null, '1'],
    ]);
    expect(await vault.call('PATCH', `/transactions/${buy.id}`, { fxRateToBase: null, comment: 'kept' })).toMatchObject({ fxRateToBase: '1', comment: 'kept' });
    expect(await failure(vault.call('PATCH', `/transactions/${deposit.id}`, { type: 'BUY', retailBondType: 'COI', quantity: '1', unitPrice: '100' }))).toMatchObject({ code: 'RETAIL_BOND_SERIES_NOT_FOUND' });
  });
});

describe('retail bonds bought by type', () => {
  // The bond catalogue as the server answers it: EDO of January 2026 is EDO0136; the family
  // series ROS cannot be bought through bond exchange; March 2020 has no series on sale.
  const catalogue = (path: string): unknown => {
    if (path.startsWith('/market-reference/retail-bonds/resolve/by-purchase')) {
      const query = new URLSearchParams(path.split('?')[1]);
      if (query.get('purchaseDate')!.startsWith('2020-03')) return { series: null };
      return { series: `${query.get('type')}${query.get('purchaseDate')!.slice(5, 7)}${String(Number(query.get('purchaseDate')!.slice(2, 4)) + 10)}` };
    }
    const series = /^\/market-reference\/retail-bonds\/([A-Z]+)\d{4}$/.exec(path);
    if (series) return { issuePrice: '100.00', exchangePrice: series[1] === 'ROS' ? null : '99.90' };
    return { status: 'CONFIRMED', reason: 'MATCH' };
  };
  const bondBody = (extra: Record<string, unknown> = {}) => ({
    accountId: 'a1',
    type: 'BUY',
    occurredAt: '2026-01-05T12:00:00.000Z',
    currency: 'PLN',
    fxRateToBase: '1',
    retailBondType: 'EDO',
    retailBondDiscounted: false,
    quantity: '10',
    assetClass: 'Bonds',
    ...extra,
  });

  it('stores the series of the purchase date at its price, on exchange PL_RETAIL, with type and exchange flag', async () => {
    const vault = await ledgerVault({ publicRequest: catalogue });
    const bond = await vault.call('POST', '/transactions', bondBody());
    expect(bond).toMatchObject({
      ticker: 'EDO0136',
      exchangeCode: 'PL_RETAIL',
      instrumentCurrency: 'PLN',
      instrumentName: 'EDO0136',
      unitPrice: '100.00',
      commission: '0',
      tradeFxRate: '1',
      cashAmount: '-1000',
      retailBondType: 'EDO',
      retailBondDiscounted: false,
      assetClass: 'Bonds',
    });
    const exchanged = await vault.call('POST', '/transactions', bondBody({ retailBondType: 'COI', retailBondDiscounted: true, quantity: '3', occurredAt: '2026-02-10T12:00:00.000Z' }));
    expect(exchanged).toMatchObject({ ticker: 'COI0236', unitPrice: '99.90', cashAmount: '-299.7', retailBondDiscounted: true });
    // The holdings see the series, not a position without a ticker.
    const lots = await vault.call('GET', '/transactions/sale-lots?accountId=a1&exchange=PL_RETAIL&ticker=EDO0136&occurredAt=2026-03-01T12:00:00.000Z');
    expect(lots).toMatchObject([{ purchaseTransactionId: bond.id, availableQuantity: '10' }]);

    // An edit to another date follows the series of that date (its members stored as texts, as every edit's).
    const moved = await vault.call('PATCH', `/transactions/${bond.id}`, { retailBondType: 'EDO', retailBondDiscounted: true, quantity: '10', occurredAt: '2026-02-03T12:00:00.000Z' });
    expect(moved).toMatchObject({ ticker: 'EDO0236', instrumentName: 'EDO0236', unitPrice: '99.90', cashAmount: '-999', retailBondDiscounted: 'true' });
    // An edit that does not name the type leaves the series alone.
    expect(await vault.call('PATCH', `/transactions/${bond.id}`, { comment: 'gift' })).toMatchObject({ ticker: 'EDO0236', comment: 'gift' });
  });

  it.each([
    ['a sale by type', { type: 'SELL' }, 'RETAIL_BOND_PURCHASE_ONLY'],
    ['a fraction of a bond', { quantity: '2.5' }, 'INVALID_RETAIL_BOND_QUANTITY'],
    ['no bonds', { quantity: '0' }, 'INVALID_RETAIL_BOND_QUANTITY'],
    ['a date without a series on sale', { occurredAt: '2020-03-10T12:00:00.000Z' }, 'RETAIL_BOND_SERIES_NOT_FOUND'],
    ['an exchange the series does not offer', { retailBondType: 'ROS', retailBondDiscounted: true }, 'RETAIL_BOND_EXCHANGE_UNAVAILABLE'],
    ['an unknown bond type', { retailBondType: 'XYZ' }, 'VALIDATION_FAILED'],
  ])('refuses %s, storing nothing', async (_name, extra, code) => {
    const vault = await ledgerVault({ publicRequest: catalogue });
    expect(await failure(vault.call('POST', '/transactions', bondBody(extra)))).toMatchObject({ code });
    expect((await vault.read()).transactions).toEqual([]);
  });

  it('an import row naming only the bond type is stored as its series, like a single purchase', async () => {
    const vault = await ledgerVault({ publicRequest: catalogue });
    const [deposit, bond] = await vault.call('POST', '/transactions/import', { transactions: [depositBody('1000'), bondBody({ retailBondType: 'TOS', quantity: '2' })] });
    expect(deposit).toMatchObject({ type: 'DEPOSIT' });
    expect(bond).toMatchObject({ ticker: 'TOS0136', exchangeCode: 'PL_RETAIL', unitPrice: '100.00', cashAmount: '-200', retailBondType: 'TOS' });
    expect(await failure(vault.call('POST', '/transactions/import', { transactions: [bondBody({ type: 'SELL' })] }))).toMatchObject({ code: 'RETAIL_BOND_PURCHASE_ONLY' });
    expect((await vault.read()).transactions).toHaveLength(2);
  });

  it('stores nothing while the catalogue cannot be reached', async () => {
    const vault = await ledgerVault({ publicRequest: (path) => (path.includes('retail-bonds') ? { status: 503, body: { error: { code: 'UNAVAILABLE', message: 'Down.' } } } : {}) });
    await failure(vault.call('POST', '/transactions', bondBody()));
    expect((await vault.read()).transactions).toEqual([]);
  });
});

describe('sale allocation', () => {
  async function twoBuys() {
    const vault = await ledgerVault();
    const first = await vault.call('POST', '/transactions', buyBody({ occurredAt: '2026-01-05T10:00:00Z', quantity: '10', unitPrice: '50' }));
    const second = await vault.call('POST', '/transactions', buyBody({ occurredAt: '2026-01-07T10:00:00Z', quantity: '5.5', unitPrice: '60' }));
    return { vault, first, second };
  }

  it('takes the oldest lots first in exact decimals and leaves the rest open for later sales', async () => {
    const { vault, first, second } = await twoBuys();
    const sale = await vault.call('POST', '/transactions', buyBody({ type: 'SELL', occurredAt: '2026-01-08T10:00:00Z', quantity: '10.1', unitPrice: '70' }));
    expect(sale.saleAllocations).toEqual([
      { purchaseTransactionId: first.id, quantity: '10' },
      { purchaseTransactionId: second.id, quantity: '0.1' },
    ]);
    const lots = await vault.call('GET', '/transactions/sale-lots?accountId=a1&exchange=wse&ticker=abc&occurredAt=2026-01-09');
    expect(lots).toEqual([
      {
        purchaseTransactionId: second.id,
        occurredAt: '2026-01-07T10:00:00.000Z',
        quantity: '5.5',
        availableQuantity: '5.4',
        unitPrice: '60',
        currency: 'PLN',
        costBase: '330',
      },
    ]);
    // Leaving the sale out (as when it is edited) shows both lots whole; before the second purchase only the first.
    const editing = await vault.call('GET', `/transactions/sale-lots?accountId=a1&exchange=WSE&ticker=ABC&occurredAt=2026-01-09&saleTransactionId=${sale.id}`);
    expect(editing.map((l: { availableQuantity: string }) => l.availableQuantity)).toEqual(['10', '5.5']);
    // Before the second purchase nothing is left: the later sale already takes the whole first lot.
    expect(await vault.call('GET', '/transactions/sale-lots?accountId=a1&exchange=WSE&ticker=ABC&occurredAt=2026-01-06')).toEqual([]);
    expect(await vault.call('GET', '/transactions/sale-lots?accountId=a2&exchange=WSE&ticker=ABC&occurredAt=2026-01-06')).toEqual([]);
    await expect(vault.call('GET', '/transactions/sale-lots?accountId=a1&exchange=WSE&ticker=ABC&occurredAt=soon')).rejects.toThrow('TRANSFER_DATE_INVALID');
    expect(openLots(await vault.read()).map((l) => l.remainingQuantity)).toEqual(['5.4']);
  });

  it('specific lots take exactly the named units', async () => {
    const { vault, first, second } = await twoBuys();
    const sale = await vault.call('POST', '/transactions', {
      ...buyBody({ type: 'SELL', occurredAt: '2026-01-08T10:00:00Z', quantity: '3', unitPrice: '70' }),
      saleLotMethod: 'SPECIFIC_LOTS',
      lotAllocations: [
        { purchaseTransactionId: second.id, quantity: '2.5' },
        { purchaseTransactionId: first.id, quantity: 0.5 },
      ],
    });
    expect(sale.saleAllocations).toEqual([
      { purchaseTransactionId: first.id, quantity: '0.5' },
      { purchaseTransactionId: second.id, quantity: '2.5' },
    ]);
  });

  it.each([
    ['more than held', { quantity: '15.6' }, 'INSUFFICIENT_HOLDINGS'],
    ['a zero sale', { quantity: '0' }, 'INVALID_LOT_QUANTITY'],
    ['specific lots without any', { saleLotMethod: 'SPECIFIC_LOTS', lotAllocations: [] }, 'LOTS_REQUIRED'],
    ['a lot named twice', { saleLotMethod: 'SPECIFIC_LOTS', lotAllocations: 'twice' }, 'INVALID_LOT_QUANTITY'],
    ['more than a lot holds', { quantity: '11', saleLotMethod: 'SPECIFIC_LOTS', lotAllocations: 'first:11' }, 'INVALID_LOT_QUANTITY'],
    ['fewer named units than sold', { quantity: '3', saleLotMethod: 'SPECIFIC_LOTS', lotAllocations: 'first:2' }, 'INSUFFICIENT_HOLDINGS'],
    ['a lot of another account', { quantity: '1', saleLotMethod: 'SPECIFIC_LOTS', lotAllocations: 'other:1' }, 'INSUFFICIENT_HOLDINGS'],
    ['an instrument never bought', { ticker: 'XYZ', quantity: '1' }, 'TRANSFER_INSTRUMENT_UNSUPPORTED'],
  ])('refuses %s and leaves the revision unchanged', async (_name, extra, code) => {
    const { vault, first } = await twoBuys();
    const other = await vault.call('POST', '/transactions', buyBody({ accountId: 'a2', quantity: '1' }));
    const named = (lots: unknown) => {
      if (lots === 'twice') return [{ purchaseTransactionId: first.id, quantity: '1' }, { purchaseTransactionId: first.id, quantity: '1' }];
      if (typeof lots !== 'string') return lots;
      const [who, quantity] = lots.split(':');
      return [{ purchaseTransactionId: who === 'first' ? first.id : other.id, quantity }];
    };
    const before = (await vault.read()).updatedAt;
    const writes = mutations(vault).length;
    const body = { ...buyBody({ type: 'SELL', occurredAt: '2026-01-08T10:00:00Z', quantity: '1' }), ...extra } as Record<string, unknown>;
    if ('lotAllocations' in extra) body.lotAllocations = named(extra.lotAllocations);
    const refused = await failure(vault.call('POST', '/transactions', body));
    expect(refused.message).toBe(code);
    expect((await vault.read()).updatedAt).toBe(before);
    expect(mutations(vault)).toHaveLength(writes);
  });

  it('a sale dated before a later sale does not take the units that sale already took', async () => {
    const { vault, first, second } = await twoBuys();
    await vault.call('POST', '/transactions', buyBody({ type: 'SELL', occurredAt: '2026-01-20T10:00:00Z', quantity: '10' }));
    const earlier = await vault.call('POST', '/transactions', buyBody({ type: 'SELL', occurredAt: '2026-01-08T10:00:00Z', quantity: '2' }));
    expect(earlier.saleAllocations).toEqual([{ purchaseTransactionId: second.id, quantity: '2' }]);
    expect(first.id).not.toBe(second.id);
    expect(openLots(await vault.read()).map((l) => l.remainingQuantity)).toEqual(['3.5']);
    await expect(vault.call('POST', '/transactions', buyBody({ type: 'SELL', occurredAt: '2026-01-09T10:00:00Z', quantity: '4' }))).rejects.toThrow(
      'INSUFFICIENT_HOLDINGS',
    );
  });
});

describe('editing and deleting transactions', () => {
  it('overlays every plain body member except id and creation time, and recomputes the cash amount from the result', async () => {
    const vault = await ledgerVault();
    const buy = await vault.call('POST', '/transactions', buyBody({ quantity: '10', unitPrice: '50', commission: '2' }));
    vault.clock.now += 60_000;
    // What the edit form sends besides the ledger members: bond and instrument details.
    const edited = await vault.call('PATCH', `/transactions/${buy.id}`, {
      id: 'hijack',
      createdAt: '2000-01-01T00:00:00.000Z',
      cashAmount: '999',
      unitPrice: 51,
      comment: null,
      accruedInterest: '1.25',
      isin: 'PL0000000001',
      maturityDate: '2030-05-25',
      nominalValue: 100,
      retailBondDiscounted: false,
      lotAllocations: [{ purchaseTransactionId: 'x', quantity: '1' }],
      account: { id: 'a1', name: 'Broker' },
    });
    expect(edited).toMatchObject({ id: buy.id, createdAt: buy.createdAt, unitPrice: '51', comment: null, cashAmount: '-512', quantity: '10' });
    const stored = (await vault.read()).transactions;
    expect(stored[0]).toMatchObject({
      accruedInterest: '1.25',
      isin: 'PL0000000001',
      maturityDate: '2030-05-25',
      nominalValue: '100',
      retailBondDiscounted: 'false',
    });
    expect(stored[0]).not.toHaveProperty('lotAllocations');
    expect(stored[0].account).toBeUndefined();

    // A null rate is the default rate "1", as when the transaction was created.
    const rates = await vault.call('PATCH', `/transactions/${buy.id}`, { fxRateToBase: null, tradeFxRate: null });
    expect(rates).toMatchObject({ fxRateToBase: '1', tradeFxRate: '1', cashAmount: '-512', cashAmountBase: '-512' });
    expect(stored).toHaveLength(1);
    expect(stored[0]).not.toHaveProperty('saleAllocations');

    for (const [body, message] of [
      [{ accountId: 'nope' }, 'Account not found.'],
      [{ accountId: 'bank' }, 'Transactions are not available for balance accounts.'],
      [{ accountId: null }, 'Account not found.'],
      [{ type: 'SPLIT' }, 'Unknown transaction type.'],
      [{ occurredAt: 'soon' }, 'Enter a valid transaction date.'],
      [{ occurredAt: null }, 'Enter a valid transaction date.'],
      [{ fxRateToBase: '0' }, 'Enter a valid exchange rate greater than zero.'],
    ] as const) {
      expect((await failure(vault.call('PATCH', `/transactions/${buy.id}`, body))).message).toBe(message);
    }
    expect((await vault.read()).transactions[0]).toMatchObject({ accountId: buy.accountId, type: 'BUY', occurredAt: buy.occurredAt, fxRateToBase: '1' });
    expect((await failure(vault.call('PATCH', '/transactions/missing', {}))).message).toBe('Transaction not found.');
  });

  it('a purchase that a sale takes units from keeps its account, type, instrument, date and enough units, and cannot be deleted', async () => {
    const vault = await ledgerVault();
    const buy = await vault.call('POST', '/transactions', buyBody({ quantity: '10' }));
    const sale = await vault.call('POST', '/transactions', buyBody({ type: 'SELL', occurredAt: '2026-01-09T10:00:00Z', quantity: '6' }));
    for (const body of [
      { accountId: 'a2' },
      { type: 'DEPOSIT', amount: '10' },
      { ticker: 'DEF' },
      { quantity: '5.9' },
      { occurredAt: '2026-01-10T10:00:00Z' },
    ]) {
      const refused = await failure(vault.call('PATCH', `/transactions/${buy.id}`, body));
      expect(refused).toMatchObject({ code: 'TRANSACTION_HAS_SALES' });
    }
    expect(await vault.call('PATCH', `/transactions/${buy.id}`, { quantity: '6', unitPrice: '40' })).toMatchObject({ cashAmount: '-240' });

    const refused = await failure(vault.call('DELETE', `/transactions/${buy.id}`));
    expect(refused).toMatchObject({ code: PURCHASE_SOLD, message: 'This purchase cannot be deleted because a sale takes units from it. Delete or change that sale first.' });

    // Editing the sale re-allocates it without its old allocation; a sale made a deposit loses its allocations.
    expect((await vault.call('PATCH', `/transactions/${sale.id}`, { quantity: '6' })).saleAllocations).toEqual([{ purchaseTransactionId: buy.id, quantity: '6' }]);
    await expect(vault.call('PATCH', `/transactions/${sale.id}`, { quantity: '7' })).rejects.toThrow('INSUFFICIENT_HOLDINGS');
    const deposit = await vault.call('PATCH', `/transactions/${sale.id}`, { type: 'DEPOSIT', amount: '5' });
    expect(deposit).toMatchObject({ type: 'DEPOSIT', cashAmount: '5' });
    expect(deposit).not.toHaveProperty('saleAllocations');

    expect(await vault.call('DELETE', `/transactions/${buy.id}`)).toEqual({ id: buy.id });
    expect(await vault.call('DELETE', '/transactions/none')).toEqual({ id: 'none' });
    expect((await vault.read()).transactions.map((t: { id: string }) => t.id)).toEqual([sale.id]);
  });
});

describe('statement import', () => {
  const rows = [
    buyBody({ type: 'SELL', occurredAt: '2026-02-10T12:00:00.000Z', quantity: '4', unitPrice: '55', comment: '' }),
    depositBody('1000'),
    buyBody({ occurredAt: '2026-02-01T12:00:00.000Z', quantity: '10' }),
    buyBody({ ticker: 'DEF', occurredAt: '2026-02-03T12:00:00.000Z', quantity: '1' }),
    buyBody({ ticker: 'EDO', exchangeCode: 'PL_RETAIL', retailBondType: 'EDO', occurredAt: '2026-02-04T12:00:00.000Z', quantity: '1', unitPrice: '100' }),
  ];

  it('creates every row in one write, oldest first, answers them in body order and asks for demand once per instrument', async () => {
    const vault = await ledgerVault();
    const answer = await vault.call('POST', '/transactions/import', { transactions: [...rows, 'not a row'] });
    expect(answer.map((t: { type: string; ticker: string | null }) => `${t.type} ${t.ticker ?? ''}`.trim())).toEqual([
      'SELL ABC',
      'DEPOSIT',
      'BUY ABC',
      'BUY DEF',
      'BUY EDO',
    ]);
    expect(answer[0].saleAllocations).toEqual([{ purchaseTransactionId: answer[2].id, quantity: '4' }]);
    expect(mutations(vault)).toHaveLength(1);
    const validations = vault.publicCalls.filter((c) => c.includes('/instruments/validate'));
    expect(validations.sort()).toEqual([
      'GET /market-reference/instruments/validate?exchangeCode=WSE&ticker=ABC&currency=PLN',
      'GET /market-reference/instruments/validate?exchangeCode=WSE&ticker=DEF&currency=PLN',
    ]);
    const demands = vault.publicCalls.filter((c) => c.startsWith('POST /market-reference/demand/'));
    expect(demands.filter((c) => c.endsWith('/mql'))).toHaveLength(2);
    expect(demands.filter((c) => c.endsWith('/eod'))).toHaveLength(2);
  });

  it.each([
    ['an unknown account', { answer: 'CONFIRMED', change: { accountId: 'gone' } }, 'Account not found.'],
    ['a sale without holdings', { answer: 'CONFIRMED', change: { quantity: '40' } }, 'INSUFFICIENT_HOLDINGS'],
    ['an identity the server cannot confirm', { answer: 'fail', change: {} }, 'INSTRUMENT_IDENTITY_UNCONFIRMED'],
    ['an identity the server refuses', { answer: 'MISMATCH', change: {} }, 'INSTRUMENT_IDENTITY_MISMATCH'],
  ])('stores nothing for %s', async (_name, { answer, change }, expected) => {
    const vault = await ledgerVault({
      publicRequest: (path) => {
        if (!path.includes('/instruments/validate')) return {};
        if (answer === 'fail') throw new Error('offline');
        return path.includes('ticker=DEF') ? { status: answer, reason: answer === 'MISMATCH' ? 'IDENTITY_MISMATCH' : 'MATCH' } : { status: 'CONFIRMED', reason: 'MATCH' };
      },
    });
    const body = [{ ...rows[0], ...change }, ...rows.slice(1)];
    const refused = await failure(vault.call('POST', '/transactions/import', { transactions: body }));
    expect(refused.code === expected || refused.message === expected).toBe(true);
    if (expected.startsWith('INSTRUMENT')) {
      expect(refused).toMatchObject({ name: 'ApiError', serverMessage: `${expected}: ${answer === 'MISMATCH' ? 'IDENTITY_MISMATCH' : 'NO_METADATA'}` });
    }
    expect((await vault.read()).transactions).toEqual([]);
    expect(mutations(vault)).toHaveLength(0);
  });
});
