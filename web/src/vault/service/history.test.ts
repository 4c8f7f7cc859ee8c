import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { markHistoryInvalidated, type Rec } from '../document.ts';
import { runPrivateVaultHistoryWorker, stopHistoryLoops } from './history.ts';
import { reconcilePrivateVaultMarketChanges } from './marketChanges.ts';
import { createTestVault, marketFeeds } from './testing.ts';

const NOW = Date.parse('2026-03-10T12:00:00.000Z');
const MINUTE = 60_000;

const account = { id: 'a1', name: 'Broker', kind: 'INVESTMENT', currency: 'PLN', portfolioId: null };
const tx = (fields: Rec): Rec => ({
  accountId: 'a1',
  currency: 'PLN',
  createdAt: `${String(fields.occurredAt).slice(0, 10)}T12:00:00.000Z`,
  ...fields,
});
const deposit = tx({ id: 't1', type: 'DEPOSIT', occurredAt: '2026-03-02T09:00:00.000Z', cashAmount: '1000' });
const customBuy = tx({
  id: 't2',
  type: 'BUY',
  occurredAt: '2026-03-03T09:00:00.000Z',
  exchangeCode: 'CUSTOM',
  ticker: 'ART',
  instrumentName: 'Painting',
  assetClass: 'Collectibles',
  quantity: '2',
  unitPrice: '100',
  cashAmount: '-200',
});
const listedBuy = tx({
  id: 't3',
  type: 'BUY',
  occurredAt: '2026-03-03T09:00:00.000Z',
  exchangeCode: 'WSE',
  ticker: 'PKO',
  quantity: '1',
  unitPrice: '50',
  cashAmount: '-50',
});

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  warn.mockRestore();
  vi.useRealTimers();
});

describe('history pass', () => {
  it('stores hand-computed daily valuations of a deposit, a custom buy and a manual revaluation', async () => {
    const vault = await createTestVault({
      now: NOW,
      document: {
        accounts: [account],
        transactions: [deposit, customBuy],
        marketPrices: [
          { instrumentId: 'CUSTOM:ART:PLN', effectiveDate: '2026-03-05', price: '130', currency: 'PLN', source: 'CUSTOM_MANUAL', quality: 'USER_PROVIDED' },
        ],
      },
      publicRequest: marketFeeds(),
    });
    expect((await vault.call('POST', '/account-history/recalculate')).state).toBe('PENDING');
    await runPrivateVaultHistoryWorker(vault.service, 'w1');
    const stored = await vault.read();
    expect(stored.valuations.map((v: Rec) => [v.date, v.cashValueBase, v.positionsValueBase, v.accountValueBase, v.valuationQuality])).toEqual([
      ['2026-03-02', '1000', '0', '1000', 'COMPLETE'],
      ['2026-03-03', '800', '200', '1000', 'COMPLETE'],
      ['2026-03-04', '800', '200', '1000', 'COMPLETE'],
      ['2026-03-05', '800', '260', '1060', 'COMPLETE'],
      ['2026-03-06', '800', '260', '1060', 'COMPLETE'],
      ['2026-03-07', '800', '260', '1060', 'COMPLETE'],
      ['2026-03-08', '800', '260', '1060', 'COMPLETE'],
      ['2026-03-09', '800', '260', '1060', 'COMPLETE'],
    ]);
    expect(stored.valuations[4].assetClassValues).toEqual({ Collectibles: '260', Cash: '800' });
    expect(stored.history).toEqual({ state: 'READY', invalidatedFrom: null, scheduledFor: null, startedAt: null });
    expect(stored.marketDataRetry).toBeUndefined();
    // The custom series: the trade's price, the manual valuation, carried days.
    const series = stored.marketPrices.filter((p: Rec) => p.instrumentId === 'CUSTOM:ART:PLN').map((p: Rec) => [p.effectiveDate, p.price, p.source]);
    expect(series.slice(0, 4)).toEqual([
      ['2026-03-03', '100', 'CUSTOM_TRANSACTION'],
      ['2026-03-04', '100', 'CUSTOM_CARRY'],
      ['2026-03-05', '130', 'CUSTOM_MANUAL'],
      ['2026-03-06', '130', 'CUSTOM_CARRY'],
    ]);
    expect(vault.writes.map((w) => w.meta.source)).toEqual(['market-changes', 'history-recalculate', 'history-state', 'history-result']);
    expect(vault.writes.at(-1)?.meta.domains).toEqual(['history', 'eod', 'fx']);
    // A ready history is answered as it stands and nothing is written.
    expect(await vault.call('POST', '/account-history/recalculate')).toMatchObject({ state: 'READY', affectedFrom: null, targetDate: '2026-03-09' });
    expect(vault.writes).toHaveLength(4);
  });

  it('a change during a slow pass re-queues the history and keeps the stored valuations', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    let slow = false;
    const vault = await createTestVault({
      now: NOW,
      document: { accounts: [account], transactions: [deposit, tx({ id: 'u1', type: 'DEPOSIT', occurredAt: '2026-03-04T09:00:00.000Z', currency: 'USD', cashAmount: '10' })] },
      publicRequest: marketFeeds(async (path) => {
        if (path.startsWith('/market-reference/fx') && slow) await gate;
        return { points: [{ effectiveDate: '2026-03-02', rate: '4', sourceEffectiveDate: '2026-03-02', quality: 'VERIFIED' }] };
      }),
    });
    await runPrivateVaultHistoryWorker(vault.service, 'w1');
    const before = (await vault.read()).valuations;
    expect(before.map((v: Rec) => v.accountValueBase)).toEqual(['1000', '1000', '1040', '1040', '1040', '1040', '1040', '1040']);
    expect((await vault.call('GET', '/papers')).historyRecalculation).toBeNull();

    // Invalidate, start a pass that stalls on its FX fetch, then change the ledger meanwhile.
    await vault.store.withVaultLock('w1', async () => {
      const fresh = await vault.store.readVault('w1');
      markHistoryInvalidated(fresh, '2026-03-06', NOW - 10 * MINUTE);
      await vault.store.writeVault(fresh, false, { domains: ['ledger'], source: 'test' });
    });
    slow = true;
    vault.writes.length = 0;
    const pass = runPrivateVaultHistoryWorker(vault.service, 'w1');
    await vi.waitFor(() => expect(vault.writes.some((w) => w.meta.source === 'history-state')).toBe(true));
    await vault.store.withVaultLock('w1', async () => {
      const fresh = await vault.store.readVault('w1');
      markHistoryInvalidated(fresh, '2026-03-04', NOW);
      await vault.store.writeVault(fresh, false, { domains: ['ledger'], source: 'test' });
    });
    release();
    await pass;
    const after = await vault.read();
    expect(after.history).toEqual({ state: 'PENDING', invalidatedFrom: '2026-03-04', scheduledFor: new Date(NOW + 5 * MINUTE).toISOString(), startedAt: null });
    expect(after.valuations).toEqual(before);
    expect(vault.writes.map((w) => w.meta.source)).not.toContain('history-result');
    // The papers answer carries the waiting recalculation for the page's notice.
    expect((await vault.call('GET', '/papers')).historyRecalculation).toMatchObject({ state: 'PENDING', affectedFrom: '2026-03-04' });
    stopHistoryLoops(vault.service);
  });
  it('a pass that fails to write keeps a custom valuation entered while it ran', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const vault = await createTestVault({
      now: NOW,
      document: {
        accounts: [account],
        transactions: [deposit, customBuy, tx({ id: 'u1', type: 'DEPOSIT', occurredAt: '2026-03-04T09:00:00.000Z', currency: 'USD', cashAmount: '10' })],
      },
      publicRequest: marketFeeds(async (path) => {
        if (path.startsWith('/market-reference/fx')) await gate;
        return { points: [{ effectiveDate: '2026-03-02', rate: '4', sourceEffectiveDate: '2026-03-02', quality: 'VERIFIED' }] };
      }),
    });
    const write = vault.store.writeVault.bind(vault.store);
    let failRequeue = false;
    vault.store.writeVault = async (document, create, meta) => {
      if (failRequeue && meta?.source === 'history-state') {
        failRequeue = false;
        throw new Error('disk full');
      }
      return write(document, create, meta);
    };
    const pass = runPrivateVaultHistoryWorker(vault.service, 'w1');
    await vi.waitFor(() => expect(vault.writes.some((w) => w.meta.source === 'history-state')).toBe(true));
    // The user values the custom instrument while the pass waits for its rates.
    const manual = { instrumentId: 'CUSTOM:ART:PLN', exchangeCode: 'CUSTOM', ticker: 'ART', effectiveDate: '2026-03-06', price: '150', currency: 'PLN', source: 'CUSTOM_MANUAL', sourceEffectiveDate: '2026-03-06', quality: 'USER_PROVIDED', licenseClass: 'PRIVATE_VAULT', fetchedAt: new Date(NOW).toISOString() };
    await vault.store.withVaultLock('w1', async () => {
      const fresh = await vault.store.readVault('w1');
      fresh.marketPrices = [...fresh.marketPrices.filter((p: Rec) => p.effectiveDate !== manual.effectiveDate), manual];
      markHistoryInvalidated(fresh, manual.effectiveDate, NOW);
      await vault.store.writeVault(fresh, false, { domains: ['ledger'], source: 'test' });
    });
    failRequeue = true;
    release();
    await pass;
    const after = await vault.read();
    expect(after.marketPrices.filter((p: Rec) => p.effectiveDate === '2026-03-06')).toEqual([manual]);
    expect(after.history).toMatchObject({ state: 'PENDING', invalidatedFrom: '2026-03-02', startedAt: null });
    expect(warn).toHaveBeenCalledWith('Private Vault history remains queued because recalculation failed.');
    stopHistoryLoops(vault.service);
  });
});

describe('market-data retry', () => {
  it('waits 5, 10 and 20 minutes after failed price preparation, and 12 hours when data is merely missing', async () => {
    let eod: 'fail' | 'empty' = 'fail';
    const vault = await createTestVault({
      now: NOW,
      document: { accounts: [account], transactions: [deposit, listedBuy] },
      publicRequest: marketFeeds((path) => {
        if (path.includes('/eod')) {
          if (eod === 'fail') throw new Error('offline');
          return { points: [] };
        }
        throw new Error('offline');
      }),
    });
    const retries: Array<[number, number]> = [];
    for (let pass = 0; pass < 4; pass += 1) {
      if (pass === 3) eod = 'empty';
      await runPrivateVaultHistoryWorker(vault.service, 'w1');
      const stored = await vault.read();
      expect(stored.history.state).toBe('READY');
      expect(stored.valuations.every((v: Rec) => v.valuationQuality === 'INCOMPLETE' || v.date < '2026-03-03')).toBe(true);
      const retry = stored.marketDataRetry;
      expect(retry.from).toBe('2026-03-03');
      retries.push([(Date.parse(retry.at) - vault.clock.now) / MINUTE, retry.attempts]);
      // Nothing runs before the retry is due.
      const writes = vault.writes.length;
      await runPrivateVaultHistoryWorker(vault.service, 'w1');
      expect(vault.writes.length).toBe(writes);
      vault.clock.now = Date.parse(retry.at);
    }
    expect(retries).toEqual([
      [5, 1],
      [10, 2],
      [20, 3],
      [720, 0],
    ]);
  });
});

describe('scheduling', () => {
  it('a back-dated transaction makes the history pending with a run five minutes ahead; a later change moves both', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    const calls: string[] = [];
    const vault = await createTestVault({
      now: NOW,
      backgroundHistory: true,
      document: { accounts: [account], transactions: [deposit] },
      publicRequest: marketFeeds((path) => {
        calls.push(path);
        throw new Error('offline');
      }),
    });
    const add = (id: string, date: string) =>
      vault.service.mutatePrivateVault({ workspace: { id: 'w1' } } as never, (fresh) => {
        fresh.transactions.push(tx({ id, type: 'DEPOSIT', occurredAt: `${date}T09:00:00.000Z`, cashAmount: '5' }));
        markHistoryInvalidated(fresh, date, vault.clock.now);
      });
    await add('b1', '2025-12-10');
    let history = (await vault.read()).history;
    expect(history).toEqual({ state: 'PENDING', invalidatedFrom: '2025-12-10', scheduledFor: new Date(NOW + 5 * MINUTE).toISOString(), startedAt: null });
    vault.clock.now += 2 * MINUTE;
    await add('b2', '2025-11-20');
    history = (await vault.read()).history;
    expect(history).toEqual({ state: 'PENDING', invalidatedFrom: '2025-11-20', scheduledFor: new Date(NOW + 7 * MINUTE).toISOString(), startedAt: null });

    // The resume loop looked at once and found the run not yet due; the timer fires at the new instant.
    await vi.advanceTimersByTimeAsync(0);
    expect(vault.writes.filter((w) => w.meta.source === 'history-state')).toHaveLength(0);
    vault.clock.now += 5 * MINUTE;
    await vi.advanceTimersByTimeAsync(5 * MINUTE);
    await vi.waitFor(async () => expect((await vault.read()).history.state).toBe('READY'));
    const stored = await vault.read();
    expect(stored.valuations[0].date).toBe('2025-11-20');
    expect(vault.writes.map((w) => w.meta.source)).toEqual(expect.arrayContaining(['history-state', 'history-result']));
    stopHistoryLoops(vault.service);
  });

  it('a revised price from the change feed, written outside any request, still gets its history run when due', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    const vault = await createTestVault({
      now: NOW,
      backgroundHistory: true,
      document: { accounts: [account], transactions: [deposit, customBuy, listedBuy] },
      publicRequest: (path) => {
        if (!path.startsWith('/market-reference/changes')) throw new Error('offline');
        return { changes: [{ domain: 'EOD', publicKey: 'WSE:PKO:PLN', revision: '1', effectiveFrom: '2026-03-04' }], nextCursor: '1', hasMore: false };
      },
    });
    await reconcilePrivateVaultMarketChanges(vault.service, await vault.read());
    expect((await vault.read()).history).toMatchObject({ state: 'PENDING', invalidatedFrom: '2026-03-04', scheduledFor: new Date(NOW + 5 * MINUTE).toISOString() });

    vault.clock.now += 5 * MINUTE;
    await vi.advanceTimersByTimeAsync(5 * MINUTE);
    await vi.waitFor(async () => expect((await vault.read()).history.state).toBe('READY'));
    expect(vault.writes.map((w) => w.meta.source)).toEqual(expect.arrayContaining(['market-changes', 'history-state', 'history-result']));
    stopHistoryLoops(vault.service);
  });
});
