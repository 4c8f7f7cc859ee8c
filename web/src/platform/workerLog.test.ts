import { describe, expect, it } from 'vitest';
import { createWorkerLog, workerLogInputKey, type WorkerLogEntry, type WorkerLogStorage } from './workerLog';

const KEY = 'tallowmere.private-vault-worker-log.';

function memoryStorage(initial: Record<string, string> = {}): WorkerLogStorage & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return { data, read: (key) => data.get(key) ?? null, write: (key, text) => void data.set(key, text) };
}

function setup(storage = memoryStorage(), selected: string | null = 'ws-1') {
  let now = Date.UTC(2026, 2, 1, 10);
  let elapsed = 0;
  const log = createWorkerLog({ storage, now: () => now, clock: () => elapsed, selectedWorkspace: () => selected });
  return {
    log,
    storage,
    advance(ms: number) {
      now += ms;
      elapsed += ms;
    },
  };
}

/** A stand-in worker with handler properties only, like the runners' own test doubles. */
class FakeWorker {
  posted: unknown[] = [];
  terminated = false;
  failPost = false;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onmessageerror: ((event: unknown) => void) | null = null;
  postMessage(message: unknown) {
    if (this.failPost) throw new Error('DataCloneError');
    this.posted.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  reply(data: unknown) {
    this.onmessage?.({ data });
  }
}

const stored = (entry: Partial<WorkerLogEntry>): WorkerLogEntry => ({
  id: 'e1',
  workerId: 'w1',
  workspaceId: 'ws-1',
  kind: 'FIRE_PROJECTION',
  startedAt: '2026-03-01T09:00:00.000Z',
  finishedAt: '2026-03-01T09:00:01.000Z',
  durationMs: 1000,
  status: 'COMPLETE',
  inputKey: '0123abcd',
  jobCount: 1,
  ...entry,
});

describe('workerLogInputKey', () => {
  it.each([
    ['a text with a non-ASCII code unit ("zł" hashes its UTF-16 units, not UTF-8 bytes)', 'zł', '1de44fed'],
    ['absent input hashes as null', undefined, '77074ba4'],
    ['null', null, '77074ba4'],
    ['an object as its JSON text', { a: 1 }, '8b9e4511'],
    ['a character outside the basic plane as two surrogate units', '😀', 'accb0e0e'],
  ])('%s', (_label, input, expected) => {
    expect(workerLogInputKey(input)).toBe(expected);
  });
});

describe('reading and writing', () => {
  it('drops invalid and foreign entries, ends jobs of an earlier page load as cancelled, keeps 1,000', () => {
    const many = Array.from({ length: 1100 }, (_, n) => stored({ id: `n${n}` }));
    const storage = memoryStorage({
      [`${KEY}ws-1`]: JSON.stringify([
        stored({ id: 'run', status: 'RUNNING', finishedAt: null, durationMs: null }),
        stored({ id: 'bad-status', status: 'DONE' as never }),
        stored({ id: 'other-ws', workspaceId: 'ws-2' }),
        { ...stored({ id: 'no-key' }), inputKey: 5 },
        ...many,
      ]),
      [`${KEY}ws-3`]: '{not json',
    });
    const { log } = setup(storage);
    const entries = log.readWorkerLog('ws-1');
    expect(entries).toHaveLength(1000);
    expect(entries[0]).toEqual(stored({ id: 'run', status: 'CANCELLED', finishedAt: null, durationMs: null }));
    expect(entries[1].id).toBe('n0');
    expect(log.readWorkerLog('ws-3')).toEqual([]);
    entries[1].status = 'ERROR';
    expect(log.readWorkerLog('ws-1')[1].status).toBe('COMPLETE');
  });

  it('writes keep 1,000 entries, survive a failing storage and notify listeners', () => {
    const storage = memoryStorage();
    storage.write = () => {
      throw new Error('QuotaExceededError');
    };
    const { log } = setup(storage);
    const heard: string[] = [];
    const stop = log.subscribeWorkerLog((ws) => heard.push(ws));
    log.subscribeWorkerLog(() => {
      throw new Error('listener');
    });
    log.writeWorkerLog('ws-1', Array.from({ length: 1005 }, (_, n) => stored({ id: `n${n}` })));
    expect(log.readWorkerLog('ws-1')).toHaveLength(1000);
    stop();
    log.clearWorkerLog('ws-1');
    expect(heard).toEqual(['ws-1']);
    expect(log.readWorkerLog('ws-1')).toEqual([]);
  });
});

describe('logPhase', () => {
  it('logs a job as running, then complete with its rounded duration; a reload shows an unfinished job cancelled', async () => {
    const { log, storage, advance } = setup();
    let release!: (value: number) => void;
    const phase = log.logPhase('ws-1', 'VAULT_HISTORY_PRICES', { from: '2026-01-01' }, () => new Promise<number>((r) => (release = r)));
    const [running] = log.readWorkerLog('ws-1');
    expect(running).toMatchObject({
      kind: 'VAULT_HISTORY_PRICES',
      status: 'RUNNING',
      startedAt: '2026-03-01T10:00:00.000Z',
      finishedAt: null,
      durationMs: null,
      inputKey: workerLogInputKey({ from: '2026-01-01' }),
      jobCount: 1,
    });

    const reloaded = createWorkerLog({ storage, now: () => 0 });
    expect(reloaded.readWorkerLog('ws-1')[0]).toMatchObject({ id: running.id, status: 'CANCELLED', finishedAt: null, durationMs: null });

    advance(1234.6);
    release(7);
    expect(await phase).toBe(7);
    expect(log.readWorkerLog('ws-1')[0]).toMatchObject({ status: 'COMPLETE', durationMs: 1235, finishedAt: '2026-03-01T10:00:01.234Z' });
  });

  it('a failing job is logged as an error and its failure passed on', async () => {
    const { log } = setup();
    await expect(log.logPhase('ws-1', 'VAULT_HISTORY_FX', null, async () => Promise.reject(new Error('boom')))).rejects.toThrow('boom');
    expect(log.readWorkerLog('ws-1')[0]).toMatchObject({ status: 'ERROR', durationMs: 0 });
  });

  it('announces a history write that newly completes, once', async () => {
    const { log } = setup();
    const completed: string[] = [];
    const stop = log.onHistoryWriteCompleted('ws-1', (e) => completed.push(e.id));
    await log.logPhase('ws-1', 'VAULT_HISTORY_READ', null, async () => 1);
    await log.logPhase('ws-1', 'VAULT_HISTORY_WRITE', null, async () => 1);
    await log.logPhase('ws-2', 'VAULT_HISTORY_WRITE', null, async () => 1);
    log.writeWorkerLog('ws-1', log.readWorkerLog('ws-1'));
    expect(completed).toEqual([log.readWorkerLog('ws-1')[0].id]);
    stop();
    await log.logPhase('ws-1', 'VAULT_HISTORY_WRITE', null, async () => 1);
    expect(completed).toHaveLength(1);
  });
});

describe('instrumentWorker', () => {
  it('logs each posted job; a new post cancels the running one; replies end it by their kind', () => {
    const { log, advance } = setup();
    const worker = log.instrumentWorker(new FakeWorker(), true, 'FIRE_VARIANTS');
    const seen: unknown[] = [];
    worker.onmessage = (event) => seen.push(event.data);

    worker.postMessage({ jobs: [{ a: 1 }, { a: 2 }], payload: 'x' });
    worker.postMessage({ inputHash: 'h-1', payload: 'y' });
    advance(40);
    worker.reply({ type: 'FIRE_PROGRESS' });
    expect(log.readWorkerLog('ws-1')[0].status).toBe('RUNNING');
    worker.reply({ type: 'FIRE_RESULT' });
    worker.postMessage({ key: 'k-1' });
    worker.reply({ error: 'bad input' });
    worker.postMessage({ payload: 3 });
    worker.onerror?.(new Event('error'));
    worker.postMessage({ payload: 4 });
    worker.terminate();

    expect(seen).toHaveLength(3);
    expect(worker.terminated).toBe(true);
    const entries = log.readWorkerLog('ws-1').reverse();
    expect(entries.map((e) => [e.status, e.jobCount, e.inputKey])).toEqual([
      ['CANCELLED', 2, workerLogInputKey([{ a: 1 }, { a: 2 }])],
      ['COMPLETE', 1, workerLogInputKey('h-1')],
      ['ERROR', 1, workerLogInputKey('k-1')],
      ['ERROR', 1, workerLogInputKey({ payload: 3 })],
      ['CANCELLED', 1, workerLogInputKey({ payload: 4 })],
    ]);
    expect(entries[1].durationMs).toBe(40);
    expect(new Set(entries.map((e) => e.workerId)).size).toBe(1);
    expect(worker.workerLogId).toBe(entries[0].workerId);
  });

  it('a failed post and a forced failure mark the job as an error', () => {
    const { log } = setup();
    const raw = new FakeWorker();
    const worker = log.instrumentWorker(raw, true, 'PORTFOLIO_ANALYSIS', 'ws-9');
    raw.failPost = true;
    expect(() => worker.postMessage({ key: 'a' })).toThrow('DataCloneError');
    raw.failPost = false;
    worker.postMessage({ key: 'b' });
    worker.failWorkerLogJob();
    worker.reply({ type: 'DONE' });
    expect(log.readWorkerLog('ws-9').map((e) => e.status)).toEqual(['ERROR', 'ERROR']);
    expect(log.readWorkerLog('ws-1')).toEqual([]);
  });

  it('logs nothing when disabled or without a workspace', () => {
    const off = setup();
    const worker = off.log.instrumentWorker(new FakeWorker(), false, 'FIRE_HISTORY');
    worker.postMessage({ key: 'a' });
    expect(worker.posted).toHaveLength(1);
    expect(off.log.readWorkerLog('ws-1')).toEqual([]);
    const none = setup(memoryStorage(), null);
    none.log.instrumentWorker(new FakeWorker(), true, 'FIRE_HISTORY').postMessage({ key: 'a' });
    expect(none.log.readWorkerLog('ws-1')).toEqual([]);
  });

  it('observes a DOM-style worker through its event listeners', () => {
    const { log } = setup();
    const target = new EventTarget() as EventTarget & { postMessage(m: unknown): void; terminate(): void };
    target.postMessage = () => {};
    target.terminate = () => {};
    const worker = log.instrumentWorker(target, true, 'DASHBOARD_FIRE');
    worker.postMessage({ key: 'x' });
    target.dispatchEvent(new MessageEvent('message', { data: { type: 'RESULT' } }));
    expect(log.readWorkerLog('ws-1')[0].status).toBe('COMPLETE');
  });
});

describe('entries from the vault worker', () => {
  it.each([
    ['accepted', {}, true],
    ['input key in upper case', { inputKey: '0123ABCD' }, false],
    ['input key too short', { inputKey: '0123abc' }, false],
    ['kind of a page worker', { kind: 'FIRE_PROJECTION' }, false],
    ['unknown status', { status: 'DONE' }, false],
    ['workspace id not a text', { workspaceId: 7 }, false],
    ['worker id missing', { workerId: undefined }, false],
  ])('%s', (_label, change, accepted) => {
    const { log } = setup();
    const entry = { ...stored({ id: 'vw:1', workerId: 'vw', kind: 'VAULT_HISTORY_REBUILD' }), ...change, extra: 'dropped' };
    expect(log.recordWorkerLogEntry(entry)).toBe(accepted);
    const entries = log.readWorkerLog('ws-1');
    expect(entries).toHaveLength(accepted ? 1 : 0);
    if (accepted) expect(entries[0]).not.toHaveProperty('extra');
  });

  it('a later report of the same id replaces the earlier one at the front', () => {
    const { log } = setup();
    const running = stored({ id: 'vw:1', workerId: 'vw', kind: 'VAULT_HISTORY_WRITE', status: 'RUNNING', finishedAt: null, durationMs: null });
    log.recordWorkerLogEntry(running);
    log.recordWorkerLogEntry(stored({ id: 'vw:2', workerId: 'vw', kind: 'VAULT_HISTORY_READ' }));
    log.recordWorkerLogEntry({ ...running, status: 'COMPLETE', durationMs: 5 });
    expect(log.readWorkerLog('ws-1').map((e) => [e.id, e.status])).toEqual([
      ['vw:1', 'COMPLETE'],
      ['vw:2', 'COMPLETE'],
    ]);
  });

  it('stopping workers ends only their running entries, in every workspace held', () => {
    const { log, advance } = setup();
    log.recordWorkerLogEntry(stored({ id: 'a', workerId: 'vw', kind: 'VAULT_HISTORY_READ', status: 'RUNNING', finishedAt: null, durationMs: null }));
    log.recordWorkerLogEntry(stored({ id: 'b', workerId: 'vw', workspaceId: 'ws-2', kind: 'VAULT_HISTORY_FX', status: 'RUNNING', finishedAt: null, durationMs: null }));
    log.recordWorkerLogEntry(stored({ id: 'c', workerId: 'other', kind: 'VAULT_HISTORY_FX', status: 'RUNNING', finishedAt: null, durationMs: null }));
    advance(500);
    log.markWorkersStopped(['vw'], 'CANCELLED');
    expect(log.readWorkerLog('ws-1').map((e) => [e.id, e.status, e.finishedAt])).toEqual([
      ['c', 'RUNNING', null],
      ['a', 'CANCELLED', '2026-03-01T10:00:00.500Z'],
    ]);
    expect(log.readWorkerLog('ws-2')[0]).toMatchObject({ status: 'CANCELLED', durationMs: null });
  });
});
