import { describe, expect, it } from 'vitest';
import { correctionAuditNote, planCurrencyCorrection, type CorrectionIdentity, type CorrectionTrade } from './correction.ts';

const IDENTITY: CorrectionIdentity = {
  instrumentId: 'XETRA:VWCE:USD', name: 'Vanguard FTSE All-World', ticker: 'VWCE', exchangeCode: 'XETRA', isin: 'IE00BK5BQT80',
  previousCurrency: 'USD', targetCurrency: 'EUR', observedCurrencies: ['EUR'], catalogueDate: '2024-02-01', sourceOnly: false,
};

// A BUY of 10 at 100 with commission 5 at trade rate 4 must cost −(10 × 100 + 5) × 4 = −4020.
function buy(id: string, cashAmount: string, extra: Partial<CorrectionTrade> = {}): CorrectionTrade {
  return {
    id, accountName: 'Broker', type: 'BUY', currency: 'USD', quantity: '10', unitPrice: '100', commission: '5',
    tradeFxRate: '4', cashAmount, fxRateToBase: '4', unsupported: false, comment: null, ...extra,
  };
}

// A SELL of 4 at 120 with commission 2 at trade rate 1 brings (4 × 120 − 2) × 1 = 478.
const SELL: CorrectionTrade = { ...buy('t3', '478'), type: 'SELL', quantity: 4, unitPrice: 120, commission: 2, tradeFxRate: 1, accountName: 'IKE' };

describe('currency correction plan', () => {
  it('plans every trade in the previous currency, keeping its numbers', () => {
    const other = buy('t2', '-4020', { currency: 'EUR' });
    const plan = planCurrencyCorrection(IDENTITY, [SELL, other, buy('t1', '-4020.009')], {});
    expect(plan.blockedReason).toBeNull();
    expect(plan.transactions.map((t) => [t.id, t.newUnitPrice, t.newCommission, t.newTradeFxRate])).toEqual([['t1', '100', '5', '4'], ['t3', 120, 2, 1]]);
    expect(plan.candidateTransactions.map((t) => t.id)).toEqual(['t1', 't3']);
    expect(plan.unchangedTransactions.map((t) => t.id)).toEqual(['t2']);
    expect(plan.accounts).toEqual(['Broker', 'IKE']);
  });

  it.each([
    ['a cash amount 0.01 away from the implied one', [buy('t1', '-4020.01')], 'INCONSISTENT'],
    ['a zero trade rate', [buy('t1', '0', { tradeFxRate: '0' })], 'INCONSISTENT'],
    ['a missing unit price', [buy('t1', '-20', { unitPrice: '' })], 'INCONSISTENT'],
    ['a negative commission', [buy('t1', '-3980', { commission: '-5' })], 'INCONSISTENT'],
    ['a trade marked unsupported', [buy('t1', '-4020', { unsupported: true })], 'UNSUPPORTED'],
    ['a dividend in the previous currency', [buy('t1', '12', { type: 'DIVIDEND' })], 'UNSUPPORTED'],
    ['no transactions', [], 'NO_TRADES'],
    ['trades only in other currencies', [buy('t1', '-4020', { currency: 'EUR' })], 'NO_TRADES'],
  ])('blocks %s', (_case, trades, reason) => {
    const plan = planCurrencyCorrection(IDENTITY, trades, {});
    expect(plan.blockedReason).toBe(reason);
    expect(plan.transactions).toEqual([]);
  });

  it.each([
    ['two observed listing currencies', { observedCurrencies: ['EUR', 'USD'] }],
    ['no target currency', { targetCurrency: null }],
    ['an observed currency other than the target', { observedCurrencies: ['GBP'] }],
    ['a target equal to the recorded currency', { targetCurrency: 'USD', observedCurrencies: ['USD'] }],
  ])('leaves the plan unconfirmed with %s', (_case, change) => {
    expect(planCurrencyCorrection({ ...IDENTITY, ...change }, [buy('t1', '-4020')], {}).blockedReason).toBe('UNCONFIRMED');
  });

  it.each([
    ['GBX', 'GBP'],
    ['GBP', 'GBX'],
    ['GBp', 'GBP'],
    ['ZAC', 'ZAR'],
    ['ILA', 'ILS'],
  ])('refuses to relabel %s as %s, which would change every amount a hundredfold', (previous, target) => {
    const identity = { ...IDENTITY, previousCurrency: previous, targetCurrency: target, observedCurrencies: [target] };
    const plan = planCurrencyCorrection(identity, [buy('t1', '-4020', { currency: previous })], {});
    expect(plan.blockedReason).toBe('UNSUPPORTED');
    expect(plan.transactions).toEqual([]);
  });

  it('fingerprints the identity, the trades by id and the rates by key', () => {
    const a = buy('a', '-4020');
    const b = buy('b', '-4020', { currency: 'EUR' });
    const plan = planCurrencyCorrection(IDENTITY, [b, a], { 'USD/PLN': '4', 'EUR/PLN': '4.3' });
    expect(plan.fingerprint).toBe(JSON.stringify([IDENTITY, [a, b], [['EUR/PLN', '4.3'], ['USD/PLN', '4']]]));
    expect(planCurrencyCorrection(IDENTITY, [a, b], new Map([['USD/PLN', '4'], ['EUR/PLN', '4.3']])).fingerprint).toBe(plan.fingerprint);
  });
});

describe('correction audit note', () => {
  const plan = planCurrencyCorrection(IDENTITY, [buy('t1', '-4020', { comment: 'Imported' }), buy('t2', '-4020')], {});

  it('appends the correction record on a new line after the old comment', () => {
    const note = correctionAuditNote(plan, plan.transactions[0], '2024-03-20T12:00:00.000Z');
    expect(note).toBe(
      'Imported\n[Brannoway currency correction] {"at":"2024-03-20T12:00:00.000Z","from":"USD","to":"EUR","catalogueDate":"2024-02-01",' +
        '"sourceOnly":false,"reconstructed":false,"before":{"currency":"USD","unitPrice":"100","commission":"5","tradeFxRate":"4"},' +
        '"after":{"currency":"EUR","unitPrice":"100","commission":"5","tradeFxRate":"4"},"unchanged":{"cashAmount":"-4020","fxRateToBase":"4","quantity":"10"}}',
    );
  });

  it('starts with the record when the trade has no comment', () => {
    expect(correctionAuditNote(plan, plan.transactions[1], new Date('2024-03-20T12:00:00Z'))).toMatch(/^\[Brannoway currency correction\] \{"at":"2024-03-20T12:00:00.000Z"/);
  });
});
