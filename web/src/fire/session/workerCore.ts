// The FIRE worker's message handling, free of the worker global so that tests
// and benchmarks run it in-process: stored inputs, shared references and the
// handlers of every task kind on the engine (a resilience analysis runs on the
// session's part workers instead).

import { buildProjectionSnapshot, projectFire, PROJECTION_MODEL_VERSION, simulateRetirement } from '../engine';
import type { FireProjectionInput } from '../engine';
import { resolveSharedInputs } from './sharedInputs';

type Loose = Record<string, unknown>;
type Post = (message: unknown) => void;

const messageOf = (error: unknown, fallback: string): string =>
  error instanceof Error && error.message ? error.message : typeof error === 'string' && error ? error : fallback;

function runProjection(payload: Loose, emit: Post): void {
  const key = payload.key;
  try {
    const jobs = Array.isArray(payload.jobs) ? (payload.jobs as Loose[]) : [];
    const snapshots = jobs.map((job) => ({
      ...buildProjectionSnapshot(job.input as FireProjectionInput, (job.dataSources as never) ?? [], { detail: 'COMPACT' }),
      readiness: job.readiness ?? null,
    }));
    emit({ key, snapshots });
  } catch {
    emit({ key, error: true });
  }
}

function runDetail(payload: Loose, emit: Post): void {
  const { type, generation, key } = payload;
  try {
    if (type === 'HISTORY') {
      const jobs = Array.isArray(payload.jobs) ? (payload.jobs as Loose[]) : [];
      jobs.forEach((job, index) => {
        const input = job.input as FireProjectionInput;
        const result = projectFire(input, { detail: 'SUMMARY', stopAfterFireDate: true });
        emit({
          type: 'HISTORY_PROGRESS', generation, key, current: index + 1, total: jobs.length,
          snapshot: {
            snapshotMonth: job.snapshotMonth, snapshotDate: job.snapshotDate, projectionStartDate: input.startDate,
            capital: input.currentValue ?? 0, modelVersion: PROJECTION_MODEL_VERSION, inputHash: job.inputHash, fireDate: result.fireDate,
          },
        });
      });
      emit({ type: 'HISTORY_COMPLETE', generation, key });
    } else if (type === 'RETIREMENT') {
      const input = (payload.input ?? {}) as Loose;
      const startIndex = input.startIndex as number;
      const projection = projectFire(input.projectionInput as FireProjectionInput, { detail: 'SUMMARY', fullAccountBalanceMonthIndexes: [startIndex] });
      const rows = simulateRetirement({
        rows: projection.rows,
        startIndex,
        annualReturnPercent: input.annualReturnPercent as number,
        withdrawalRatePercent: input.withdrawalRatePercent as number,
        withdrawalStrategy: input.withdrawalStrategy as never,
        withdrawalSourceSettings: input.withdrawalSourceSettings as never,
        withdrawalTargetMode: input.withdrawalTargetMode as never,
      }, { detail: 'COMPACT' });
      emit({ type: 'RETIREMENT_COMPLETE', generation, key, rows });
    } else {
      throw new Error(`Unknown FIRE request ${String(type)}.`);
    }
  } catch (error) {
    emit({ type: 'ERROR', generation, key, requestType: type, error: messageOf(error, 'FIRE calculation failed.') });
  }
}

function runScenario(payload: Loose, emit: Post): void {
  const { generation, scenarioId, inputHash } = payload;
  try {
    const result = projectFire(payload.input as FireProjectionInput, { detail: 'COMPACT' });
    const row = result.fireMonthIndex === null ? null : result.rows[result.fireMonthIndex] ?? null;
    emit({
      generation, scenarioId, inputHash,
      result: {
        inputHash,
        modelVersion: PROJECTION_MODEL_VERSION,
        fireDate: result.fireDate,
        fireMonthIndex: result.fireMonthIndex,
        fireCapital: row ? row.value : null,
        fireContributions: row ? row.contributions : null,
        fireInflationFactor: row ? row.inflationFactor : null,
        withdrawalSnapshot: row ? {
          date: row.date,
          grossWithdrawal: row.safeWithdrawalGross,
          taxOrCost: row.safeWithdrawalTaxOrCost,
          netWithdrawal: row.safeWithdrawalNet,
          allocations: row.safeWithdrawalAllocations,
          quality: row.safeWithdrawalTaxDataQuality,
          inflationFactor: row.inflationFactor,
        } : null,
      },
    });
  } catch (error) {
    emit({ generation, scenarioId, inputHash, error: messageOf(error, 'Scenario calculation failed.') });
  }
}

function runTimeline(payload: Loose, emit: Post): void {
  try {
    emit({ key: payload.key, result: projectFire(payload.input as FireProjectionInput, { detail: 'COMPACT' }) });
  } catch {
    emit({ key: payload.key, error: true });
  }
}

const HANDLERS: Record<string, (payload: Loose, emit: Post) => void> = {
  projection: runProjection,
  detail: runDetail,
  scenario: runScenario,
  timeline: runTimeline,
};

/** The worker's message handler: "INPUT" stores, "DROP" forgets, "RUN" runs a task on a stored input. */
export function createFireWorkerCore(post: Post): (data: unknown) => void {
  const inputs = new Map<string, unknown>();
  return (data) => {
    if (!data || typeof data !== 'object') return;
    const message = data as Loose;
    if (message.type === 'INPUT' && typeof message.key === 'string') {
      inputs.set(message.key, message.payload);
      return;
    }
    if (message.type === 'DROP' && typeof message.key === 'string') {
      inputs.delete(message.key);
      return;
    }
    if (message.type !== 'RUN') return;
    const id = message.id;
    const stored = typeof message.inputKey === 'string' ? inputs.get(message.inputKey) : undefined;
    const handler = HANDLERS[String(message.kind)];
    if (stored === undefined || !handler) {
      post({ id, failed: true, error: 'Missing FIRE input revision' });
      return;
    }
    let payload: Loose;
    try {
      payload = resolveSharedInputs(stored as Loose, (key) => inputs.get(key));
    } catch (error) {
      post({ id, failed: true, error: messageOf(error, 'Missing FIRE shared input') });
      return;
    }
    const metadata = (message.metadata ?? {}) as Loose;
    for (const name of ['key', 'generation', 'scenarioId'] as const) if (metadata[name] !== undefined) payload[name] = metadata[name];
    handler(payload, (result) => post({ id, message: result }));
    post({ id, done: true });
  };
}
