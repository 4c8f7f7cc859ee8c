import { describe, expect, it } from 'vitest';
import type { HoldingRow } from './rows';
import { lotSellLink, tradeLink } from './tradeLinks';

const instrument = { instrumentId: 'i1', ticker: 'ABC', exchangeCode: 'WSE', currency: 'PLN', name: 'Abc SA', assetClass: 'Equity' };
const held = (accountId: string, quantity: string): HoldingRow => ({ kind: 'PAPER', instrumentId: 'i1', accountId, account: accountId, currency: 'PLN', quantity });

describe('trade links', () => {
  it('prefers the last used account when it holds units, else the first holder, else none', () => {
    const query = (preferred: string | null, holdings: HoldingRow[]) => new URL(tradeLink({ side: 'SELL', returnTo: '/papers/papers', instrument, holdings, preferredAccountId: preferred }), 'http://x').searchParams;
    expect(query('a2', [held('a1', '1'), held('a2', '3')]).get('accountId')).toBe('a2');
    expect(query('a3', [held('a1', '0'), held('a2', '3')]).get('accountId')).toBe('a2');
    expect(query('a1', [held('a1', '0')]).get('accountId')).toBeNull();
    expect(Object.fromEntries(query(null, []))).toEqual({ type: 'SELL', returnTo: '/papers/papers', instrumentId: 'i1', ticker: 'ABC', exchange: 'WSE', currency: 'PLN', instrumentName: 'Abc SA', assetClass: 'Equity' });
  });

  it('a lot sale carries the lot, its account and quantity, and needs all three', () => {
    const link = new URL(lotSellLink(instrument, { id: 'tx1', accountId: 'a1', quantity: '2.5' }, '/x')!, 'http://x').searchParams;
    expect([link.get('type'), link.get('accountId'), link.get('purchaseTransactionId'), link.get('quantity')]).toEqual(['SELL', 'a1', 'tx1', '2.5']);
    expect(lotSellLink(instrument, { id: 'tx1', accountId: 'a1', quantity: '0' }, '/x')).toBeNull();
    expect(lotSellLink(instrument, { id: 'tx1', accountId: null, quantity: '1' }, '/x')).toBeNull();
  });
});
