import { describe, expect, it } from 'vitest';
import {
  createRequestLog,
  describeRequestBody,
  memoryRequestLogStorage,
  REQUEST_LOG_PREVIEW_LIMIT,
  requestLogStatuses,
  requestLogUrl,
  type RequestLogInput,
} from './requestLog';

function entry(workspaceId: string, n: number, extra: Partial<RequestLogInput> = {}): RequestLogInput {
  return {
    workspaceId,
    requestedAt: new Date(Date.UTC(2026, 0, 1) + n * 1000).toISOString(),
    method: 'GET',
    url: `/api/v1/market-reference/quote?n=${n}`,
    bodyKind: 'NONE',
    bodyFields: [],
    bodyBytes: null,
    bodyPreview: null,
    bodyTruncated: false,
    status: 200,
    durationMs: 12.5,
    outcome: 'SUCCESS',
    ...extra,
  };
}

function testLog() {
  const storage = memoryRequestLogStorage();
  let changes = 0;
  const log = createRequestLog(storage, { changed: () => (changes += 1) });
  return { storage, log, changes: () => changes };
}

async function appendAll(log: ReturnType<typeof testLog>['log'], entries: RequestLogInput[]) {
  const pending = entries.map((e) => log.appendRequestLogEntry(e));
  await log.flushRequestLog();
  await Promise.all(pending);
}

describe('request log storage', () => {
  it('keeps only indexing fields in the clear and seals the rest to the workspace', async () => {
    const { storage, log } = testLog();
    await appendAll(log, [entry('ws-1', 1, { url: '/api/v1/fx?pair=EURPLN' })]);
    const [record] = [...storage.records.values()];
    expect(Object.keys(record).sort()).toEqual(['ciphertext', 'id', 'iv', 'requestedAt', 'workspaceId']);
    expect(record.iv.byteLength).toBe(12);
    expect(new TextDecoder().decode(record.ciphertext)).not.toContain('EURPLN');
    const { entries } = await log.listRequestLog('ws-1');
    expect(entries).toEqual([{ ...entry('ws-1', 1, { url: '/api/v1/fx?pair=EURPLN' }), id: record.id }]);
  });

  it('prunes a workspace above 1,100 records to its newest 1,000, and leaves 1,100 alone', async () => {
    const { storage, log } = testLog();
    await appendAll(log, Array.from({ length: 1100 }, (_, n) => entry('ws-1', n)));
    await appendAll(log, [entry('ws-2', 0)]);
    expect([...storage.records.values()].filter((r) => r.workspaceId === 'ws-1')).toHaveLength(1100);

    await appendAll(log, [entry('ws-1', 1100)]);
    const kept = [...storage.records.values()].filter((r) => r.workspaceId === 'ws-1');
    expect(kept).toHaveLength(1000);
    const times = kept.map((r) => r.requestedAt).sort();
    expect(times[0]).toBe(entry('ws-1', 101).requestedAt);
    expect(times[999]).toBe(entry('ws-1', 1100).requestedAt);
    expect([...storage.records.values()].filter((r) => r.workspaceId === 'ws-2')).toHaveLength(1);
  });

  it('stores 50 queued entries at once, in batches of 50, raising the changed event per batch', async () => {
    const { storage, log, changes } = testLog();
    const pending = Array.from({ length: 120 }, (_, n) => log.appendRequestLogEntry(entry('ws-1', n)));
    await Promise.all(pending.slice(0, 100));
    expect(storage.records.size).toBe(100);
    await log.flushRequestLog();
    await Promise.all(pending);
    expect(storage.records.size).toBe(120);
    expect(changes()).toBe(3);
  });

  it('a failed batch rejects its entries and the next batch still goes through', async () => {
    const storage = memoryRequestLogStorage();
    const write = storage.write.bind(storage);
    let fail = true;
    storage.write = async (run) => {
      if (fail) throw new Error('Private Vault log transaction failed.');
      return write(run);
    };
    const log = createRequestLog(storage, { changed: () => {} });
    const first = log.appendRequestLogEntry(entry('ws-1', 1));
    await log.flushRequestLog();
    await expect(first).rejects.toThrow('Private Vault log transaction failed.');
    fail = false;
    await appendAll(log, [entry('ws-1', 2)]);
    expect((await log.listRequestLog('ws-1')).entries.map((e) => e.requestedAt)).toEqual([entry('ws-1', 2).requestedAt]);
  });
});

describe('listing and clearing', () => {
  it('lists newest first with limits clamped to 1..250 and pages through a cursor', async () => {
    const { log } = testLog();
    await appendAll(log, Array.from({ length: 600 }, (_, n) => entry('ws-1', n)));
    expect((await log.listRequestLog('ws-1', { limit: 0 })).entries).toHaveLength(1);
    expect((await log.listRequestLog('ws-1', { limit: -5 })).entries).toHaveLength(1);
    expect((await log.listRequestLog('ws-1', { limit: 500 })).entries).toHaveLength(250);
    expect((await log.listRequestLog('ws-1')).entries).toHaveLength(100);

    const seen: string[] = [];
    let cursor = null;
    do {
      const page: Awaited<ReturnType<typeof log.listRequestLog>> = await log.listRequestLog('ws-1', { limit: 250, cursor });
      seen.push(...page.entries.map((e) => e.requestedAt));
      cursor = page.nextCursor;
    } while (cursor);
    expect(seen).toHaveLength(600);
    expect(seen).toEqual([...seen].sort().reverse());
    expect(new Set(seen).size).toBe(600);
  });

  it('filters by outcome, network error and exact status across more than one storage page', async () => {
    const { log } = testLog();
    const list = Array.from({ length: 450 }, (_, n) =>
      n % 150 === 0
        ? entry('ws-1', n, { status: null, outcome: 'ERROR' })
        : n % 100 === 0
          ? entry('ws-1', n, { status: 404, outcome: 'ERROR' })
          : entry('ws-1', n),
    );
    await appendAll(log, list);
    const errors = await log.listRequestLog('ws-1', { statusFilter: 'ERROR' });
    expect(errors.entries.map((e) => e.status)).toEqual([404, null, 404, null, 404, null]);
    expect(errors.nextCursor).toBeNull();
    expect((await log.listRequestLog('ws-1', { statusFilter: 'NETWORK_ERROR' })).entries).toHaveLength(3);
    const notFound = await log.listRequestLog('ws-1', { statusFilter: 'HTTP_404', limit: 2 });
    expect(notFound.entries.map((e) => e.requestedAt)).toEqual([entry('ws-1', 400).requestedAt, entry('ws-1', 200).requestedAt]);
    expect(notFound.nextCursor).toEqual({ requestedAt: entry('ws-1', 200).requestedAt, id: notFound.entries[1].id });
    expect((await log.listRequestLog('ws-1', { statusFilter: 'SUCCESS' })).entries.every((e) => e.status === 200)).toBe(true);
    expect(requestLogStatuses(errors.entries.concat(entry('ws-1', 1, { status: 500 }) as never))).toEqual([404, 500]);
  });

  it('skips a record sealed for another workspace', async () => {
    const { storage, log } = testLog();
    await appendAll(log, [entry('ws-1', 1), entry('ws-2', 2)]);
    const foreign = [...storage.records.values()].find((r) => r.workspaceId === 'ws-2')!;
    storage.records.set(foreign.id, { ...foreign, workspaceId: 'ws-1' });
    const { entries } = await log.listRequestLog('ws-1');
    expect(entries.map((e) => e.requestedAt)).toEqual([entry('ws-1', 1).requestedAt]);
  });

  it('clearing flushes queued entries first, deletes only that workspace and raises the changed event', async () => {
    const { storage, log, changes } = testLog();
    await appendAll(log, [entry('ws-2', 1)]);
    const queued = log.appendRequestLogEntry(entry('ws-1', 2));
    const before = changes();
    await log.clearRequestLog('ws-1');
    await queued;
    expect((await log.listRequestLog('ws-1')).entries).toEqual([]);
    expect([...storage.records.values()].map((r) => r.workspaceId)).toEqual(['ws-2']);
    expect(changes()).toBe(before + 2);
  });
});

describe('body description and redaction', () => {
  it.each([
    ['no body', undefined, { bodyKind: 'NONE', bodyFields: [], bodyBytes: null, bodyPreview: null }],
    [
      'JSON with a password',
      '{"password":"hunter2","name":"Ann"}',
      { bodyKind: 'JSON', bodyFields: ['name', 'password'], bodyBytes: 35, bodyPreview: '{\n  "password": "[REDACTED]",\n  "name": "Ann"\n}' },
    ],
    ['other text', 'zł', { bodyKind: 'TEXT', bodyFields: [], bodyBytes: 3, bodyPreview: 'zł' }],
    ['JSON array', '[1]', { bodyKind: 'JSON', bodyFields: [], bodyBytes: 3, bodyPreview: '[\n  1\n]' }],
    [
      'URL-encoded parameters',
      new URLSearchParams('b=2&a=1&a=3&apiKey=k'),
      { bodyKind: 'FORM', bodyFields: ['a', 'apiKey', 'b'], bodyBytes: 20, bodyPreview: JSON.stringify({ b: '2', a: ['1', '3'], apiKey: '[REDACTED]' }, null, 2) },
    ],
    ['blob', new Blob(['abcd']), { bodyKind: 'BINARY', bodyFields: [], bodyBytes: 4, bodyPreview: null }],
    ['bytes', new Uint8Array(7), { bodyKind: 'BINARY', bodyFields: [], bodyBytes: 7, bodyPreview: null }],
    ['a stream', { getReader() {} }, { bodyKind: 'BINARY', bodyFields: [], bodyBytes: null, bodyPreview: null }],
  ])('%s', (_label, body, expected) => {
    expect(describeRequestBody(body)).toMatchObject({ ...expected, bodyTruncated: false });
  });

  it('form data shows files by name, type and size and hides secret fields', () => {
    const form = new FormData();
    form.append('file', new File(['abc'], 'export.csv', { type: 'text/csv' }));
    form.append('recoveryCodes', 'x');
    form.append('note', 'hi');
    expect(describeRequestBody(form)).toEqual({
      bodyKind: 'FORM',
      bodyFields: ['file', 'note', 'recoveryCodes'],
      bodyBytes: null,
      bodyPreview: JSON.stringify({ file: { fileName: 'export.csv', type: 'text/csv', bytes: 3 }, recoveryCodes: '[REDACTED]', note: 'hi' }, null, 2),
      bodyTruncated: false,
    });
  });

  it('redacts by name at any depth, including inside arrays', () => {
    const body = {
      token: 't',
      code: '123456',
      challengeToken: 'c',
      exchangeCode: 'WSE',
      tokenCount: 2,
      user: { NewPassword: 'p', Authorization: 'Bearer x', email: 'a@b.c' },
      items: [{ refresh_token: 'no match', refreshToken: 'r', ok: 1 }, 'plain'],
      mfa: { twoFactorCode: '1', TOTPCODE: '2', oneTimeCodeHint: '3' },
    };
    expect(JSON.parse(describeRequestBody(JSON.stringify(body)).bodyPreview!)).toEqual({
      token: '[REDACTED]',
      code: '[REDACTED]',
      challengeToken: '[REDACTED]',
      exchangeCode: 'WSE',
      tokenCount: 2,
      user: { NewPassword: '[REDACTED]', Authorization: '[REDACTED]', email: 'a@b.c' },
      items: [{ refresh_token: 'no match', refreshToken: '[REDACTED]', ok: 1 }, 'plain'],
      mfa: { twoFactorCode: '[REDACTED]', TOTPCODE: '[REDACTED]', oneTimeCodeHint: '[REDACTED]' },
    });
  });

  it('cuts a preview longer than 128 Ki characters', () => {
    const text = 'x'.repeat(REQUEST_LOG_PREVIEW_LIMIT + 1);
    const described = describeRequestBody(text);
    expect(described.bodyPreview).toHaveLength(REQUEST_LOG_PREVIEW_LIMIT);
    expect(described.bodyTruncated).toBe(true);
    expect(describeRequestBody('x'.repeat(REQUEST_LOG_PREVIEW_LIMIT)).bodyTruncated).toBe(false);
  });

  it.each([
    ['http://127.0.0.1:3000/api/v1/fx?pair=EURPLN&date=2026-01-02#frag', '/api/v1/fx?pair=EURPLN&date=2026-01-02'],
    ['/api/v1/auth/verify?token=abc&email=a%40b.c', '/api/v1/auth/verify?token=[REDACTED]&email=a%40b.c'],
    ['/api/v1/auth/callback?code=1&state=s&exchangeCode=WSE', '/api/v1/auth/callback?code=[REDACTED]&state=s&exchangeCode=WSE'],
    ['/api/v1/x?API_KEY=1&Access%54oken=2&challengeToken=3&flag', '/api/v1/x?API_KEY=1&Access%54oken=[REDACTED]&challengeToken=[REDACTED]&flag'],
    ['/api/v1/x?apikey=1&session_secret=2', '/api/v1/x?apikey=[REDACTED]&session_secret=[REDACTED]'],
    ['/api/v1/workspaces', '/api/v1/workspaces'],
  ])('url %s', (url, expected) => {
    expect(requestLogUrl(url)).toBe(expected);
  });
});
