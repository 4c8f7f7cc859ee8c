import { describe, expect, it } from 'vitest';
import { buildCashTransfer, cashTransferRequestKey, previewCashTransfer, type CashTransferRequest } from './cash.ts';
import { cashBalanceAt, cashCostBasis } from './ledger.ts';
import { ACCOUNTS, NOW, TRANSFER_ID, expectCode, idSequence, tx } from './testSupport.ts';
import type { TransferTransaction } from './types.ts';

// PLN on the source: 1000 deposited on 03-01, 800 withdrawn on 03-12, 1000 deposited on 03-15.
// Balance at 03-10 is 1000; the running balance then falls to 200 and ends at 1200 today.
const PLN_LEDGER: TransferTransaction[] = [
  tx({ id: 'd1', accountId: 'src', type: 'DEPOSIT', occurredAt: '2024-03-01T09:00:00Z', currency: 'PLN', cashAmount: '1000', cashAmountBase: '1000' }),
  tx({ id: 'w1', accountId: 'src', type: 'WITHDRAWAL', occurredAt: '2024-03-12T09:00:00Z', currency: 'PLN', cashAmount: '-800', cashAmountBase: '-800' }),
  tx({ id: 'd2', accountId: 'src', type: 'DEPOSIT', occurredAt: '2024-03-15T09:00:00Z', currency: 'PLN', cashAmount: '1000', cashAmountBase: '1000' }),
  tx({ id: 't1', accountId: 'dst', type: 'DEPOSIT', occurredAt: '2024-03-02T09:00:00Z', currency: 'PLN', cashAmount: '50', cashAmountBase: '50' }),
];

function context(transactions: TransferTransaction[] = PLN_LEDGER) {
  return { accounts: ACCOUNTS, transactions, baseCurrency: 'PLN', now: NOW };
}

function request(overrides: Partial<CashTransferRequest> = {}): CashTransferRequest {
  return {
    id: TRANSFER_ID, occurredAt: '2024-03-10T12:00:00Z', sourceAccountId: 'src', targetAccountId: 'dst',
    currency: 'PLN', amount: '150', fee: '50', fxRateToBase: '1', ...overrides,
  };
}

describe('cash transfer preview', () => {
  it('refuses a transfer that would make a later balance negative even though today’s balance suffices', () => {
    // 1000 at the transfer ≥ 500, but the minimum later balance is 1000 − 800 = 200 < 500.
    expect(cashBalanceAt(context(), 'src', 'PLN', NOW)).toBe('1200');
    expectCode(() => previewCashTransfer(request({ amount: '500', fee: '0' }), context()), 'TRANSFER_INSUFFICIENT_CASH');
    // 150 + fee 51 = 201 > 200: one unit too much.
    expectCode(() => previewCashTransfer(request({ fee: '51' }), context()), 'TRANSFER_INSUFFICIENT_CASH');
  });

  it('answers balances, base values and the FIFO cost basis up to the lowest later balance', () => {
    const preview = previewCashTransfer(request(), context());
    // need 150 + 50 = 200 = the minimum; source 1000 − 200 = 800; target 50 + 150 = 200
    expect(preview).toEqual({
      id: TRANSFER_ID, occurredAt: '2024-03-10T12:00:00.000Z', sourceAccountId: 'src', targetAccountId: 'dst', currency: 'PLN',
      amount: '150', fee: '50', fxRateToBase: '1', amountBase: '150', feeBase: '50', costBase: '150',
      sourceBalance: '1000', targetBalance: '50', minimumBalance: '200', sourceAfter: '800', targetAfter: '200', key: preview.key,
    });
    const { key, ...body } = preview;
    expect(key).toBe(JSON.stringify(body));
  });

  it('takes the cost basis of foreign cash first-in first-out', () => {
    // +100 USD at base 400, +100 USD at base 420, −50 USD taken from the first (its cost 200 goes with it).
    // 80 USD then take the first lot's remaining 50 (cost 200) and 30 of the second (420 × 30/100 = 126): 326.
    const usd = [
      tx({ id: 'u1', accountId: 'src', type: 'DEPOSIT', occurredAt: '2024-03-01T09:00:00Z', currency: 'USD', cashAmount: '100', cashAmountBase: '400' }),
      tx({ id: 'u2', accountId: 'src', type: 'DEPOSIT', occurredAt: '2024-03-02T09:00:00Z', currency: 'USD', cashAmount: '100', cashAmountBase: '420' }),
      tx({ id: 'u3', accountId: 'src', type: 'WITHDRAWAL', occurredAt: '2024-03-03T09:00:00Z', currency: 'USD', cashAmount: '-50', cashAmountBase: '-205' }),
    ];
    expect(cashCostBasis(context(usd), 'src', 'USD', '2024-03-05T00:00:00Z', '80')).toBe('326');
    const preview = previewCashTransfer(request({ currency: 'USD', amount: '80', fee: '0', fxRateToBase: '4.123' }), context(usd));
    // 80 × 4.123 = 329.84
    expect([preview.amountBase, preview.costBase, preview.sourceAfter]).toEqual(['329.84', '326', '70']);
  });

  it('orders a same-day deposit before a withdrawal when taking the cost basis', () => {
    // The withdrawal is recorded first on the day, but deposits rank before withdrawals.
    const sameDay = [
      tx({ id: 'z9', accountId: 'src', type: 'WITHDRAWAL', occurredAt: '2024-03-01T09:00:00Z', createdAt: '2024-03-01T09:00:00Z', currency: 'USD', cashAmount: '-40', cashAmountBase: '-160' }),
      tx({ id: 'a1', accountId: 'src', type: 'DEPOSIT', occurredAt: '2024-03-01T09:00:00Z', createdAt: '2024-03-01T09:05:00Z', currency: 'USD', cashAmount: '100', cashAmountBase: '400' }),
    ];
    // 60 left at cost 400 − 160 = 240; 30 of them cost 120.
    expect(cashCostBasis(context(sameDay), 'src', 'USD', '2024-03-02T00:00:00Z', '30')).toBe('120');
  });

  it.each([
    ['a currency the target does not support', { currency: 'EUR' }, 'TRANSFER_CURRENCY_UNSUPPORTED'],
    ['a lower-case currency', { currency: 'pln' }, 'TRANSFER_CURRENCY_UNSUPPORTED'],
    ['a base-currency rate other than 1', { fxRateToBase: '1.5' }, 'TRANSFER_INVALID_NUMBER'],
    ['a zero amount', { amount: '0' }, 'TRANSFER_INVALID_NUMBER'],
    ['a negative fee', { fee: '-1' }, 'TRANSFER_INVALID_NUMBER'],
    ['a missing rate', { fxRateToBase: undefined as never }, 'TRANSFER_INVALID_NUMBER'],
    ['an IKE target', { targetAccountId: 'ike' }, 'TRANSFER_REGIME_MISMATCH'],
    ['a future date', { occurredAt: '2024-03-21T00:00:00Z' }, 'TRANSFER_DATE_INVALID'],
  ])('refuses %s', (_case, overrides, code) => {
    expectCode(() => previewCashTransfer(request(overrides), context()), code);
  });

  it('checks the date before the accounts', () => {
    expectCode(() => previewCashTransfer(request({ occurredAt: 'bad', targetAccountId: 'gone' }), context()), 'TRANSFER_DATE_INVALID');
  });
});

describe('cash transfer records', () => {
  it('writes OUT, IN and fee records one millisecond apart, the OUT id naming the origin', () => {
    const preview = previewCashTransfer(request(), context());
    const { records } = buildCashTransfer(request({ expectedPreview: preview.key }), context(), idSequence());
    expect(records.map((r) => [r.id, r.accountId, r.type, r.cashAmount, r.cashAmountBase, r.createdAt, r.positionTransfer.direction, r.positionTransfer.flowBase, r.positionTransfer.costBase])).toEqual([
      ['r1', 'src', 'ADJUSTMENT', '-150', '-150', '2024-03-20T12:00:00.000Z', 'OUT', '-150', '150'],
      ['r2', 'dst', 'ADJUSTMENT', '150', '150', '2024-03-20T12:00:00.001Z', 'IN', '150', '150'],
      ['r3', 'src', 'COST', '-50', '-50', '2024-03-20T12:00:00.002Z', 'FEE', '0', '0'],
    ]);
    expect(records[1].positionTransfer).toEqual({
      schemaVersion: 1, direction: 'IN', groupId: TRANSFER_ID, sourceAccountId: 'src', targetAccountId: 'dst', originalPurchaseId: 'r1',
      requestKey: '["src","dst","2024-03-10T12:00:00.000Z","PLN","150","1","50"]', acquiredAt: '2024-03-10T12:00:00.000Z',
      nbpDate: '2024-03-10', nbpRate: '1', costCurrency: '150', costBase: '150', costPln: '0', flowBase: '150',
      assetKind: 'CASH', cashCurrency: 'PLN', cashAmount: '150',
    });
    expect(records[0]).toMatchObject({ instrumentId: null, quantity: null, unitPrice: null, commission: null, corporateActionLeg: null, currency: 'PLN', fxRateToBase: '1' });
  });

  it('carries the cost basis into the target ledger', () => {
    const preview = previewCashTransfer(request(), context());
    const { records } = buildCashTransfer(request({ expectedPreview: preview.key }), context(), idSequence());
    // The target's 50 PLN deposit (cost 50) comes first, then the 150 received at the carried cost 150.
    expect(cashCostBasis(context([...PLN_LEDGER, ...records]), 'dst', 'PLN', NOW, '120')).toBe('120');
  });

  it('refuses a stale or missing preview', () => {
    // 100 + 50 still fit after another 10 PLN withdrawal on 03-05, but the balances in the preview change.
    const smaller = request({ amount: '100' });
    const stale = previewCashTransfer(smaller, context()).key;
    const extra = tx({ id: 'w2', accountId: 'src', type: 'WITHDRAWAL', occurredAt: '2024-03-05T09:00:00Z', currency: 'PLN', cashAmount: '-10' });
    const changed = context([...PLN_LEDGER, extra]);
    expect(previewCashTransfer(smaller, changed).minimumBalance).toBe('190');
    expectCode(() => buildCashTransfer({ ...smaller, expectedPreview: stale }, changed, idSequence()), 'TRANSFER_LEDGER_CHANGED');
    expectCode(() => buildCashTransfer(request({ expectedPreview: '' }), context(), idSequence()), 'TRANSFER_PREVIEW_REQUIRED');
  });

  it('keys the request on its normalised fields', () => {
    const a = cashTransferRequestKey(request({ occurredAt: '2024-03-10T12:00:00Z', amount: '150.00' }));
    const b = cashTransferRequestKey(request({ occurredAt: '2024-03-10T13:00:00.000+01:00', amount: '1.5e2' }));
    expect(a).toBe('["src","dst","2024-03-10T12:00:00.000Z","PLN","150","1","50"]');
    expect(b).toBe(a);
  });
});
