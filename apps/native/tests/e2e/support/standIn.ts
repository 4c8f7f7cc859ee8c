// The stand-in server of one test file, on a free port of its own. Homes made
// while it runs hand its origin to the test build of the program
// (TALLOWMERE_TEST_SERVER_ORIGIN), which then finds its API, its site, its
// update manifest and its HTTP-request scope there: test runs side by side,
// or beside an open development server, never share a port.
import { createHash, createPrivateKey, randomUUID, sign } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { freePort, programPath, repoRoot, start, useServerOrigin, waitFor, type Child } from './env';

let running: string | undefined;

/** The origin of this test file's stand-in ("http://127.0.0.1:<port>"). */
export function standInOrigin(): string {
  if (running === undefined) throw new Error('no stand-in runs in this test file');
  return running;
}

export interface StandIn {
  origin: string;
  siteDir: string;
  child: Child;
  /** Confirms an address through the newest confirmation link the stand-in mailed to it (an administrator's role needs it). */
  confirmAddress(email: string): Promise<void>;
  stop(): Promise<void>;
}

/**
 * The stand-in on a free port; `extraArgs` are more of its options (for
 * example `--admin-email`). Another process may take the port between our
 * look and our start: the stand-in is ours only once it serves the marker this
 * run wrote into its site folder, and when another took the port we start
 * again on another.
 */
export async function startStandIn(extraArgs: string[] = []): Promise<StandIn> {
  for (let attempt = 1; ; attempt += 1) {
    const started = await startOnFreePort(extraArgs, attempt === 10);
    if (started) {
      running = started.origin;
      useServerOrigin(started.origin);
      return started;
    }
  }
}

/** One attempt of `startStandIn`; null when another process took the port first (unless `last`). */
async function startOnFreePort(extraArgs: string[], last: boolean): Promise<StandIn | null> {
  const port = await freePort();
  const origin = `http://127.0.0.1:${port}`;
  const root = mkdtempSync(join(tmpdir(), 'tallowmere-stand-in-'));
  const siteDir = join(root, 'site');
  mkdirSync(join(siteDir, 'downloads', 'macos'), { recursive: true });
  const marker = randomUUID();
  writeFileSync(join(siteDir, 'downloads', 'stand-in-run.txt'), marker);
  const server = join(repoRoot, 'server');
  const child = start(
    process.execPath,
    ['--import', pathToFileURL(join(server, 'node_modules/tsx/dist/loader.mjs')).href, join(server, 'src/main.ts'),
      '--port', String(port), '--host', '127.0.0.1', '--public-origin', origin, '--data-dir', join(root, 'data'),
      '--web-dist', join(repoRoot, 'web/dist'), '--site-dir', siteDir, ...extraArgs],
    { ...process.env },
  );
  let ours: boolean;
  try {
    ours = await waitFor('the stand-in to answer', async () => {
      if (child.process.exitCode !== null || child.process.signalCode !== null) return false;
      const reply = await fetch(`${origin}/downloads/stand-in-run.txt`, { signal: AbortSignal.timeout(10_000) });
      return reply.ok && (await reply.text()) === marker ? true : undefined;
    }, undefined, 200);
  } catch (error) {
    await child.stop();
    rmSync(root, { recursive: true, force: true });
    throw new Error(`${String(error)}\n${child.stdout()}${child.stderr()}`);
  }
  if (!ours) {
    await child.stop();
    rmSync(root, { recursive: true, force: true });
    if (last || !/EADDRINUSE/.test(child.stderr())) throw new Error(`the stand-in ended at start:\n${child.stdout()}${child.stderr()}`);
    return null;
  }
  return {
    origin,
    siteDir,
    child,
    async confirmAddress(email: string) {
      const outbox = join(root, 'data', 'outbox');
      const links = existsSync(outbox)
        ? readdirSync(outbox)
            .filter((name) => name.endsWith('.json'))
            .sort()
            .map((name) => JSON.parse(readFileSync(join(outbox, name), 'utf8')) as { to: string; links: string[] })
            .filter((message) => message.to === email)
            .flatMap((message) => message.links)
            .filter((link) => link.includes('/verify-email?'))
        : [];
      const link = links.at(-1);
      if (!link) throw new Error(`no confirmation mail for ${email}`);
      const reply = await fetch(`${origin}/api/v1/auth/email/verify`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ token: new URL(link).searchParams.get('token') }),
      });
      if (!reply.ok) throw new Error(`confirmation failed: ${reply.status} ${await reply.text()}`);
    },
    async stop() {
      if (running === origin) {
        running = undefined;
        useServerOrigin(undefined);
      }
      await child.stop();
      rmSync(root, { recursive: true, force: true });
    },
  };
}

/** The build folder of the program under test (it holds the updater's test key). */
export const buildDir = dirname(dirname(programPath));

/** A signature of `data` in the release signing format, made with the build's test key. */
export function signUpdate(data: Buffer, options: { tamper?: boolean } = {}): string {
  const keyDir = join(buildDir, 'updater-test-key');
  const key = createPrivateKey(readFileSync(join(keyDir, 'updater-test-secret.pem')));
  const keyId = Buffer.from(readFileSync(join(keyDir, 'updater-test-keyid.txt'), 'utf8').trim(), 'hex');
  const digest = createHash('blake2b512').update(options.tamper ? Buffer.concat([data, Buffer.from('x')]) : data).digest();
  const signature = sign(null, digest, key);
  const trusted = 'timestamp:1767225600\tfile:tallowmere-native';
  const global = sign(null, Buffer.concat([signature, Buffer.from(trusted)]), key);
  const text =
    'untrusted comment: signature from the release key\n' +
    `${Buffer.concat([Buffer.from('ED'), keyId, signature]).toString('base64')}\n` +
    `trusted comment: ${trusted}\n${global.toString('base64')}\n`;
  return Buffer.from(text).toString('base64');
}

/** Publishes the update manifest and the package on the stand-in's site. */
export function publishUpdate(siteDir: string, version: string, target: string, pkg: Buffer, signature: string): void {
  mkdirSync(join(siteDir, 'downloads', 'linux'), { recursive: true });
  writeFileSync(join(siteDir, 'downloads', 'linux', 'tallowmere-native'), pkg);
  writeFileSync(
    join(siteDir, 'downloads', 'macos', 'latest.json'),
    JSON.stringify({
      version,
      notes: 'Test update',
      pub_date: '2026-12-01T10:00:00Z',
      platforms: { [target]: { url: `${standInOrigin()}/downloads/linux/tallowmere-native`, signature } },
    }),
  );
}
