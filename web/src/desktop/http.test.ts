import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

const calls: { command: string; args: Record<string, unknown> }[] = [];
let answers: Record<string, (args: Record<string, unknown>) => unknown> = {};

vi.mock('./native', () => ({
  invoke: async (command: string, args: Record<string, unknown> = {}) => {
    calls.push({ command, args });
    const answer = answers[command];
    if (!answer) throw `Command ${command} not found`;
    return answer(args);
  },
}));

const { desktopHttpFetch } = await import('./http');

beforeEach(() => {
  calls.length = 0;
  answers = {
    'plugin:http|fetch': () => 7,
    'plugin:http|fetch_send': () => ({
      status: 201,
      statusText: 'Created',
      url: 'http://127.0.0.1:3000/api/v1/x',
      headers: [['content-type', 'application/json']],
      rid: 8,
    }),
    'plugin:http|fetch_read_body': () => new TextEncoder().encode('{"ok":true}').buffer,
    'plugin:http|fetch_cancel': () => null,
    'plugin:http|fetch_cancel_body': () => null,
  };
});
afterEach(() => vi.restoreAllMocks());

describe('desktop fetch', () => {
  test('sends method, headers and body bytes and answers a Response', async () => {
    const response = await desktopHttpFetch('http://127.0.0.1:3000/api/v1/x', {
      method: 'post',
      headers: { Authorization: 'Bearer t', 'Content-Type': 'application/json' },
      body: '{"a":1}',
    });
    expect(calls.map((c) => c.command)).toEqual([
      'plugin:http|fetch',
      'plugin:http|fetch_send',
      'plugin:http|fetch_read_body',
    ]);
    const config = calls[0].args.clientConfig as Record<string, unknown>;
    expect(config.method).toBe('POST');
    expect(config.url).toBe('http://127.0.0.1:3000/api/v1/x');
    expect(config.headers).toEqual([
      ['authorization', 'Bearer t'],
      ['content-type', 'application/json'],
    ]);
    expect(config.data).toEqual(Array.from(new TextEncoder().encode('{"a":1}')));
    expect(calls[1].args).toEqual({ rid: 7 });
    expect(calls[2].args).toEqual({ rid: 8 });
    expect(response.status).toBe(201);
    expect(response.statusText).toBe('Created');
    expect(response.url).toBe('http://127.0.0.1:3000/api/v1/x');
    expect(await response.json()).toEqual({ ok: true });
  });

  test('a refused URL rejects with the plugin text; an abort cancels the request', async () => {
    answers['plugin:http|fetch'] = () => {
      throw 'URL not allowed on the configured scope: https://evil.test/';
    };
    await expect(desktopHttpFetch('https://evil.test/')).rejects.toBe(
      'URL not allowed on the configured scope: https://evil.test/',
    );

    answers['plugin:http|fetch'] = () => 7;
    const controller = new AbortController();
    let release: (() => void) | undefined;
    answers['plugin:http|fetch_send'] = () =>
      new Promise((_, reject) => {
        release = () => reject('Request cancelled');
      });
    const pending = desktopHttpFetch('http://127.0.0.1:3000/api/v1/x', { signal: controller.signal });
    await vi.waitFor(() => expect(release).toBeDefined());
    controller.abort();
    release!();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    expect(calls.some((c) => c.command === 'plugin:http|fetch_cancel' && c.args.rid === 7)).toBe(true);
  });

  test('a bodiless status answers a null body', async () => {
    answers['plugin:http|fetch_send'] = () => ({ status: 204, statusText: '', url: 'u', headers: [], rid: 9 });
    answers['plugin:http|fetch_read_body'] = () => new ArrayBuffer(0);
    const response = await desktopHttpFetch('http://127.0.0.1:3000/api/v1/x', { method: 'DELETE' });
    expect(response.status).toBe(204);
    expect(response.body).toBeNull();
  });
});
