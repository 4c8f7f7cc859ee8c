// What every desktop end-to-end test needs: the program, a private home with
// its own XDG folders, free ports, bounded polling and child processes that
// are always stopped.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '../../../../..');

/** The program under test (the suite passes the build's copy). */
export const programPath =
  process.env.TALLOWMERE_NATIVE_BIN ?? join(repoRoot, 'build/native/app/tallowmere-native');

/**
 * The waits of these tests: each one waits for lasting state (a window
 * mapped, a row stored, a page settled), with a limit meant for a loaded
 * two-core machine; none of them measures how long anything took.
 */
export const SETTLE_MS = 180_000;

// The variable a test build of the program reads its local server's origin from.
const SERVER_ORIGIN_VARIABLE = 'TALLOWMERE_TEST_SERVER_ORIGIN';
let serverOrigin: string | undefined;

/** Names the origin of this test file's stand-in for the homes made from now on (undefined: none). */
export function useServerOrigin(origin: string | undefined): void {
  serverOrigin = origin;
}

export interface Home {
  dir: string;
  dataDir: string;
  env: NodeJS.ProcessEnv;
  /** Ends whatever still runs in this home (see `endProcessesOf`), then removes it. */
  remove(): Promise<void>;
}

/**
 * A fresh home folder with its own XDG data, config and cache folders. A
 * program started in it finds the stand-in this test file started, if any.
 */
export function freshHome(): Home {
  const dir = mkdtempSync(join(tmpdir(), 'tallowmere-e2e-'));
  const xdg = {
    XDG_DATA_HOME: join(dir, 'data'),
    XDG_CONFIG_HOME: join(dir, 'config'),
    XDG_CACHE_HOME: join(dir, 'cache'),
  };
  for (const d of Object.values(xdg)) mkdirSync(d, { recursive: true });
  const env: NodeJS.ProcessEnv = { ...process.env, HOME: dir, ...xdg, NO_AT_BRIDGE: '1' };
  delete env[SERVER_ORIGIN_VARIABLE];
  if (serverOrigin !== undefined) env[SERVER_ORIGIN_VARIABLE] = serverOrigin;
  return {
    dir,
    dataDir: join(xdg.XDG_DATA_HOME, 'com.brannoway.app'),
    env,
    async remove() {
      await endProcessesOf(dir);
      try {
        rmSync(dir, { recursive: true, force: true });
      } catch (error) {
        console.warn(`could not remove ${dir}: ${String(error)}`);
      }
    },
  };
}

/**
 * The live processes (zombies aside) started with `dir` as their home: the
 * driver, the program and its helpers (web content, network, GPU), which the
 * program starts with its own environment and which may outlive it.
 */
export function processesOf(dir: string): number[] {
  const entry = Buffer.from(`\0HOME=${dir}\0`);
  const found: number[] = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const state = stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3);
      if (state === 'Z' || state === 'X') continue;
      if (Buffer.concat([Buffer.from([0]), readFileSync(`/proc/${name}/environ`)]).includes(entry)) found.push(Number(name));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

/**
 * Waits until nothing runs in the home any more: what is still there after
 * a grace gets SIGTERM, and SIGKILL after another. Only then may the home go,
 * or a program start there again.
 */
export async function endProcessesOf(dir: string): Promise<void> {
  const graceMs = 30_000;
  const started = Date.now();
  let signal: NodeJS.Signals | undefined;
  for (;;) {
    const pids = processesOf(dir);
    if (pids.length === 0) return;
    const waited = Date.now() - started;
    const next: NodeJS.Signals | undefined = waited > 2 * graceMs ? 'SIGKILL' : waited > graceMs ? 'SIGTERM' : undefined;
    if (next !== undefined && next !== signal) {
      signal = next;
      for (const pid of pids) {
        try {
          process.kill(pid, next);
        } catch {
          // already gone
        }
      }
    }
    if (waited > 3 * graceMs) throw new Error(`processes ${pids.join(', ')} still run in ${dir}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

export async function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() => resolvePort(typeof address === 'object' && address ? address.port : 0));
    });
  });
}

/** Polls `probe` until it answers something other than undefined. */
export async function waitFor<T>(
  what: string,
  probe: () => Promise<T | undefined> | T | undefined,
  timeoutMs = SETTLE_MS,
  intervalMs = 50,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let last: unknown;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}${last ? `: ${String(last)}` : ''}`);
    }
    await new Promise((r) => setTimeout(r, intervalMs));
  }
}

export interface Child {
  process: ChildProcess;
  stdout(): string;
  stderr(): string;
  /** Resolves with the exit code (or the signal's name). */
  exited: Promise<number | string>;
  /** Sends SIGTERM, then SIGKILL after a grace period; resolves on exit. */
  stop(): Promise<number | string>;
}

export function start(command: string, args: string[], env: NodeJS.ProcessEnv): Child {
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout?.on('data', (d) => (out += d));
  child.stderr?.on('data', (d) => (err += d));
  const exited = new Promise<number | string>((resolveExit) => {
    child.on('exit', (code, signal) => resolveExit(code ?? signal ?? -1));
    child.on('error', (e) => {
      err += String(e);
      resolveExit(-1);
    });
  });
  return {
    process: child,
    stdout: () => out,
    stderr: () => err,
    exited,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5_000);
        const result = await exited;
        clearTimeout(timer);
        return result;
      }
      return exited;
    },
  };
}

/** Resolves with the exit status, or rejects when it takes longer than `ms`. */
export async function exitWithin(child: Child, ms = SETTLE_MS): Promise<number | string> {
  let timer: NodeJS.Timeout | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`process still running after ${ms} ms`)), ms);
  });
  try {
    return await Promise.race([child.exited, timeout]);
  } finally {
    clearTimeout(timer);
  }
}
