import { describe, expect, it } from 'vitest';
import { canApplyCorrection, correctionRows, type CorrectionPreview } from './currencyCorrection';

const tx = (id: string, currency: string) => ({ id, occurredAt: '2026-02-03T10:00:00Z', type: 'BUY', accountName: 'Broker', cashAmount: '-1234.5', currency, unitPrice: '12.345678' });
const preview: CorrectionPreview = {
  previousCurrency: 'USD',
  targetCurrency: 'EUR',
  fingerprint: 'f1',
  transactions: [tx('a', 'USD')],
  unchangedTransactions: [tx('b', 'EUR')],
  candidateTransactions: [tx('c', 'USD')],
};

describe('correctionRows', () => {
  it('relabels only settlements in the recorded currency and keeps every amount', () => {
    expect(correctionRows(preview, true).map((r) => [r.id, r.date, r.amount, r.before, r.after, r.unitPriceCurrency, r.unchanged])).toEqual([
      ['a', '2026-02-03', -1234.5, 'USD', 'EUR', 'EUR', false],
      ['b', '2026-02-03', -1234.5, 'EUR', 'EUR', 'EUR', true],
    ]);
    expect(correctionRows(preview, false).map((r) => r.id)).toEqual(['a']);
  });

  it('lists the candidates of a blocked preview, with no target shown as none', () => {
    const rows = correctionRows({ ...preview, blockedReason: 'UNCONFIRMED', targetCurrency: null }, true);
    expect(rows.map((r) => [r.id, r.after, r.unitPriceCurrency])).toEqual([['c', null, 'USD']]);
  });
});

describe('canApplyCorrection', () => {
  it.each([
    ['a confirmed proposal', preview, false, false, true],
    ['while applying', preview, true, false, false],
    ['a blocked preview', { ...preview, blockedReason: 'INCONSISTENT' }, false, true, false],
    ['no target currency', { ...preview, targetCurrency: null }, false, true, false],
    ['a source-only proposal before confirmation', { ...preview, sourceOnly: true }, false, false, false],
    ['a source-only proposal once confirmed', { ...preview, sourceOnly: true }, false, true, true],
  ])('%s', (_name, value, applying, confirmed, expected) => {
    expect(canApplyCorrection(value, applying, confirmed)).toBe(expected);
  });

  it('needs a loaded preview', () => expect(canApplyCorrection(null, false, true)).toBe(false));
});
