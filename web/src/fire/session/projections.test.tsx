import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { FireProjectionInput } from '../engine';
import { projectionInputHash } from '../engine';
import { canonicalize } from '../engine/canonical';
import { useFireProjections, type FireProjectionJob } from './projections';
import { FireSession, type FireWorkerLike } from './session';
import { createFireWorkerCore } from './workerCore';

/** A worker that runs the real worker code when told to. */
class HeldWorker implements FireWorkerLike {
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onmessageerror: ((event: unknown) => void) | null = null;
  private readonly held: unknown[] = [];
  private readonly core = createFireWorkerCore((message) => this.onmessage?.({ data: message }));
  postMessage(message: unknown): void {
    if ((message as { type?: string }).type === 'RUN') this.held.push(message);
    else this.core(message);
  }
  release(): void {
    for (const message of this.held.splice(0)) this.core(message);
  }
  terminate(): void {}
}

const job = (spending: number): FireProjectionJob => ({
  input: {
    startDate: '2026-01-15', currentValue: 200_000, annualReturnPercent: 6, annualInflationPercent: 2.5, withdrawalRatePercent: 4,
    monthlySpendingToday: spending, months: 240, contributionPhases: [{ fromMonth: '2026-01', toMonth: '2040-12', monthlyAmount: 4000 }],
  } satisfies FireProjectionInput,
  dataSources: [],
  readiness: null,
});

afterEach(cleanup);

describe('useFireProjections', () => {
  it('placeholders first, then the result; new jobs keep the last result visible while pending; no session and no private flag compute at once', async () => {
    const worker = new HeldWorker();
    const session = new FireSession('cloud:w7', () => worker);
    const first = [job(5000)];
    const { result, rerender } = renderHook(({ jobs }) => useFireProjections('fire:w7:cloud', jobs, false, true, session), { initialProps: { jobs: first } });
    expect(result.current.pending).toBe(true);
    expect(result.current.snapshots[0].result.rows).toEqual([]);
    expect(result.current.snapshots[0].inputHash).toBe(projectionInputHash(canonicalize(first[0].input)));

    await act(async () => worker.release());
    expect(result.current.pending).toBe(false);
    const fireDate = result.current.snapshots[0].result.fireDate;
    expect(result.current.snapshots[0].result.rows.length).toBe(240);

    rerender({ jobs: [job(9000)] });
    expect(result.current.pending).toBe(true);
    expect(result.current.snapshots[0].result.fireDate).toBe(fireDate); // the last result of the lane, not a blank
    await act(async () => worker.release());
    expect(result.current.pending).toBe(false);
    expect(result.current.snapshots[0].input.monthlySpendingToday).toBe(9000);

    const direct = renderHook(() => useFireProjections('dashboard:w7:cloud', first, false));
    expect(direct.result.current.pending).toBe(false);
    expect(direct.result.current.snapshots[0].result.fireDate).toBe(fireDate);
  });
});
