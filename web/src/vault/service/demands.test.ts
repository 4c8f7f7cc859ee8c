import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Rec } from '../document.ts';
import { clearPrivateVaultDemandSignatures, privateVaultDemandSignature, registerTransactionDemands } from './demands.ts';
import { createLocalService } from '../service.ts';
import { createTestVault } from './testing.ts';

const buy = (id: string, fields: Rec): Rec => ({
  id,
  accountId: 'a1',
  type: 'BUY',
  quantity: '1',
  unitPrice: '10',
  commission: '0',
  cashAmount: '-10',
  fxRateToBase: '1',
  createdAt: '2026-01-01T00:00:00.000Z',
  ...fields,
});

const TRANSACTIONS = [
  buy('t1', { occurredAt: '2025-06-02T10:00:00.000Z', exchangeCode: 'xnys', ticker: 'ABC', instrumentCurrency: 'USD', currency: 'USD' }),
  buy('t2', { occurredAt: '2025-05-05T10:00:00.000Z', exchangeCode: 'XNYS', ticker: 'ABC', instrumentCurrency: 'USD', currency: 'USD' }),
  buy('t3', { occurredAt: '2025-07-01T10:00:00.000Z', exchangeCode: 'CRYPTO', ticker: 'BTC', instrumentCurrency: 'PLN', currency: 'PLN' }),
  buy('t4', { occurredAt: '2025-08-01T10:00:00.000Z', exchangeCode: 'PL_RETAIL', ticker: 'EDO0835', instrumentCurrency: 'PLN', currency: 'PLN' }),
  buy('t5', { occurredAt: '2025-08-01T10:00:00.000Z', exchangeCode: 'CUSTOM', ticker: 'FLAT', instrumentCurrency: 'PLN', currency: 'PLN' }),
];

const DOCUMENT: Rec = {
  accounts: [{ id: 'a1', name: 'Broker', currency: 'PLN', kind: 'INVESTMENT', portfolioId: 'p1' }],
  portfolios: [{ id: 'p1', name: 'Main' }],
  transactions: TRANSACTIONS,
  balanceSnapshots: [{ id: 's1', accountId: 'a1', positionId: 'a1', effectiveDate: '2024-12-31', currency: 'eur', amount: '5' }],
};

interface Sent {
  path: string;
  body: Rec;
}

function scripted(answers: { eod?: (body: Rec) => unknown; fail?: (path: string) => boolean } = {}) {
  const sent: Sent[] = [];
  return {
    sent,
    kinds: (kind: string) => sent.filter((s) => s.path === `/market-reference/demand/${kind}`).map((s) => s.body),
    respond(path: string, init: RequestInit): unknown {
      if (path.startsWith('/market-reference/changes')) return { changes: [], nextCursor: '0', hasMore: false, resetRequired: false };
      if (answers.fail?.(path)) return { status: 503, body: { error: { code: 'UNAVAILABLE', message: 'Down.' } } };
      const body = typeof init.body === 'string' ? (JSON.parse(init.body) as Rec) : {};
      sent.push({ path, body });
      if (path === '/market-reference/demand/eod') return answers.eod?.(body) ?? { status: 'ACTIVE' };
      return { registered: true };
    },
  };
}

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => warn.mockRestore());

describe('market-data demands before requests', () => {
  it('two reads in a row register each demand once, with the instrument and pair details the server needs', async () => {
    const server = scripted();
    const vault = await createTestVault({ document: DOCUMENT, publicRequest: (path, init) => server.respond(path, init) });
    await vault.call('GET', '/worker-runs');
    await vault.call('GET', '/worker-runs');

    expect(server.kinds('mql')).toEqual([
      { exchangeCode: 'XNYS', ticker: 'ABC', currency: 'USD', category: 'STANDARD' },
      { exchangeCode: 'CRYPTO', ticker: 'BTC', currency: 'PLN', category: 'CRYPTO_SPOT' },
    ]);
    // Earliest transaction per instrument; custom instruments get no demand.
    expect(server.kinds('eod')).toEqual([
      { exchangeCode: 'XNYS', ticker: 'ABC', currency: 'USD', from: '2025-05-05', category: 'STANDARD' },
      { exchangeCode: 'CRYPTO', ticker: 'BTC', currency: 'PLN', from: '2025-07-01', category: 'CRYPTO_SPOT' },
      { exchangeCode: 'PL_RETAIL', ticker: 'EDO0835', currency: 'PLN', from: '2025-08-01', category: 'RETAIL_TREASURY_BOND' },
    ]);
    // The day before the first USD transaction; the snapshot's own date for EUR.
    expect(server.kinds('fx')).toEqual([
      { baseCurrency: 'PLN', quoteCurrency: 'USD', from: '2025-05-04' },
      { baseCurrency: 'PLN', quoteCurrency: 'EUR', from: '2024-12-31' },
    ]);
    expect(warn).not.toHaveBeenCalled();
  });

  it('a read prepared by its caller registers the demands there; a host that leaves the upkeep to its caller registers none', async () => {
    const server = scripted();
    const vault = await createTestVault({ document: DOCUMENT, publicRequest: (path, init) => server.respond(path, init) });
    const elsewhere = createLocalService({ ...vault.host, marketUpkeep: false }, vault.store);
    const runs = await elsewhere.handlePrivateVaultApi(vault.workspaceId, '/worker-runs', { method: 'GET' });
    expect([runs, server.sent]).toEqual([[], []]);

    await vault.service.prepareRead(vault.workspaceId, '/dashboard/summary');
    expect(server.sent.map((s) => s.path.split('/').pop()).sort()).toEqual(['eod', 'eod', 'eod', 'fx', 'fx', 'mql', 'mql']);
    server.sent.length = 0;
    await vault.call('GET', '/worker-runs');
    expect(server.sent).toEqual([]);
  });

  it('a deposit in a new currency sends the FX demand of every currency again; the instrument demands stay quiet', async () => {
    const server = scripted();
    const vault = await createTestVault({ document: DOCUMENT, publicRequest: (path, init) => server.respond(path, init) });
    await vault.call('GET', '/worker-runs');
    const document = await vault.read();
    document.transactions.push({ id: 't6', accountId: 'a1', type: 'DEPOSIT', currency: 'GBP', cashAmount: '100', occurredAt: '2025-09-10T08:00:00.000Z' });
    await vault.store.writeVault(document, false);
    server.sent.length = 0;

    await vault.call('GET', '/worker-runs');
    expect(server.kinds('fx').map((d) => d.quoteCurrency).sort()).toEqual(['EUR', 'GBP', 'USD']);
    expect(server.kinds('eod')).toEqual([]);
    expect(server.kinds('mql')).toEqual([]);
  });

  it('a failed registration warns and is retried by the next request', async () => {
    let down = true;
    const server = scripted({ fail: (path) => down && path === '/market-reference/demand/fx' });
    const vault = await createTestVault({ document: DOCUMENT, publicRequest: (path, init) => server.respond(path, init) });
    await vault.call('GET', '/worker-runs');
    expect(warn).toHaveBeenCalledWith('Private Vault FX demand reconciliation will be retried.');
    expect(privateVaultDemandSignature(vault.service, 'w1', 'fx')).toBeUndefined();
    expect(privateVaultDemandSignature(vault.service, 'w1', 'mql')).toBe('CRYPTO:BTC:PLN|CUSTOM:FLAT:PLN|PL_RETAIL:EDO0835:PLN|XNYS:ABC:USD');

    down = false;
    await vault.call('GET', '/worker-runs');
    expect(server.kinds('fx')).toHaveLength(2);
    expect(server.kinds('mql')).toHaveLength(2);
  });

  it('concurrent requests send each demand once', async () => {
    const server = scripted();
    const vault = await createTestVault({ document: DOCUMENT, publicRequest: (path, init) => server.respond(path, init) });
    await Promise.all([vault.call('GET', '/worker-runs'), vault.call('GET', '/worker-runs'), vault.call('GET', '/worker-runs')]);
    expect(server.kinds('mql')).toHaveLength(2);
    expect(server.kinds('eod')).toHaveLength(3);
    expect(server.kinds('fx')).toHaveLength(2);
  });

  it('a full history refresh drops the instrument’s prices from its date once and invalidates the history', async () => {
    let completedAt = '2026-03-10T11:00:00.000Z';
    const server = scripted({
      eod: (body) => (body.ticker === 'ABC' ? { fullRefreshCompletedAt: completedAt, fullRefreshCompletedFrom: '2025-06-01' } : {}),
    });
    const price = (instrumentId: string, effectiveDate: string) => ({ instrumentId, effectiveDate, price: '10', currency: 'USD', source: 'EOD' });
    const vault = await createTestVault({
      document: {
        ...DOCUMENT,
        marketPrices: [price('XNYS:ABC:USD', '2025-05-30'), price('XNYS:ABC:USD', '2025-06-01'), price('XNYS:ABC:USD', '2025-06-02'), price('CRYPTO:BTC:PLN', '2025-07-01')],
        history: { state: 'READY', invalidatedFrom: null, scheduledFor: null, startedAt: null },
      },
      publicRequest: (path, init) => server.respond(path, init),
    });
    await vault.call('GET', '/worker-runs');
    const stored = await vault.read();
    expect(stored.marketPrices.map((p: Rec) => `${p.instrumentId}@${p.effectiveDate}`)).toEqual(['XNYS:ABC:USD@2025-05-30', 'CRYPTO:BTC:PLN@2025-07-01']);
    expect(stored.marketHistoryRevisions).toEqual({ 'XNYS:ABC:USD': completedAt });
    expect(stored.history).toMatchObject({ state: 'PENDING', invalidatedFrom: '2025-06-01' });
    expect(vault.writes.map((w) => [w.meta.source, w.meta.domains])).toContainEqual(['eod-demand', ['eod']]);

    // The same revision again changes nothing; a newer one does.
    stored.marketPrices.push(price('XNYS:ABC:USD', '2025-06-03'));
    await vault.store.writeVault(stored, false);
    await registerAgain(vault);
    expect((await vault.read()).marketPrices).toHaveLength(3);
    completedAt = '2026-03-10T11:30:00.000Z';
    await registerAgain(vault);
    expect((await vault.read()).marketPrices).toHaveLength(2);
  });
});

async function registerAgain(vault: Awaited<ReturnType<typeof createTestVault>>): Promise<void> {
  clearPrivateVaultDemandSignatures(vault.service, vault.workspaceId);
  await vault.call('GET', '/worker-runs');
}

describe('demands of one transaction', () => {
  it.each([
    ['a listed share: both', { exchangeCode: 'XWAR', ticker: 'PKO', currency: 'PLN', occurredAt: '2026-03-02T09:00:00Z' }, ['mql', 'eod']],
    ['a retail bond series: end-of-day only', { exchangeCode: 'pl_retail', ticker: 'edo0336', currency: 'PLN', occurredAt: '2026-03-02T09:00:00Z' }, ['eod']],
    ['a retail bond by type: none', { exchangeCode: 'PL_RETAIL', ticker: 'EDO', currency: 'PLN', occurredAt: '2026-03-02T09:00:00Z' }, []],
    ['a custom instrument: none', { exchangeCode: 'CUSTOM', ticker: 'FLAT', currency: 'PLN', occurredAt: '2026-03-02T09:00:00Z' }, []],
    ['no date: intraday only', { exchangeCode: 'XWAR', ticker: 'PKO', currency: 'PLN', occurredAt: 'soon' }, ['mql']],
    ['no ticker: none', { exchangeCode: 'XWAR', ticker: '', currency: 'PLN', occurredAt: '2026-03-02T09:00:00Z' }, []],
  ])('%s', async (_name, transaction, kinds) => {
    const server = scripted();
    const vault = await createTestVault({ publicRequest: (path, init) => server.respond(path, init) });
    await registerTransactionDemands(vault.service, transaction);
    expect(server.sent.map((s) => s.path.split('/').pop())).toEqual(kinds);
  });

  it('fails when the server refuses, so the caller can clear the signatures', async () => {
    const server = scripted({ fail: (path) => path.endsWith('/eod') });
    const vault = await createTestVault({ publicRequest: (path, init) => server.respond(path, init) });
    await expect(
      registerTransactionDemands(vault.service, { exchangeCode: 'XWAR', ticker: 'PKO', currency: 'PLN', occurredAt: '2026-03-02T09:00:00Z' }),
    ).rejects.toMatchObject({ name: 'ApiError' });
  });
});
