import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Rec } from '../document.ts';
import { applyPrivateVaultMarketChanges, onPrivateVaultQuotesRevised } from './marketChanges.ts';
import { createTestVault } from './testing.ts';

const NOW = Date.parse('2026-03-10T12:00:00.000Z');
const MINUTE = 60_000;

const price = (instrumentId: string, effectiveDate: string, source = 'EOD') => ({ instrumentId, effectiveDate, price: '10', currency: 'PLN', source });
const rate = (baseCurrency: string, quoteCurrency: string, effectiveDate: string) => ({ baseCurrency, quoteCurrency, effectiveDate, rate: '4', source: 'NBP' });
const tx = (fields: Rec): Rec => ({ accountId: 'a1', type: 'BUY', quantity: '1', occurredAt: '2025-01-02T10:00:00.000Z', ...fields });

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => warn.mockRestore());

describe('applying changes', () => {
  function workspaceDocument(baseCurrency = 'PLN'): Rec {
    return {
      workspace: { id: 'w1', baseCurrency, timezone: 'Europe/Warsaw' },
      transactions: [
        tx({ exchangeCode: 'XWAR', ticker: 'PKO', instrumentCurrency: 'PLN', currency: 'PLN' }),
        tx({ exchangeCode: 'CRYPTO', ticker: 'BTC/PLN', instrumentCurrency: 'PLN', currency: 'PLN' }),
        tx({ exchangeCode: 'XNYS', ticker: 'ABC', instrumentCurrency: null, currency: 'USD' }),
      ],
      marketPrices: [
        price('XWAR:PKO:PLN', '2026-01-30'),
        price('XWAR:PKO:PLN', '2026-02-02'),
        price('CRYPTO:BTC/PLN:PLN', '2026-02-01'),
        price('CRYPTO:BTC/PLN:PLN', '2026-02-05', 'CRYPTO_USD_FX'),
        price('XNYS:ABC:USD', '2026-02-02'),
      ],
      exchangeRates: [rate(baseCurrency, 'USD', '2026-01-30'), rate(baseCurrency, 'USD', '2026-02-03'), rate('PLN', 'USD', '2026-02-03')],
      listingLifecycles: { 'XWAR:PKO:PLN': { status: 'DELISTED' }, 'XNYS:ABC:USD': { status: 'ACTIVE' } },
      currentQuotes: { 'CRYPTO:BTC/PLN:PLN': { price: '1' }, 'XWAR:PKO:PLN': { price: '2' } },
      marketDataAppliedRevisions: { 'EOD:XWAR:PKO:PLN': '7' },
      marketDataCursor: '40',
      history: { state: 'READY', invalidatedFrom: null, scheduledFor: null, startedAt: null },
    };
  }
  const ids = (list: Rec[]) => list.map((p) => `${p.instrumentId ?? `${p.baseCurrency}:${p.quoteCurrency}`}@${p.effectiveDate}`);

  it('skips revisions not above the applied one and drops what newer ones revise', () => {
    const document = workspaceDocument();
    const invalidated = applyPrivateVaultMarketChanges(
      document,
      [
        { domain: 'EOD', publicKey: 'XWAR:PKO:PLN', revision: '5', effectiveFrom: '2026-01-01' },
        { domain: 'EOD', publicKey: 'xnys:abc:usd', revision: '2', effectiveFrom: '2026-02-02' },
        { domain: 'LISTING', publicKey: 'XWAR:PKO:PLN', revision: '1' },
      ],
      '55',
      NOW,
    );
    expect(invalidated).toBe('2026-02-02');
    expect(ids(document.marketPrices)).toEqual(['XWAR:PKO:PLN@2026-01-30', 'XWAR:PKO:PLN@2026-02-02', 'CRYPTO:BTC/PLN:PLN@2026-02-01', 'CRYPTO:BTC/PLN:PLN@2026-02-05']);
    expect(document.listingLifecycles).toEqual({ 'XNYS:ABC:USD': { status: 'ACTIVE' } });
    expect(document.marketDataAppliedRevisions).toEqual({ 'EOD:XWAR:PKO:PLN': '7', 'EOD:xnys:abc:usd': '2', 'LISTING:XWAR:PKO:PLN': '1' });
    expect(document.marketDataCursor).toBe('55');
    expect(document.marketDataLastCheckedAt).toBe('2026-03-10T12:00:00.000Z');
    expect(document.history).toMatchObject({ state: 'PENDING', invalidatedFrom: '2026-02-02' });
    // Nothing else was touched: no FX change, so crypto quotes stay.
    expect(Object.keys(document.currentQuotes)).toEqual(['CRYPTO:BTC/PLN:PLN', 'XWAR:PKO:PLN']);
  });

  it('an FX change of PLN to USD drops the EUR workspace’s USD rates, USD-converted prices and crypto quotes', () => {
    const document = workspaceDocument('EUR');
    const told: Array<[string, readonly string[]]> = [];
    const stop = onPrivateVaultQuotesRevised((workspaceId, keys) => told.push([workspaceId, keys]));
    try {
      const invalidated = applyPrivateVaultMarketChanges(document, [{ domain: 'FX', publicKey: 'PLN:USD', revision: '3', effectiveFrom: '2026-02-01' }], '41', NOW);
      expect(invalidated).toBe('2026-02-01');
    } finally {
      stop();
    }
    // From the date on: the EUR/USD rates, and the PLN/USD rates that value the crypto held in PLN.
    expect(ids(document.exchangeRates)).toEqual(['EUR:USD@2026-01-30']);
    expect(ids(document.marketPrices)).not.toContain('CRYPTO:BTC/PLN:PLN@2026-02-05');
    expect(ids(document.marketPrices)).toContain('CRYPTO:BTC/PLN:PLN@2026-02-01');
    expect(document.currentQuotes).toEqual({ 'XWAR:PKO:PLN': { price: '2' } });
    expect(told).toEqual([['w1', ['CRYPTO:BTC/PLN:PLN']]]);
  });

  it('a change of the US-dollar listing of a crypto asset reaches the instrument held in another currency', () => {
    const document = workspaceDocument();
    applyPrivateVaultMarketChanges(document, [{ domain: 'EOD', publicKey: 'CRYPTO:BTC-USD:USD', revision: '9', effectiveFrom: '2026-02-01' }], '0', NOW);
    expect(ids(document.marketPrices).filter((id) => id.startsWith('CRYPTO'))).toEqual([]);
    // The cursor never moves back.
    expect(document.marketDataCursor).toBe('40');
  });

  it('a change without a date counts as applied and drops nothing', () => {
    const document = workspaceDocument();
    expect(applyPrivateVaultMarketChanges(document, [{ domain: 'EOD', publicKey: 'XWAR:PKO:PLN', revision: '8' }], '41', NOW)).toBeNull();
    expect(document.marketPrices).toHaveLength(5);
    expect(document.marketDataAppliedRevisions['EOD:XWAR:PKO:PLN']).toBe('8');
    expect(document.history.state).toBe('READY');
  });
});

describe('following the change feed before requests', () => {
  const DOCUMENT: Rec = {
    transactions: [tx({ id: 't1', exchangeCode: 'XWAR', ticker: 'PKO', instrumentCurrency: 'PLN', currency: 'PLN', cashAmount: '-10', unitPrice: '10' })],
    marketPrices: [price('XWAR:PKO:PLN', '2026-02-27'), price('XWAR:PKO:PLN', '2026-03-02')],
  };

  function feed(pages: Record<string, Rec>) {
    const asked: string[] = [];
    return {
      asked,
      respond(path: string): unknown {
        if (!path.startsWith('/market-reference/changes')) return {};
        const query = new URL(path, 'https://x.invalid').searchParams;
        asked.push(`${query.get('cursor')}/${query.get('limit')}`);
        return pages[query.get('cursor') ?? ''] ?? { changes: [], nextCursor: query.get('cursor'), hasMore: false, resetRequired: false };
      },
    };
  }

  it('is checked again only five minutes after the last check', async () => {
    const server = feed({});
    const vault = await createTestVault({ now: NOW, document: DOCUMENT, publicRequest: (path) => server.respond(path) });
    await vault.call('GET', '/worker-runs');
    expect(server.asked).toEqual(['0/1000']);
    expect((await vault.read()).marketDataLastCheckedAt).toBe('2026-03-10T12:00:00.000Z');
    expect(vault.writes.filter((w) => w.meta.source === 'market-changes').map((w) => w.meta.domains)).toEqual([['bookkeeping']]);

    vault.clock.now = NOW + 4 * MINUTE;
    await vault.call('GET', '/worker-runs');
    expect(server.asked).toHaveLength(1);
    vault.clock.now = NOW + 5 * MINUTE;
    await vault.call('GET', '/worker-runs');
    expect(server.asked).toHaveLength(2);
  });

  it('collects every page from the stored cursor and applies them in one write', async () => {
    const server = feed({
      '12': { changes: [{ domain: 'EOD', publicKey: 'XWAR:PKO:PLN', revision: '4', effectiveFrom: '2026-03-01' }], nextCursor: '20', hasMore: true },
      '20': { snapshot: [], changes: [{ domain: 'EOD', publicKey: 'XWAR:PKO:PLN', revision: '3', effectiveFrom: '2026-01-01' }], nextCursor: '25', hasMore: false },
    });
    const vault = await createTestVault({ now: NOW, document: { ...DOCUMENT, marketDataCursor: '12' }, publicRequest: (path) => server.respond(path) });
    await vault.call('GET', '/worker-runs');
    expect(server.asked).toEqual(['12/1000', '20/1000']);
    const stored = await vault.read();
    expect(stored.marketDataCursor).toBe('25');
    // Revision 3 arrived after 4 and is skipped: only prices from 1 March go.
    expect(stored.marketPrices.map((p: Rec) => p.effectiveDate)).toEqual(['2026-02-27']);
    expect(stored.marketDataAppliedRevisions).toEqual({ 'EOD:XWAR:PKO:PLN': '4' });
    expect(vault.writes.filter((w) => w.meta.source === 'market-changes').map((w) => w.meta.domains)).toEqual([['eod', 'fx']]);
  });

  it('a reset answer ends the fetch and its snapshot is applied', async () => {
    const server = feed({
      '3': {
        snapshot: [{ domain: 'EOD', publicKey: 'XWAR:PKO:PLN', revision: '6', effectiveFrom: '2026-03-02' }],
        changes: [],
        nextCursor: '90',
        hasMore: true,
        resetRequired: true,
      },
    });
    const vault = await createTestVault({ now: NOW, document: { ...DOCUMENT, marketDataCursor: '3' }, publicRequest: (path) => server.respond(path) });
    await vault.call('GET', '/worker-runs');
    expect(server.asked).toEqual(['3/1000']);
    const stored = await vault.read();
    expect(stored.marketDataCursor).toBe('90');
    expect(stored.marketPrices.map((p: Rec) => p.effectiveDate)).toEqual(['2026-02-27']);
  });

  it('a failed fetch warns, keeps cursor and check time, and the next request tries again', async () => {
    let down = true;
    const server = feed({});
    const vault = await createTestVault({
      now: NOW,
      document: { ...DOCUMENT, marketDataCursor: '7', marketDataLastCheckedAt: '2026-03-10T11:00:00.000Z' },
      publicRequest: (path) => {
        if (down && path.startsWith('/market-reference/changes')) throw new Error('offline');
        return server.respond(path);
      },
    });
    await expect(vault.call('GET', '/worker-runs')).resolves.toEqual([]);
    expect(warn).toHaveBeenCalledWith('Private Vault market-data cursor reconciliation will be retried.');
    const stored = await vault.read();
    expect([stored.marketDataCursor, stored.marketDataLastCheckedAt]).toEqual(['7', '2026-03-10T11:00:00.000Z']);
    down = false;
    await vault.call('GET', '/worker-runs');
    expect(server.asked).toEqual(['7/1000']);
  });

  it('the write carries the origin key of the request', async () => {
    const server = feed({ '0': { changes: [{ domain: 'EOD', publicKey: 'XWAR:PKO:PLN', revision: '1', effectiveFrom: '2026-03-01' }], nextCursor: '1', hasMore: false } });
    const vault = await createTestVault({ now: NOW, document: DOCUMENT, publicRequest: (path) => server.respond(path) });
    await vault.handlePrivateVaultApi('w1', '/worker-runs', { method: 'GET' }, null, false, 'tab-1|/worker-runs');
    expect(vault.writes.find((w) => w.meta.source === 'market-changes')?.meta.originRequestKey).toBe('tab-1|/worker-runs');
  });
});

describe('retail bonds recorded by type', () => {
  const bond = (id: string, fields: Rec) =>
    tx({ id, exchangeCode: 'PL_RETAIL', instrumentCurrency: 'PLN', currency: 'PLN', quantity: '10', unitPrice: '100', cashAmount: '-1000', ...fields });
  const DOCUMENT: Rec = {
    transactions: [
      bond('b1', { ticker: 'EDO', instrumentName: 'EDO 10-year', occurredAt: '2026-03-02T09:00:00.000Z' }),
      bond('b2', { ticker: 'edo', instrumentName: null, occurredAt: '2026-03-02T15:00:00.000Z' }),
      bond('b3', { ticker: 'COI', instrumentName: 'Coupon bond', occurredAt: '2026-02-10T09:00:00.000Z' }),
      bond('b4', { type: 'SELL', ticker: 'EDO', occurredAt: '2026-03-05T09:00:00.000Z' }),
    ],
    marketPrices: [price('PL_RETAIL:EDO:PLN', '2026-03-03'), price('PL_RETAIL:COI:PLN', '2026-03-03')],
    marketDataLastCheckedAt: '2026-03-10T12:00:00.000Z',
  };

  function resolver(fail: Set<string>) {
    const asked: string[] = [];
    return {
      asked,
      respond(path: string): unknown {
        if (!path.startsWith('/market-reference/retail-bonds/resolve/by-purchase')) return {};
        const query = new URL(path, 'https://x.invalid').searchParams;
        const type = query.get('type')!;
        asked.push(`${type}@${query.get('purchaseDate')}`);
        if (fail.has(type)) throw new Error('offline');
        return { series: type === 'EDO' ? 'EDO0336' : 'COI0230' };
      },
    };
  }

  it('gets the series of its purchase as ticker and in its name, once per type and day', async () => {
    const server = resolver(new Set());
    const vault = await createTestVault({ now: NOW, document: DOCUMENT, publicRequest: (path) => server.respond(path) });
    await vault.call('GET', '/worker-runs');
    expect(server.asked.sort()).toEqual(['COI@2026-02-10', 'EDO@2026-03-02']);
    const stored = await vault.read();
    expect(stored.transactions.map((t: Rec) => [t.ticker, t.instrumentName ?? null])).toEqual([
      ['EDO0336', 'EDO0336 10-year'],
      ['EDO0336', 'EDO0336'],
      ['COI0230', 'Coupon bond'],
      ['EDO', null],
    ]);
    expect(stored.marketPrices).toEqual([]);
    expect(stored.history).toMatchObject({ state: 'PENDING', invalidatedFrom: '2026-02-10' });
    expect(vault.writes.map((w) => [w.meta.source, w.meta.domains])).toContainEqual(['retail-repair', ['eod', 'ledger']]);
  });

  it('a failed resolution is not asked again within an hour, and the others are still repaired', async () => {
    const failing = new Set(['EDO']);
    const server = resolver(failing);
    const vault = await createTestVault({ now: NOW, document: DOCUMENT, publicRequest: (path) => server.respond(path) });
    await vault.call('GET', '/worker-runs');
    expect((await vault.read()).transactions.map((t: Rec) => t.ticker)).toEqual(['EDO', 'edo', 'COI0230', 'EDO']);

    failing.clear();
    server.asked.length = 0;
    vault.clock.now = NOW + 59 * MINUTE;
    await vault.call('GET', '/worker-runs');
    expect(server.asked).toEqual([]);
    vault.clock.now = NOW + 60 * MINUTE;
    await vault.call('GET', '/worker-runs');
    expect(server.asked).toEqual(['EDO@2026-03-02']);
    expect((await vault.read()).transactions.map((t: Rec) => t.ticker)).toEqual(['EDO0336', 'EDO0336', 'COI0230', 'EDO']);
  });

  it('an answer that is not a series of the asked type changes nothing', async () => {
    const vault = await createTestVault({
      now: NOW,
      document: DOCUMENT,
      publicRequest: (path) => (path.includes('retail-bonds') ? { series: path.includes('EDO') ? 'COI0336' : null } : {}),
    });
    await vault.call('GET', '/worker-runs');
    expect((await vault.read()).transactions.map((t: Rec) => t.ticker)).toEqual(['EDO', 'edo', 'COI', 'EDO']);
    expect(vault.writes.some((w) => w.meta.source === 'retail-repair')).toBe(false);
  });
});

describe('page thread only', () => {
  it('a read-only vault and the vault worker run no reconciliation', async () => {
    const vault = await createTestVault({ now: NOW, publicRequest: () => ({ changes: [], nextCursor: '0', hasMore: false }) });
    vault.store.setVaultReadOnly('w1', true);
    await vault.call('GET', '/worker-runs');
    vault.store.setVaultReadOnly('w1', false);
    (vault.host as { workerOwned: boolean }).workerOwned = true;
    await vault.call('GET', '/worker-runs');
    expect(vault.publicCalls).toEqual([]);
  });
});
