// A small W3C WebDriver client for WebKitWebDriver, over plain fetch. The
// driver starts the program (a test build) with --automation, which lets the
// driver take over the main window.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { endProcessesOf, freePort, freshHome, programPath, repoRoot, SETTLE_MS, start, waitFor, type Child, type Home } from './env';

export class WebDriverError extends Error {
  constructor(
    readonly error: string,
    message: string,
  ) {
    super(`${error}: ${message}`);
  }
}

/** What a page script answered: its value, or the rejection reason as given. */
export type PageResult<T> = { ok: T } | { error: unknown };

export class Session {
  constructor(
    private readonly base: string,
    readonly id: string,
  ) {}

  async command<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
    const response = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { 'Content-Type': 'application/json; charset=utf-8' },
      body: body === undefined ? (method === 'POST' ? '{}' : undefined) : JSON.stringify(body),
      signal: AbortSignal.timeout(SETTLE_MS),
    });
    const json = (await response.json()) as { value: T & { error?: string; message?: string } };
    if (!response.ok) throw new WebDriverError(json.value.error ?? String(response.status), json.value.message ?? '');
    return json.value;
  }

  url = () => this.command<string>('GET', '/url');
  title = () => this.command<string>('GET', '/title');
  navigate = (url: string) => this.command<null>('POST', '/url', { url });
  windowRect = () => this.command<{ x: number; y: number; width: number; height: number }>('GET', '/window/rect');
  windowHandle = () => this.command<string>('GET', '/window');
  switchToWindow = (handle: string) => this.command<null>('POST', '/window', { handle });
  newWindow = async () => (await this.command<{ handle: string }>('POST', '/window/new', { type: 'window' })).handle;
  setTimeouts = (timeouts: { script?: number; pageLoad?: number; implicit?: number }) =>
    this.command<null>('POST', '/timeouts', timeouts);

  /** Runs a synchronous script body in the page; `args` holds the arguments. */
  execute<T>(body: string, ...args: unknown[]): Promise<T> {
    return this.command<T>('POST', '/execute/sync', { script: `const args = arguments; ${body}`, args });
  }

  /**
   * Runs an async function body in the page (with `args` and, once loaded,
   * `native`: the page-side command client). Resolves with {ok: value} or
   * {error: the rejection reason exactly as the page received it}.
   */
  page<T>(body: string, ...args: unknown[]): Promise<PageResult<T>> {
    const script = `
      const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      const native = window.__testNative;
      (async () => { ${body} })().then(
        (value) => done({ ok: value === undefined ? null : value }),
        (reason) => done({ error: reason instanceof Error ? 'Error: ' + reason.message : reason }),
      );`;
    return this.command<PageResult<T>>('POST', '/execute/async', { script, args });
  }

  /** Loads the page-side command client (web/src/desktop/native.ts) into the page as `native`. */
  async loadNativeClient(): Promise<void> {
    const result = await this.page<string[]>(
      `const url = URL.createObjectURL(new Blob([args[0]], { type: 'text/javascript' }));
       window.__testNative = await import(url);
       URL.revokeObjectURL(url);
       return Object.keys(window.__testNative);`,
      nativeClientSource(),
    );
    if (!('ok' in result)) throw new Error(`cannot load the native client: ${String(result.error)}`);
  }
}

let compiled: string | undefined;

/** web/src/desktop/native.ts as a JavaScript module, compiled with the web build's TypeScript. */
export function nativeClientSource(): string {
  if (compiled === undefined) {
    const require = createRequire(join(repoRoot, 'web/package.json'));
    const ts = require('typescript') as typeof import('typescript');
    const source = readFileSync(join(repoRoot, 'web/src/desktop/native.ts'), 'utf8');
    compiled = ts.transpileModule(source, {
      compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
    }).outputText;
  }
  return compiled;
}

export interface Driven {
  home: Home;
  driver: Child;
  session: Session;
  /** Stops the program and the driver; the home goes too unless `keepHome` (for a restart in the same home). */
  close(options?: { keepHome?: boolean }): Promise<void>;
}

/**
 * Starts WebKitWebDriver and, through it, the program (or another copy of
 * it) in a fresh home, or in the given one, with more program arguments when
 * given (a launch link); the session's first window is the program's main window.
 */
export async function startDriven(binary: string = programPath, home: Home = freshHome(), args: string[] = []): Promise<Driven> {
  const port = await freePort();
  const driver = start('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], home.env);
  const base = `http://127.0.0.1:${port}`;
  try {
    await waitFor(
      'WebKitWebDriver to listen',
      async () => ((await fetch(`${base}/status`, { signal: AbortSignal.timeout(10_000) })).ok ? true : undefined),
    );
    const response = await fetch(`${base}/session`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } },
        },
      }),
      signal: AbortSignal.timeout(SETTLE_MS),
    });
    const json = (await response.json()) as { value: { sessionId?: string; error?: string; message?: string } };
    if (!response.ok || !json.value.sessionId) {
      throw new Error(`session not created: ${json.value.error ?? ''} ${json.value.message ?? ''}`);
    }
    const session = new Session(base, json.value.sessionId);
    await session.setTimeouts({ script: SETTLE_MS, pageLoad: SETTLE_MS });
    return {
      home,
      driver,
      session,
      async close(options = {}) {
        await fetch(`${base}/session/${session.id}`, { method: 'DELETE', signal: AbortSignal.timeout(SETTLE_MS) }).catch(
          () => undefined,
        );
        await driver.stop();
        // The program and its helpers end with the session: a restart in the
        // same home must not meet them, and the home goes only once they have.
        await endProcessesOf(home.dir);
        if (!options.keepHome) await home.remove();
      },
    };
  } catch (error) {
    await driver.stop();
    await home.remove();
    throw new Error(`${String(error)}\n--- driver output ---\n${driver.stdout()}${driver.stderr()}`);
  }
}

/**
 * Waits until the application has rendered into its root element in the
 * current window. By default also past the desktop compatibility gate, which
 * needs the release manifest of this file's stand-in: a gate that blocks (its
 * card stays on screen) fails with the card's text.
 */
export async function waitForApp(session: Session, options: { pastGate?: boolean } = {}): Promise<void> {
  const pastGate = options.pastGate ?? true;
  await waitFor('the application to render', async () => {
    const state = await session.execute<{ rendered: boolean; gate: string | null; blocked: string | null }>(`
      const root = document.getElementById('root');
      const rendered = document.readyState === 'complete' && root !== null && root.childElementCount > 0;
      const gate = root && root.querySelector('.native-update-screen');
      const card = gate && gate.querySelector('.native-update-card');
      return { rendered, gate: gate ? 'shown' : null, blocked: card ? card.textContent : null };`);
    if (!state.rendered) return undefined;
    if (!pastGate) return true;
    if (state.blocked !== null) throw new Error(`the compatibility gate blocks the application: ${state.blocked}`);
    return state.gate === null ? true : undefined;
  });
}
