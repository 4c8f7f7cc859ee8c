import { describe, expect, it } from 'vitest';
import {
  type BookAccount, bookContribution, cloneBookAccount, type DeferredGrowth, growAccount, growBookDeferred, orderedLots,
  scaleAccount, toBookAccount, toRecord,
} from './book';
import { createRandom } from './random';
import { indexSourceSettings, ruleDateOf } from './taxRules';
import type { FireAccountBalance, FireContributionSource } from './types';
import { allocateOnBook } from './withdrawal';

// Lots with and without gain in a standard account and an IKE (both taxed by lot before
// preferred access), an OIPE with its fee and a PPK with employer and state parts.
const ACCOUNTS: FireAccountBalance[] = [
  { accountId: 'b', accountType: 'STANDARD', value: 30000, taxBasis: 15000, taxBasisQuality: 'EXACT', taxLots: [
    { id: 'A', acquiredAt: '2020-01-01', value: 10000, costBasis: 10000 },
    { id: 'B', acquiredAt: '2021-01-01', value: 10000, costBasis: 5000 },
    { id: 'C', acquiredAt: '2019-06-01', value: 10000, costBasis: 0 },
  ] },
  { accountId: 'i', accountType: 'IKE', value: 20000, taxBasis: 12000, ownerBirthMonth: '1990-01', contributionYears: [2024, 2025],
    contributionAmountsByYear: { 2024: 6000, 2025: 6000 }, taxLots: [
      { id: 'x', acquiredAt: '2024-01-01', value: 9000, costBasis: 6000 }, { id: 'y', acquiredAt: '2025-01-01', value: 11000, costBasis: 6000 },
    ] },
  { accountId: 'o', accountType: 'OIPE', value: 10000, taxBasis: 9000, managementFeeAnnualPercent: 0.8, ownerBirthMonth: '1990-01',
    taxLots: [{ id: 'q', acquiredAt: '2024-01-01', value: 10000, costBasis: 9000 }] },
  { accountId: 'p', accountType: 'PPK', value: 8000, taxBasis: 6000, ownerBirthMonth: '1990-01', ppkEmployerShare: 0.3, ppkStateShare: 0.05, taxLots: [] },
];

describe('deferred lot growth', () => {
  // The same random mix of months, bookings, withdrawals (applied or only tried), scaling,
  // copies and lot reads on a book growing its lots at once and on one deferring them:
  // every withdrawal and the final records must agree to the last bit.
  it.each([1, 2, 3, 4, 5, 6])('gives the same withdrawals and records as growth applied at once (seed %i)', (seed) => {
    const index = indexSourceSettings({ allowEarlyWithdrawals: true, entries: [
      { accountId: 'b', lotDisposalMethod: seed % 2 ? 'LOWEST_TAX' : 'FIFO', monthlyLimit: seed % 3 ? undefined : 2500 },
      { accountId: 'i', lotDisposalMethod: 'LOWEST_TAX' },
    ] });
    const when = ruleDateOf('2027-03-31');
    let eager: BookAccount[] = ACCOUNTS.map((a) => toBookAccount(a, true));
    let lazy: BookAccount[] = ACCOUNTS.map((a) => toBookAccount(a, true));
    const log = new Float64Array(600);
    let deferred: DeferredGrowth = { bases: log, count: 0 };
    const random = createRandom(seed);
    for (let step = 0; step < 600; step++) {
      const u = random();
      const which = Math.floor(random() * ACCOUNTS.length);
      if (u < 0.45) {
        const r = random() < 0.01 ? -1.5 : (random() - 0.45) * 0.2;
        for (const account of eager) growAccount(account, r);
        growBookDeferred(lazy, deferred, r);
      } else if (u < 0.65) {
        const year = 2026 + Math.floor(random() * 3);
        const amount = Math.round(random() * 2000);
        const source: FireContributionSource = random() < 0.5 ? 'PLANNED' : 'EMPLOYER';
        bookContribution(eager[which], amount, source, year, 'r:');
        bookContribution(lazy[which], amount, source, year, 'r:');
      } else if (u < 0.85) {
        const target = random() * 9000;
        const mode = random() < 0.5 ? 'NET' : 'GROSS';
        const apply = random() < 0.8;
        const take = (book: BookAccount[]) => {
          const w = allocateOnBook(book, when, target, mode, index, apply, true);
          return JSON.stringify([w.gross, w.tax, w.net, w.shortfall, w.allocations]);
        };
        expect(take(lazy), `step ${step}`).toBe(take(eager));
      } else if (u < 0.9) {
        const factor = 0.5 + random();
        const costs = random() < 0.5;
        scaleAccount(eager[which], factor, costs);
        scaleAccount(lazy[which], factor, costs);
      } else if (u < 0.95) {
        // A new future: fresh copies and a fresh count over the same month log.
        eager = eager.map(cloneBookAccount);
        lazy = lazy.map(cloneBookAccount);
        deferred = { bases: log, count: 0 };
      } else {
        const lots = (book: BookAccount[]) => JSON.stringify(orderedLots(book[which], true).map((l) => [l.id, l.value, l.costBasis]));
        expect(lots(lazy), `step ${step}`).toBe(lots(eager));
      }
    }
    expect(JSON.stringify(lazy.map((a) => toRecord(a, true)))).toBe(JSON.stringify(eager.map((a) => toRecord(a, true))));
  });
});
