// Starts the stand-in server as its own process on a free port with a fresh
// data folder, serving the built web interface, and stops it again.

import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { SETTLE_MS } from './limits';

const repo = fileURLToPath(new URL('../../..', import.meta.url));
const serverDir = join(repo, 'server');
const webDist = join(repo, 'web', 'dist');

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const address = probe.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      probe.close(() => resolve(port));
    });
  });
}

export interface OutboxMessage {
  id: number;
  to: string;
  subject: string;
  text: string;
  links: string[];
}

export interface RunningStandIn {
  url: string;
  dataDir: string;
  outbox(to?: string): OutboxMessage[];
  /** What the stand-in printed on its console so far. */
  console(): string;
  stop(): Promise<void>;
}

export async function startStandIn(extraArgs: string[] = []): Promise<RunningStandIn> {
  if (!existsSync(join(webDist, 'index.html'))) throw new Error('Build the web interface first (web/dist is missing).');
  // Another process may take the free port before the stand-in binds it: then it starts again on another.
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await startOnFreePort(extraArgs);
    } catch (error) {
      if (attempt === 5 || !(error instanceof PortTaken)) throw error;
    }
  }
}

class PortTaken extends Error {}

async function startOnFreePort(extraArgs: string[]): Promise<RunningStandIn> {
  const dataDir = mkdtempSync(join(tmpdir(), 'browser-e2e-'));
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const child: ChildProcess = spawn(
    process.execPath,
    [
      '--import',
      'tsx',
      'src/main.ts',
      '--port',
      String(port),
      '--data-dir',
      join(dataDir, 'data'),
      '--web-dist',
      webDist,
      '--test-identity-provider',
      ...extraArgs,
    ],
    { cwd: serverDir, stdio: ['ignore', 'pipe', 'pipe'] },
  );
  let output = '';
  child.stdout?.on('data', (chunk) => (output += String(chunk)));
  child.stderr?.on('data', (chunk) => (output += String(chunk)));
  const deadline = Date.now() + SETTLE_MS;
  for (;;) {
    if (child.exitCode !== null) {
      rmSync(dataDir, { recursive: true, force: true });
      if (/EADDRINUSE/.test(output)) throw new PortTaken(output);
      throw new Error(`The stand-in stopped at start:\n${output}`);
    }
    try {
      const reply = await fetch(`${url}/api/v1/environment-features`);
      if (reply.ok) break;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) {
      child.kill('SIGTERM');
      rmSync(dataDir, { recursive: true, force: true });
      throw new Error(`The stand-in did not start:\n${output}`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  return {
    url,
    dataDir,
    outbox(to) {
      const dir = join(dataDir, 'data', 'outbox');
      if (!existsSync(dir)) return [];
      return readdirSync(dir)
        .filter((name) => name.endsWith('.json'))
        .sort()
        .map((name) => JSON.parse(readFileSync(join(dir, name), 'utf8')) as OutboxMessage)
        .filter((message) => to === undefined || message.to === to);
    },
    console() {
      return output;
    },
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await Promise.race([exited, new Promise((r) => setTimeout(r, 5_000))]);
        if (child.exitCode === null) child.kill('SIGKILL');
      }
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}
