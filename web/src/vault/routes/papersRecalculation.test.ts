// Which assets the papers answer marks as waiting for the valuation history:
// the instruments changed since the history was last ready, kept through a
// pass that is superseded or re-requested, and forgotten once a pass lands.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { markHistoryInvalidated, type Rec } from '../document.ts';
import { runPrivateVaultHistoryWorker, stopHistoryLoops } from '../service/history.ts';
import { createTestVault, marketFeeds } from '../service/testing.ts';

const NOW = Date.parse('2026-03-10T12:00:00.000Z');
const account = { id: 'a1', name: 'Broker', kind: 'INVESTMENT', currency: 'PLN', portfolioId: null };
const tx = (fields: Rec): Rec => ({ accountId: 'a1', currency: 'PLN', createdAt: `${String(fields.occurredAt).slice(0, 10)}T12:00:00.000Z`, ...fields });
const transactions = [
  tx({ id: 't1', type: 'DEPOSIT', occurredAt: '2026-03-02T09:00:00.000Z', cashAmount: '1000' }),
  tx({ id: 't2', type: 'BUY', occurredAt: '2026-03-03T09:00:00.000Z', exchangeCode: 'CUSTOM', ticker: 'ART', instrumentName: 'Painting', assetClass: 'Collectibles', quantity: '2', unitPrice: '100', cashAmount: '-200' }),
  tx({ id: 't3', type: 'BUY', occurredAt: '2026-03-03T09:00:00.000Z', exchangeCode: 'CUSTOM', ticker: 'VASE', instrumentName: 'Vase', assetClass: 'Collectibles', quantity: '1', unitPrice: '50', cashAmount: '-50' }),
];

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => warn.mockRestore());

describe('papers answer: assets waiting for the valuation history', () => {
  it('names the changed instruments until a pass lands, and none for a change of cash only', async () => {
    const vault = await createTestVault({ now: NOW, document: { accounts: [account], transactions }, publicRequest: marketFeeds() });
    const waiting = async () => {
      const answer = await vault.call('GET', '/papers');
      return [answer.historyRecalculation?.state ?? 'READY', answer.historyRecalculationInstrumentIds];
    };
    await runPrivateVaultHistoryWorker(vault.service, 'w1');
    expect(await waiting()).toEqual(['READY', []]);

    await vault.call('PATCH', '/instruments/CUSTOM%3AART%3APLN', { name: 'Painting', assetClass: 'Collectibles', customValuationDate: '2026-03-05', customValuationPrice: '130' });
    expect(await waiting()).toEqual(['PENDING', ['CUSTOM:ART:PLN']]);
    await vault.call('POST', '/transactions', { accountId: 'a1', type: 'SELL', occurredAt: '2026-03-06T10:00:00.000Z', currency: 'PLN', exchangeCode: 'CUSTOM', ticker: 'VASE', instrumentCurrency: 'PLN', quantity: '1', unitPrice: '60', commission: '0' });
    expect(await waiting()).toEqual(['PENDING', ['CUSTOM:ART:PLN', 'CUSTOM:VASE:PLN']]);
    // A recalculation asked for now keeps what it waits for.
    await vault.call('POST', '/account-history/recalculate');
    expect((await waiting())[1]).toEqual(['CUSTOM:ART:PLN', 'CUSTOM:VASE:PLN']);

    await runPrivateVaultHistoryWorker(vault.service, 'w1');
    expect(await waiting()).toEqual(['READY', []]);
    await vault.call('POST', '/transactions', { accountId: 'a1', type: 'DEPOSIT', occurredAt: '2026-03-07T10:00:00.000Z', currency: 'PLN', amount: '10' });
    expect(await waiting()).toEqual(['PENDING', []]);
    stopHistoryLoops(vault.service);
  });

  it('a change during a pass keeps the instruments of both changes when the pass is superseded', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    let slow = false;
    const vault = await createTestVault({
      now: NOW,
      document: { accounts: [account], transactions: [...transactions, tx({ id: 'u1', type: 'DEPOSIT', occurredAt: '2026-03-04T09:00:00.000Z', currency: 'USD', cashAmount: '10' })] },
      publicRequest: marketFeeds(async (path) => {
        if (path.startsWith('/market-reference/fx') && slow) await gate;
        return { points: [{ effectiveDate: '2026-03-02', rate: '4', sourceEffectiveDate: '2026-03-02', quality: 'VERIFIED' }] };
      }),
    });
    await runPrivateVaultHistoryWorker(vault.service, 'w1');
    const change = (key: string, date: string, at = NOW) =>
      vault.store.withVaultLock('w1', async () => {
        const fresh = await vault.store.readVault('w1');
        markHistoryInvalidated(fresh, date, at, [key]);
        await vault.store.writeVault(fresh, false, { domains: ['ledger'], source: 'test' });
      });
    // Due already, so the pass starts at once.
    await change('CUSTOM:ART:PLN', '2026-03-06', NOW - 600_000);
    slow = true;
    vault.writes.length = 0;
    const pass = runPrivateVaultHistoryWorker(vault.service, 'w1');
    await vi.waitFor(() => expect(vault.writes.some((w) => w.meta.source === 'history-state')).toBe(true));
    expect((await vault.read()).history).toMatchObject({ state: 'RUNNING', instrumentIds: ['CUSTOM:ART:PLN'] });
    await change('CUSTOM:VASE:PLN', '2026-03-04');
    release();
    await pass;
    const answer = await vault.call('GET', '/papers');
    expect(answer.historyRecalculation).toMatchObject({ state: 'PENDING', affectedFrom: '2026-03-04' });
    expect(answer.historyRecalculationInstrumentIds).toEqual(['CUSTOM:ART:PLN', 'CUSTOM:VASE:PLN']);
    stopHistoryLoops(vault.service);
  });
});
