// Commands and events between the page and native code, through the page's
// own client (web/src/desktop/native.ts).
import { startDriven, waitForApp, type Driven } from './support/webdriver';
import { startStandIn, type StandIn } from './support/standIn';

let app: Driven;
// The compatibility gate reads the release manifest of this file's stand-in.
let standIn: StandIn | undefined;

beforeAll(async () => {
  standIn = await startStandIn();
  app = await startDriven();
  await waitForApp(app.session);
  await app.session.loadNativeClient();
});

afterAll(async () => {
  await app?.close();
  await standIn?.stop();
});

const tricky = {
  text: 'ü "quoted" </script><script>window.pwned = 1</script> \u2028\u2029 \'); window.pwned = 2; (\'',
  numbers: [0, -1.5, 1e21, 12345678901234],
  nested: { none: null, yes: true, list: [] as unknown[] },
  emoji: '💸',
};

describe('commands', () => {
  test('the network-status plugin answers kind unknown', async () => {
    expect(await app.session.page(`return await native.invoke('plugin:network-status|get_status');`)).toEqual({
      ok: { kind: 'unknown' },
    });
  });

  test('a JSON command round-trips its value', async () => {
    expect(await app.session.page(`return await native.invoke('test_echo', { value: args[0] });`, tricky)).toEqual({
      ok: tricky,
    });
    expect(await app.session.page(`return await native.invoke('test_echo', { value: null });`)).toEqual({ ok: null });
  });

  test('concurrent calls each get their own answer', async () => {
    const result = await app.session.page<boolean>(`
      const values = Array.from({ length: 64 }, (_, i) => ({ i, pad: 'x'.repeat(i * 97) }));
      const answers = await Promise.all(values.map((value) => native.invoke('test_echo', { value })));
      return answers.every((a, i) => a.i === i && a.pad === values[i].pad);`);
    expect(result).toEqual({ ok: true });
  });

  test('a raw-body command round-trips bytes and answers an array buffer', async () => {
    const result = await app.session.page<Record<string, unknown>>(`
      const every = new Uint8Array(256).map((_, i) => i);
      const big = new Uint8Array(8 * 1024 * 1024);
      let seed = 7;
      for (let i = 0; i < big.length; i++) { seed = (seed * 1103515245 + 12345) >>> 0; big[i] = seed >>> 24; }
      const same = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);
      const small = await native.invokeRaw('test_echo_raw', every);
      const large = await native.invokeRaw('test_echo_raw', big.buffer);
      const empty = await native.invokeRaw('test_echo_raw', new Uint8Array(0));
      const view = await native.invokeRaw('test_echo_raw', big.subarray(10, 20));
      return {
        type: Object.prototype.toString.call(small),
        small: same(new Uint8Array(small), every),
        large: same(new Uint8Array(large), big),
        empty: empty.byteLength,
        view: same(new Uint8Array(view), big.subarray(10, 20)),
      };`);
    expect(result).toEqual({ ok: { type: '[object ArrayBuffer]', small: true, large: true, empty: 0, view: true } });
  });

  test('Blob-backed bodies reach the command as their bytes instead of taking the program down', async () => {
    const result = await app.session.page<unknown[]>(`
      const path = window.__TALLOWMERE_INTERNALS__.ipcPath + 'test_echo_raw';
      const headers = { 'Content-Type': 'application/octet-stream' };
      const read = async (response) => [response.status, Array.from(new Uint8Array(await response.arrayBuffer()))];
      const viaInit = await read(await fetch(path, { method: 'POST', headers, body: new Blob([new Uint8Array([1, 2])]) }));
      const viaRequest = await read(
        await fetch(new Request(path, { method: 'POST', headers, body: new Blob([new Uint8Array([3])]) })),
      );
      const viaXhr = await new Promise((resolve) => {
        const xhr = new XMLHttpRequest();
        xhr.open('POST', path);
        xhr.setRequestHeader('Content-Type', 'application/octet-stream');
        xhr.responseType = 'arraybuffer';
        xhr.onload = () => resolve([xhr.status, Array.from(new Uint8Array(xhr.response))]);
        xhr.onerror = () => resolve('failed');
        xhr.send(new File([new Uint8Array([4, 5])], 'x.bin'));
      });
      return [viaInit, viaRequest, viaXhr, await native.invoke('test_echo', { value: 'alive' })];`);
    expect(result).toEqual({ ok: [[200, [1, 2]], [200, [3]], [200, [4, 5]], 'alive'] });
  });

  test("a handler's error text is the rejection reason, unchanged", async () => {
    for (const text of ['PRIVATE_VAULT_WRITE_CONFLICT', 'Private Vault is locked. Sign in again to unlock it.']) {
      expect(
        await app.session.page(
          `return await native.invokeRaw('test_echo_raw', new Uint8Array([1, 2]), { headers: { 'x-test-fail': args[0] } });`,
          text,
        ),
      ).toEqual({ error: text });
    }
    const missing = await app.session.page(`return await native.invoke('test_echo', {});`);
    expect(missing).toEqual({ error: expect.stringMatching(/test_echo.*missing required key.*value/) });
  });

  test('unknown names, also in another letter case, are "Command X not found"', async () => {
    for (const name of ['nope', 'Test_echo', 'plugin:network-status|register_listener']) {
      expect(await app.session.page(`return await native.invoke(args[0]);`, name)).toEqual({
        error: `Command ${name} not found`,
      });
    }
  });
});

describe('events', () => {
  test('an emitted payload reaches the listeners as the same value, never as script', async () => {
    const result = await app.session.page<Record<string, unknown>>(
      `
      const seen = [];
      const other = [];
      let notify = () => {};
      native.listen('tallowmere-test', (payload) => { seen.push(payload); notify(); });
      const next = () => new Promise((resolve) => { notify = resolve; });
      const stop = native.listen('tallowmere-other', (payload) => other.push(payload));
      let delivered = next();
      await native.invoke('test_emit', { event: 'tallowmere-test', payload: args[0] });
      await delivered;
      stop();
      delivered = next();
      await native.invoke('test_emit', { event: 'tallowmere-other', payload: 1 });
      await native.invoke('test_emit', { event: 'tallowmere-test', payload: 'second' });
      await delivered;
      return { seen, other, pwned: window.pwned === undefined ? null : window.pwned };`,
      tricky,
    );
    expect(result).toEqual({ ok: { seen: [tricky, 'second'], other: [], pwned: null } });
  });
});
