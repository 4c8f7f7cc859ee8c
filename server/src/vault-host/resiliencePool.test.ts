// The resilience pool: an analysis split over threads gives the result of one run in
// series, a replaced analysis ends its parts, a failing part fails its analysis only.

import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { buildProjectionSnapshot, buildResilienceInput, runResilience } from '../../../web/src/fire/engine/index.ts';
import type { FireProjectionInput } from '../../../web/src/fire/engine/types.ts';
import { createResiliencePool, resiliencePoolSize } from './resiliencePool.ts';

const PLAN: FireProjectionInput = {
  startDate: '2026-01-15',
  currentValue: 300000,
  contributionPhases: [{ fromMonth: '2026-01', toMonth: '2035-12', monthlyAmount: 3000 }],
  annualReturnPercent: 6,
  annualInflationPercent: 2.5,
  withdrawalRatePercent: 4,
  monthlySpendingToday: 4000,
  months: 240,
  initialAccountBalances: [
    { accountId: 'b', accountName: 'Broker', accountType: 'STANDARD', value: 300000, taxBasis: 200000, taxBasisQuality: 'EXACT', taxLots: [
      { id: 'l1', acquiredAt: '2020-01-01', value: 150000, costBasis: 90000 }, { id: 'l2', acquiredAt: '2022-01-01', value: 150000, costBasis: 110000 },
    ] },
  ],
};
const history = Array.from({ length: 24 }, (_, i) => ({
  date: `${2024 + Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, '0')}-28`, accountValue: 250000 + 2500 * i + (i % 3) * 1000,
  netDeposits: 200000 + 1500 * i, quality: 'MARKET',
}));
const input = buildResilienceInput(buildProjectionSnapshot(PLAN, [], { detail: 'SUMMARY' }), {
  historicalPoints: history, retirementYears: 25, simulationCount: 250,
});

const pool = createResiliencePool(3);
after(() => pool.close());

describe('resilience pool', () => {
  test('parts on three threads join into the result of one run in series; the threads stay for the next analysis', async () => {
    const expected = JSON.stringify(runResilience(input));
    assert.equal(JSON.parse(expected).historicalStress.status, 'READY');
    assert.equal(JSON.stringify(await pool.run(input, new AbortController().signal)), expected);
    assert.equal(pool.threadCount, 3);
    const [again, other] = await Promise.all([
      pool.run(input, new AbortController().signal),
      pool.run({ ...input, monthlySpending: 4400 }, new AbortController().signal),
    ]);
    assert.equal(JSON.stringify(again), expected);
    assert.equal(JSON.stringify(other), JSON.stringify(runResilience({ ...input, monthlySpending: 4400 })));
    assert.equal(pool.threadCount, 3);
  });

  test('a replaced analysis ends at once and ends its parts; a failing part fails its own analysis only', async () => {
    const controller = new AbortController();
    const replaced = pool.run(input, controller.signal);
    controller.abort();
    await assert.rejects(replaced, /replaced/);
    assert.equal(pool.threadCount, 0, 'the threads running its parts were ended');

    const broken = pool.run({ ...input, startDate: 'not a date' }, new AbortController().signal);
    const sound = pool.run(input, new AbortController().signal);
    await assert.rejects(broken);
    assert.equal(JSON.stringify(await sound), JSON.stringify(runResilience(input)));
  });

  test('sized to the machine: one thread per part at most, one core left to the requests', () => {
    assert.deepEqual([1, 2, 4, 7, 64].map(resiliencePoolSize), [1, 1, 3, 6, 6]);
  });
});
