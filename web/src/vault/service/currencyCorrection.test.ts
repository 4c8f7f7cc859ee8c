import { describe, expect, it } from 'vitest';
import type { Rec } from '../document.ts';
import { CORRECTION_NOTE_MARK } from '../../transfers/correction.ts';
import { createTestVault } from './testing.ts';

const NOW = Date.parse('2026-03-10T12:00:00.000Z');
const OLD = 'FRA:VWCE:PLN';
const NEW = 'FRA:VWCE:EUR';
const PATH = `/instruments/${encodeURIComponent(OLD)}/currency-correction`;

function trade(id: string, type: string, day: string, fields: Rec): Rec {
  return {
    id, accountId: 'a1', type, occurredAt: `${day}T10:00:00.000Z`, createdAt: `${day}T10:00:00.000Z`, exchangeCode: 'FRA', ticker: 'VWCE',
    instrumentCurrency: 'PLN', currency: 'PLN', instrumentName: 'Vanguard FTSE All-World', assetClass: 'Stocks', fxRateToBase: '1', comment: null, ...fields,
  };
}

// A paper traded in euro, booked as if it were quoted in złoty. A BUY of 10 at 100 with
// commission 5 at trade rate 4 must cost −(10 × 100 + 5) × 4 = −4020.
function document(): Rec {
  return {
    portfolios: [{ id: 'p1', name: 'Main', createdAt: '2026-01-01T00:00:00.000Z' }],
    accounts: [{ id: 'a1', name: 'Broker', portfolioId: 'p1', kind: 'INVESTMENT', supportedCurrencies: ['PLN', 'EUR'], createdAt: '2026-01-01T00:00:00.000Z' }],
    transactions: [
      trade('v1', 'BUY', '2026-01-10', { quantity: '10', unitPrice: '100', commission: '5', tradeFxRate: '4', cashAmount: '-4020.009', comment: 'Statement 01 (IE00BK5BQT80)' }),
      trade('v2', 'SELL', '2026-02-10', { quantity: '4', unitPrice: '120', commission: '2', tradeFxRate: '1', cashAmount: '478' }),
      trade('v3', 'BUY', '2026-02-20', { currency: 'EUR', quantity: '1', unitPrice: '110', commission: '0', tradeFxRate: '1', cashAmount: '-110', fxRateToBase: '4.3' }),
      trade('v4', 'DIVIDEND', '2026-03-01', { amount: '12', cashAmount: '12' }),
    ],
    marketPrices: [
      { instrumentId: OLD, exchangeCode: 'FRA', ticker: 'VWCE', effectiveDate: '2026-03-06', price: '130', currency: 'PLN', source: 'EOD', sourceEffectiveDate: '2026-03-06', quality: 'VERIFIED' },
      { instrumentId: 'WSE:PKO:PLN', exchangeCode: 'WSE', ticker: 'PKO', effectiveDate: '2026-03-06', price: '50', currency: 'PLN', source: 'EOD', sourceEffectiveDate: '2026-03-06', quality: 'VERIFIED' },
    ],
    currentQuotes: { [OLD]: { price: '130', currency: 'PLN' }, 'WSE:PKO:PLN': { price: '50', currency: 'PLN' } },
    listingLifecycles: { [OLD]: { status: 'ACTIVE' } },
    marketHistoryRevisions: { [OLD]: '2026-03-01T00:00:00.000Z' },
    allocationPlan: {
      version: 1,
      targets: [
        { id: 't1', dimension: 'INSTRUMENT', key: OLD, label: 'VWCE', targetPercent: '60', instrumentIds: [OLD] },
        { id: 't2', dimension: 'ASSET_CLASS', key: 'Stocks', label: 'Stocks', targetPercent: '40', instrumentIds: [OLD, 'WSE:PKO:PLN'] },
      ],
      structure: { groups: [{ id: 'g1', instrumentIds: [OLD, NEW, 'WSE:PKO:PLN'] }] },
    },
  };
}

const mismatch = (observed: string[]) => ({ publicKey: OLD, state: 'REVIEW_REQUIRED', code: 'CURRENCY_MISMATCH', requestedCurrency: 'PLN', observedCurrencies: observed });

async function vaultWith(status: unknown, doc: Rec = document()) {
  const demands: Rec[] = [];
  const vault = await createTestVault({
    document: doc,
    now: NOW,
    publicRequest: (path, init) => {
      const url = new URL(path, 'https://test.invalid');
      if (url.pathname === '/market-reference/instrument-status') return typeof status === 'function' ? status(url.searchParams) : status;
      if (url.pathname === '/market-reference/changes') return { changes: [], nextCursor: '0', hasMore: false };
      if (url.pathname.startsWith('/market-reference/demand/')) demands.push({ path: url.pathname, ...JSON.parse(String(init.body)) });
      return { status: 204 };
    },
  });
  return { vault, demands };
}

describe('instrument currency correction', () => {
  it('plans the relabelling that the catalogue and the server agree on', async () => {
    const { vault } = await vaultWith(mismatch(['EUR']));
    const plan = await vault.call('POST', `${PATH}/preview`, {});
    expect(plan).toMatchObject({
      instrumentId: OLD, name: 'Vanguard FTSE All-World', ticker: 'VWCE', exchangeCode: 'FRA', isin: 'IE00BK5BQT80', previousCurrency: 'PLN',
      targetCurrency: 'EUR', observedCurrencies: ['EUR'], sourceOnly: false, blockedReason: null, accounts: ['Broker'],
    });
    expect(plan.fingerprint).toMatch(/^[0-9a-f]{64}$/);
    expect(plan.transactions.map((row: Rec) => [row.id, row.newUnitPrice, row.newCommission, row.newTradeFxRate])).toEqual([
      ['v1', '100', '5', '4'],
      ['v2', '120', '2', '1'],
    ]);
    expect(plan.unchangedTransactions.map((row: Rec) => row.id)).toEqual(['v3']);
    expect(plan.candidateTransactions[0]).toMatchObject({ accountId: 'a1', accountName: 'Broker', occurredAt: '2026-01-10T10:00:00.000Z', unsupported: false });
    expect(vault.publicCalls).toContain('GET /market-reference/instrument-status?exchangeCode=FRA&ticker=VWCE&currency=PLN');
  });

  it.each([
    ['the server sees no mismatch', { publicKey: OLD, state: 'ACTIVE', code: null, observedCurrencies: ['PLN'] }, 'UNCONFIRMED'],
    ['the server sees another currency than the catalogue', mismatch(['USD']), 'UNCONFIRMED'],
    ['the server sees two currencies', mismatch(['USD', 'EUR']), 'UNCONFIRMED'],
  ])('blocks the plan when %s', async (_case, status, reason) => {
    const { vault } = await vaultWith(status);
    const plan = await vault.call('POST', `${PATH}/preview`, {});
    expect(plan.blockedReason).toBe(reason);
    expect(plan.transactions).toEqual([]);
  });

  it('blocks a trade whose cash amount is a cent off', async () => {
    const doc = document();
    doc.transactions[0].cashAmount = '-4020.01';
    const { vault } = await vaultWith(mismatch(['EUR']), doc);
    expect((await vault.call('POST', `${PATH}/preview`, {})).blockedReason).toBe('INCONSISTENT');
  });

  it('applies exactly the plan that was shown, once', async () => {
    const { vault, demands } = await vaultWith(mismatch(['EUR']));
    const plan = await vault.call('POST', `${PATH}/preview`, {});
    await expect(vault.call('POST', `${PATH}/apply`, { fingerprint: 'f'.repeat(64) })).rejects.toThrow('CURRENCY_CORRECTION_STALE');
    await expect(vault.call('POST', `${PATH}/apply`, {})).rejects.toThrow('CURRENCY_CORRECTION_STALE');

    expect(await vault.call('POST', `${PATH}/apply`, { fingerprint: plan.fingerprint })).toEqual({ corrected: 2, currency: 'EUR' });
    const stored = await vault.read();
    const byId = new Map<string, Rec>(stored.transactions.map((tx: Rec) => [tx.id, tx]));
    // Corrected trades: both currencies relabelled, numbers kept, the audit record on a new line after the old comment.
    expect(byId.get('v1')).toMatchObject({ instrumentCurrency: 'EUR', currency: 'EUR', quantity: '10', unitPrice: '100', cashAmount: '-4020.009', fxRateToBase: '1' });
    const [first, record] = String(byId.get('v1')?.comment).split('\n');
    expect(first).toBe('Statement 01 (IE00BK5BQT80)');
    expect(record.startsWith(CORRECTION_NOTE_MARK)).toBe(true);
    expect(JSON.parse(record.slice(CORRECTION_NOTE_MARK.length))).toEqual({
      at: new Date(NOW).toISOString(), from: 'PLN', to: 'EUR', catalogueDate: expect.any(String), sourceOnly: false, reconstructed: false,
      before: { currency: 'PLN', unitPrice: '100', commission: '5', tradeFxRate: '4' },
      after: { currency: 'EUR', unitPrice: '100', commission: '5', tradeFxRate: '4' },
      unchanged: { cashAmount: '-4020.009', fxRateToBase: '1', quantity: '10' },
    });
    expect(String(byId.get('v2')?.comment).startsWith(CORRECTION_NOTE_MARK)).toBe(true);
    // A trade settled in another currency only changes its instrument currency; other records of the instrument are left alone.
    expect(byId.get('v3')).toMatchObject({ instrumentCurrency: 'EUR', currency: 'EUR', comment: null });
    expect(byId.get('v4')).toMatchObject({ instrumentCurrency: 'PLN', currency: 'PLN' });
    // Market data of the old listing is dropped; the allocation plan follows the new key.
    expect(stored.marketPrices.map((p: Rec) => p.instrumentId)).toEqual(['WSE:PKO:PLN']);
    expect(Object.keys(stored.currentQuotes)).toEqual(['WSE:PKO:PLN']);
    expect(stored.listingLifecycles).toEqual({});
    expect(stored.marketHistoryRevisions).toEqual({});
    expect(stored.allocationPlan.targets.map((t: Rec) => [t.key, t.instrumentIds])).toEqual([
      [NEW, [NEW]],
      ['Stocks', [NEW, 'WSE:PKO:PLN']],
    ]);
    expect(stored.allocationPlan.structure.groups[0].instrumentIds).toEqual([NEW, 'WSE:PKO:PLN']);
    expect(stored.history).toMatchObject({ invalidatedFrom: '2026-01-10' });
    // Quotes and prices of the new listing are asked for from its first trade.
    expect(demands).toContainEqual(expect.objectContaining({ path: '/market-reference/demand/eod', exchangeCode: 'FRA', ticker: 'VWCE', currency: 'EUR', from: '2026-01-10' }));

    // The same plan again: no trade is left under the old key (only the dividend still names it).
    await expect(vault.call('POST', `${PATH}/apply`, { fingerprint: plan.fingerprint })).rejects.toThrow('CURRENCY_CORRECTION_STALE');
  });

  it('refuses a plan whose trades changed after the preview', async () => {
    const { vault } = await vaultWith(mismatch(['EUR']));
    const plan = await vault.call('POST', `${PATH}/preview`, {});
    const stored = await vault.read();
    stored.transactions[1].comment = 'edited';
    await vault.store.writeVault(stored, false);
    await expect(vault.call('POST', `${PATH}/apply`, { fingerprint: plan.fingerprint })).rejects.toThrow('CURRENCY_CORRECTION_STALE');
    expect((await vault.read()).transactions[0].currency).toBe('PLN');
  });

  it('asks for the settlement to be confirmed when only the price source knows the currency', async () => {
    const doc = document();
    for (const tx of doc.transactions) Object.assign(tx, { exchangeCode: 'NYSE', ticker: 'ZZQX', instrumentName: 'Unknown listing', comment: null });
    const key = 'NYSE:ZZQX:PLN';
    const { vault } = await vaultWith(mismatch(['USD']), doc);
    const path = `/instruments/${encodeURIComponent(key)}/currency-correction`;
    const plan = await vault.call('POST', `${path}/preview`, {});
    expect(plan).toMatchObject({ sourceOnly: true, targetCurrency: 'USD', isin: null, blockedReason: null });
    await expect(vault.call('POST', `${path}/apply`, { fingerprint: plan.fingerprint, settlementConfirmed: 'yes' })).rejects.toThrow('SETTLEMENT_CONFIRMATION_REQUIRED');
    expect(await vault.call('POST', `${path}/apply`, { fingerprint: plan.fingerprint, settlementConfirmed: true })).toEqual({ corrected: 2, currency: 'USD' });
  });

  it.each([
    ['a malformed key', '/instruments/FRA%3AVWCE/currency-correction/preview', 'Invalid instrument identity.'],
    ['an empty part', `/instruments/${encodeURIComponent('FRA::PLN')}/currency-correction/preview`, 'Invalid instrument identity.'],
    ['an unknown instrument', `/instruments/${encodeURIComponent('FRA:VWCE:USD')}/currency-correction/apply`, 'Instrument not found.'],
  ])('fails on %s', async (_case, path, message) => {
    const { vault } = await vaultWith(mismatch(['EUR']));
    await expect(vault.call('POST', path, {})).rejects.toThrow(message);
  });

  it('fails both routes when the instrument status cannot be read', async () => {
    const { vault } = await vaultWith(() => ({ status: 503, body: { error: { code: 'UNAVAILABLE', message: 'Market data is unavailable.' } } }));
    await expect(vault.call('POST', `${PATH}/preview`, {})).rejects.toThrow('Market data is unavailable.');
    await expect(vault.call('POST', `${PATH}/apply`, { fingerprint: 'x' })).rejects.toThrow('Market data is unavailable.');
  });
});
