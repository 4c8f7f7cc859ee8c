import { describe, expect, it } from 'vitest';
import { previewCashTransfer } from '../../transfers/index.ts';
import { validateVaultDocument } from '../document.ts';
import { openLots } from './lots.ts';
import { ACCOUNTS, buyBody, depositBody, ledgerVault } from './transactionFixture.ts';

const TRANSFER_ID = '0f8a2b64-3c1d-4e5f-8a9b-112233445566';
const mutations = (vault: { writes: Array<{ meta: { source: string } }> }) => vault.writes.filter((w) => w.meta.source === 'mutation');

const cashBody = (extra: Record<string, unknown> = {}) => ({
  id: TRANSFER_ID,
  occurredAt: '2026-03-01T10:00:00.000Z',
  sourceAccountId: 'a1',
  targetAccountId: 'a2',
  currency: 'PLN',
  amount: '300',
  fee: '5',
  fxRateToBase: '1',
  ...extra,
});

describe('cash transfers', () => {
  it('previews with the same key as the transfer module, stores one group however often it is posted, and refuses a reused id', async () => {
    const vault = await ledgerVault();
    const deposit = await vault.call('POST', '/transactions', depositBody('1000'));
    const preview = await vault.call('POST', '/position-transfers/cash/preview', cashBody());

    // The page computes the same preview from the same ledger.
    const own = previewCashTransfer(cashBody(), {
      accounts: ACCOUNTS.map((a) => ({
        id: a.id,
        kind: a.kind,
        investmentAccountType: a.investmentAccountType,
        ownerPersonId: a.ownerPersonId,
        supportedCurrencies: a.supportedCurrencies,
      })),
      transactions: [{ ...deposit, instrumentId: null, cashAmountBase: '1000' }],
      baseCurrency: 'PLN',
      now: vault.clock.now,
    });
    expect(preview.key).toBe(own.key);
    expect(preview).toMatchObject({ sourceBalance: '1000', sourceAfter: '695', targetAfter: '300', costBase: '300' });

    await expect(vault.call('POST', '/position-transfers/cash', cashBody())).rejects.toThrow('TRANSFER_PREVIEW_REQUIRED');
    const before = mutations(vault).length;
    expect(await vault.call('POST', '/position-transfers/cash', cashBody({ expectedPreview: preview.key }))).toEqual({ id: TRANSFER_ID });
    expect(await vault.call('POST', '/position-transfers/cash', cashBody({ expectedPreview: preview.key }))).toEqual({ id: TRANSFER_ID });
    expect(mutations(vault).length - before).toBe(1);
    await expect(vault.call('POST', '/position-transfers/cash', cashBody({ amount: '301', expectedPreview: preview.key }))).rejects.toThrow(
      'TRANSFER_ID_REUSED',
    );

    const stored = await vault.read();
    const legs = stored.transactions.filter((t: { positionTransfer?: unknown }) => t.positionTransfer);
    expect(legs.map((t: { accountId: string; type: string; cashAmount: string }) => [t.accountId, t.type, t.cashAmount])).toEqual([
      ['a1', 'ADJUSTMENT', '-300'],
      ['a2', 'ADJUSTMENT', '300'],
      ['a1', 'COST', '-5'],
    ]);
    expect(legs[0]).toMatchObject({ corporateActionLeg: null, tradeFxRate: '1', ticker: null, exchangeCode: null, instrumentCurrency: null, instrumentName: null, assetClass: null });
    for (const leg of legs) {
      expect(leg).not.toHaveProperty('instrumentId');
      expect(leg).not.toHaveProperty('cashAmountBase');
      expect(leg).not.toHaveProperty('saleAllocations');
    }
    expect(() => validateVaultDocument(stored)).not.toThrow();
    expect(stored.history.invalidatedFrom).toBe('2026-01-02');

    expect(await vault.call('GET', '/position-transfers')).toEqual([
      expect.objectContaining({ id: TRANSFER_ID, assetKind: 'CASH', cashAmount: '300', valueBase: '300', feeAmount: '5', feeCurrency: 'PLN' }),
    ]);
    const setup = await vault.call('GET', '/position-transfers/cash/setup?sourceAccountId=a1&targetAccountId=a2&currency=PLN&occurredAt=2026-03-02T00:00:00Z');
    expect(setup).toEqual({ baseCurrency: 'PLN', sourceBalance: '695', targetBalance: '300', fxRateToBase: '1', fxDate: '2026-03-02' });

    // A leg of a transfer is changed only through its transfer.
    await expect(vault.call('PATCH', `/transactions/${legs[0].id}`, { comment: 'x' })).rejects.toThrow('TRANSFER_TRANSACTION_LOCKED');
    await expect(vault.call('DELETE', `/transactions/${legs[1].id}`)).rejects.toThrow('TRANSFER_TRANSACTION_LOCKED');
  });

  it('gives balances and the stored rate for a setup, and refuses bad setups', async () => {
    const vault = await ledgerVault({
      document: {
        exchangeRates: [
          { baseCurrency: 'PLN', quoteCurrency: 'USD', effectiveDate: '2026-02-20', rate: '3.9', source: 'NBP' },
          { baseCurrency: 'PLN', quoteCurrency: 'USD', effectiveDate: '2026-02-25', rate: '0', source: 'NBP' },
          { baseCurrency: 'PLN', quoteCurrency: 'USD', effectiveDate: '2026-03-05', rate: '4.1', source: 'NBP' },
        ],
      },
    });
    await vault.call('POST', '/transactions', depositBody('200', { currency: 'USD' }));
    expect(await vault.call('GET', '/position-transfers/cash/setup?sourceAccountId=a1&targetAccountId=a2&currency=USD&occurredAt=2026-03-01T00:00:00Z')).toEqual({
      baseCurrency: 'PLN',
      sourceBalance: '200',
      targetBalance: '0',
      fxRateToBase: '3.9',
      fxDate: '2026-02-20',
    });
    for (const query of ['currency=usd&occurredAt=2026-03-01', 'currency=USD&occurredAt=2026-03-11', 'currency=USD&occurredAt=later']) {
      await expect(vault.call('GET', `/position-transfers/cash/setup?sourceAccountId=a1&targetAccountId=a2&${query}`)).rejects.toThrow('TRANSFER_REQUEST_INVALID');
    }
  });

  it('is removed whole unless later activity of its currency follows in either account; viewers may not preview', async () => {
    const vault = await ledgerVault();
    await vault.call('POST', '/transactions', depositBody('1000'));
    const { key } = await vault.call('POST', '/position-transfers/cash/preview', cashBody({ fee: '0' }));
    await vault.call('POST', '/position-transfers/cash', cashBody({ fee: '0', expectedPreview: key }));
    const later = await vault.call('POST', '/transactions', depositBody('5', { accountId: 'a2', occurredAt: '2026-03-02T00:00:00Z' }));
    await expect(vault.call('DELETE', `/position-transfers/${TRANSFER_ID}`)).rejects.toThrow('TRANSFER_LATER_ACTIVITY');
    await vault.call('DELETE', `/transactions/${later.id}`);
    // Activity in another currency does not hold it.
    await vault.call('POST', '/transactions', depositBody('5', { accountId: 'a2', currency: 'USD', occurredAt: '2026-03-02T00:00:00Z' }));
    expect(await vault.call('DELETE', `/position-transfers/${TRANSFER_ID}`)).toEqual({ id: TRANSFER_ID });
    expect((await vault.read()).transactions.some((t: { positionTransfer?: unknown }) => t.positionTransfer)).toBe(false);
    await expect(vault.call('DELETE', `/position-transfers/${TRANSFER_ID}`)).rejects.toThrow('TRANSFER_NOT_FOUND');

    const viewer = await ledgerVault({ role: 'VIEWER' });
    await expect(viewer.call('POST', '/position-transfers/cash/preview', cashBody())).rejects.toThrow('WORKSPACE_READ_ONLY');
  });
});

const positionBody = (extra: Record<string, unknown> = {}) => ({
  id: TRANSFER_ID,
  sourceAccountId: 'a1',
  targetAccountId: 'a2',
  instrumentId: 'WSE:ABC:PLN',
  occurredAt: '2026-03-01T10:00:00.000Z',
  quantity: '4',
  valuationBase: '220',
  method: 'FIFO',
  ...extra,
});

describe('position transfers', () => {
  it('moves lots with their costs, stores records over the instrument, is idempotent and is held by a later sale', async () => {
    const vault = await ledgerVault();
    const buy = await vault.call('POST', '/transactions', buyBody({ quantity: '10', unitPrice: '50', commission: '2', instrumentName: 'ABC SA', assetClass: 'Stocks', comment: 'first lot' }));
    const preview = await vault.call('POST', '/position-transfers/preview', positionBody());
    expect(preview).toMatchObject({ quantity: '4', costBase: '200.8', costCurrency: '200.8', lots: [expect.objectContaining({ purchaseTransactionId: buy.id, quantity: '4' })] });
    expect(vault.publicCalls.some((c) => c.includes('/market-reference/fx'))).toBe(false);

    expect(await vault.call('POST', '/position-transfers', positionBody({ expectedPreview: preview.key }))).toEqual({ id: TRANSFER_ID });
    const writes = mutations(vault).length;
    expect(await vault.call('POST', '/position-transfers', positionBody({ expectedPreview: preview.key }))).toEqual({ id: TRANSFER_ID });
    expect(mutations(vault)).toHaveLength(writes);
    await expect(vault.call('POST', '/position-transfers', positionBody({ quantity: '3', expectedPreview: preview.key }))).rejects.toThrow('TRANSFER_ID_REUSED');

    const stored = await vault.read();
    expect(() => validateVaultDocument(stored)).not.toThrow();
    const legs = stored.transactions.filter((t: { positionTransfer?: unknown }) => t.positionTransfer);
    expect(legs.map((t: { accountId: string; corporateActionLeg: string; quantity: string }) => [t.accountId, t.corporateActionLeg, t.quantity])).toEqual([
      ['a1', 'POSITION_CLOSE', '4'],
      ['a2', 'POSITION_OPEN', '4'],
    ]);
    expect(legs[1]).toMatchObject({ ticker: 'ABC', exchangeCode: 'WSE', instrumentName: 'ABC SA', assetClass: 'Stocks', comment: 'first lot', type: 'ADJUSTMENT', costBasisBase: '200.8' });
    expect(openLots(stored).map((l) => [l.transaction.accountId, l.remainingQuantity, l.costBase])).toEqual([
      ['a1', '6', 301.2],
      ['a2', '4', 200.8],
    ]);
    expect(await vault.call('GET', '/position-transfers/lots?sourceAccountId=a1&instrumentId=WSE:ABC:PLN&occurredAt=2026-03-02T00:00:00Z')).toEqual([
      { purchaseTransactionId: buy.id, occurredAt: '2026-01-05T10:00:00.000Z', availableQuantity: '6', unitPrice: '50', currency: 'PLN' },
    ]);
    await expect(vault.call('PATCH', `/transactions/${buy.id}`, { unitPrice: '49' })).rejects.toThrow('TRANSFER_TRANSACTION_LOCKED');

    // The target sells from the moved lot: the transfer can no longer be taken back.
    const sale = await vault.call('POST', '/transactions', buyBody({ accountId: 'a2', type: 'SELL', occurredAt: '2026-03-05T10:00:00Z', quantity: '1', unitPrice: '60' }));
    expect(sale.saleAllocations).toEqual([{ purchaseTransactionId: legs[1].id, quantity: '1' }]);
    await expect(vault.call('DELETE', `/position-transfers/${TRANSFER_ID}`)).rejects.toThrow('TRANSFER_LATER_ACTIVITY');
    await vault.call('DELETE', `/transactions/${sale.id}`);
    expect(await vault.call('DELETE', `/position-transfers/${TRANSFER_ID}`)).toEqual({ id: TRANSFER_ID });
    expect(openLots(await vault.read()).map((l) => l.remainingQuantity)).toEqual(['10']);
  });

  it('values the lots of a foreign instrument with NBP rates fetched before the transfer', async () => {
    const answers = { fx: true };
    const vault = await ledgerVault({
      publicRequest: (path) => {
        if (path.startsWith('/market-reference/fx?')) {
          if (!answers.fx) throw new Error('offline');
          // The server's answer: points dated by `date`, the table's own date when it has one.
          return {
            baseCurrency: 'PLN',
            quoteCurrency: 'USD',
            points: [
              { date: '2026-01-02', rate: '4.01', source: 'NBP' },
              { date: '2026-01-03', rate: '9', source: 'INTERNAL', sourceEffectiveDate: '2026-01-03' },
            ],
          };
        }
        return {};
      },
    });
    await vault.call('POST', '/transactions', buyBody({ exchangeCode: 'NASDAQ', ticker: 'AAPL', instrumentCurrency: 'USD', currency: 'USD', quantity: '2', unitPrice: '100', tradeFxRate: '1', fxRateToBase: '4' }));
    const body = positionBody({ instrumentId: 'NASDAQ:AAPL:USD', quantity: '2', valuationBase: '900' });
    const preview = await vault.call('POST', '/position-transfers/preview', body);
    expect(preview.lots[0]).toMatchObject({ nbpRate: '4.01', nbpDate: '2026-01-02', costPln: '802', costBase: '800' });
    expect(vault.publicCalls.filter((c) => c.includes('/market-reference/fx?'))).toEqual([
      'GET /market-reference/fx?baseCurrency=PLN&quoteCurrency=USD&from=2025-12-05&to=2026-01-04',
    ]);
    answers.fx = false;
    await expect(vault.call('POST', '/position-transfers/preview', body)).rejects.toThrow('TRANSFER_NBP_RATE_MISSING');
    await expect(vault.call('POST', '/position-transfers/preview', positionBody({ instrumentId: 'NASDAQ:MSFT:USD' }))).rejects.toThrow(
      'TRANSFER_INSTRUMENT_UNSUPPORTED',
    );
  });

  it('values one unit from stored prices and rates', async () => {
    const price = (instrumentId: string, effectiveDate: string, value: string) => ({ instrumentId, effectiveDate, price: value, currency: 'X', source: 'EOD' });
    const vault = await ledgerVault({
      document: {
        marketPrices: [price('WSE:ABC:PLN', '2026-02-27', '55.5'), price('WSE:ABC:PLN', '2026-03-02', '99'), price('NASDAQ:AAPL:USD', '2026-02-20', '100'), price('NASDAQ:AAPL:USD', '2026-02-27', '101.25')],
        exchangeRates: [{ baseCurrency: 'PLN', quoteCurrency: 'USD', effectiveDate: '2026-02-26', rate: '3.95', source: 'NBP' }],
      },
    });
    await vault.call('POST', '/transactions', buyBody());
    await vault.call('POST', '/transactions', buyBody({ exchangeCode: 'NASDAQ', ticker: 'AAPL', instrumentCurrency: 'USD' }));
    const value = (query: string) => vault.call('GET', `/position-transfers/valuation?${query}`);
    expect(await value('instrumentId=WSE:ABC:PLN&occurredAt=2026-03-01T10:00:00Z')).toEqual({ unitValueBase: '55.5', priceDate: '2026-02-27', fxDate: '2026-03-01' });
    expect(await value('instrumentId=NASDAQ:AAPL:USD&occurredAt=2026-03-01')).toEqual({ unitValueBase: '399.9375', priceDate: '2026-02-27', fxDate: '2026-02-26' });
    expect(await value('instrumentId=WSE:ABC:PLN&occurredAt=2026-02-01')).toBeNull();
    // A price without a rate of its day or before.
    expect(await value('instrumentId=NASDAQ:AAPL:USD&occurredAt=2026-02-25')).toBeNull();
    await expect(value('instrumentId=WSE:ABC:PLN&occurredAt=2026-03-11')).rejects.toThrow('TRANSFER_DATE_INVALID');
    await expect(value('instrumentId=WSE:XYZ:PLN&occurredAt=2026-03-01')).rejects.toThrow('TRANSFER_INSTRUMENT_UNSUPPORTED');
  });
});
