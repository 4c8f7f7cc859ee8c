import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FireSession } from '../../fire/session/session';

/** Every read waits until the test answers it. */
const reads: Array<{ path: string; answer: (value: unknown) => void }> = [];
vi.mock('../../api/readCache', () => ({
  apiCached: vi.fn((path: string) => new Promise((resolve) => reads.push({ path, answer: resolve }))),
}));

const { beginFireSave, useFireData } = await import('./useFireData');

afterEach(() => {
  cleanup();
  reads.length = 0;
});

/** Answers the pending loads: the plan read with `plan`, the others with empty values. */
async function answerLoads(plan: unknown) {
  const pending = reads.splice(0);
  await act(async () => {
    for (const read of pending) read.answer(read.path.startsWith('/fire-plan?') ? plan : {});
  });
}

function mount(session: FireSession) {
  const scope = { session, scope: 'cloud:w1', workspaceId: 'w1', token: 't', privateMode: false, shared: false, ready: true };
  return renderHook(() => useFireData(scope, { pauseFocusReload: true }));
}

const plan = (spending: number, extra: Record<string, unknown> = {}) => ({ desiredMonthlySpending: spending, fireFactsReadiness: { status: 'READY', asOf: `r${spending}` }, ...extra });

describe('FIRE page loads and saves', () => {
  it('a load begun before a save and answering after it leaves the saved plan alone; one begun after applies', async () => {
    const session = new FireSession('cloud:w1', () => { throw new Error('no worker'); });
    const { result } = mount(session);
    await answerLoads(plan(8000));
    expect(result.current.loads.values.plan).toEqual(plan(8000));

    // A load starts, then a save runs and its answer is adopted; the load answers late with the plan from before.
    act(() => result.current.reload());
    const end = beginFireSave(session);
    act(() => result.current.adopt('plan', plan(9000)));
    end();
    await answerLoads(plan(8000));
    expect(result.current.loads.values.plan).toEqual(plan(9000));

    // A save still running holds every load's plan back.
    const running = beginFireSave(session);
    act(() => result.current.reload());
    await answerLoads(plan(7000));
    expect(result.current.loads.values.plan).toEqual(plan(9000));
    running();

    act(() => result.current.reload());
    await answerLoads(plan(9500));
    expect(result.current.loads.values.plan).toEqual(plan(9500));
  });

  it('while the plan draft holds edits a load brings the facts and scenario settings, not the saved plan', async () => {
    const session = new FireSession('cloud:w1', () => { throw new Error('no worker'); });
    const { result } = mount(session);
    await answerLoads(plan(8000));
    session.write('savedDraft', { desiredMonthlySpending: 8000 });
    session.write('draft', { desiredMonthlySpending: 8100 });
    act(() => result.current.reload());
    await answerLoads(plan(6000, { scenarioSettings: { returnIncreasePoints: 2 } }));
    expect(result.current.loads.values.plan).toEqual({ ...plan(8000), fireFactsReadiness: plan(6000).fireFactsReadiness, scenarioSettings: { returnIncreasePoints: 2 } });
  });
});
