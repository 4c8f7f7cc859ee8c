// The stand-in server on 127.0.0.1:3000, where the test build's allow-list
// and update manifest point. Only one can listen there: a test waits for the
// port to be free (another suite or developer may hold it for a while).
import { createHash, createPrivateKey, randomUUID, sign } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { programPath, repoRoot, start, waitFor, type Child } from './env';

export const STAND_IN = 'http://127.0.0.1:3000';

function portFree(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const probe = createServer();
    probe.once('error', () => resolve(false));
    probe.listen(port, '127.0.0.1', () => probe.close(() => resolve(true)));
  });
}

export interface StandIn {
  siteDir: string;
  child: Child;
  /** Confirms an address through the newest confirmation link the stand-in mailed to it (an administrator's role needs it). */
  confirmAddress(email: string): Promise<void>;
  stop(): Promise<void>;
}

/**
 * The stand-in on port 3000; `extraArgs` are more of its options (for example
 * `--admin-email`). Another run may take the port between our look and our
 * start: the stand-in is ours only once it serves the marker this run wrote
 * into its site folder, and when another took the port we wait for it again.
 */
export async function startStandIn(extraArgs: string[] = []): Promise<StandIn> {
  for (;;) {
    const started = await startOnFreePort(extraArgs);
    if (started) return started;
  }
}

/** One attempt of `startStandIn`; null when another server took the port first. */
async function startOnFreePort(extraArgs: string[]): Promise<StandIn | null> {
  await waitFor('port 3000 to be free', async () => ((await portFree(3000)) ? true : undefined), 150_000, 500);
  const root = mkdtempSync(join(tmpdir(), 'tallowmere-stand-in-'));
  const siteDir = join(root, 'site');
  mkdirSync(join(siteDir, 'downloads', 'macos'), { recursive: true });
  const marker = randomUUID();
  writeFileSync(join(siteDir, 'downloads', 'stand-in-run.txt'), marker);
  const server = join(repoRoot, 'server');
  const child = start(
    process.execPath,
    ['--import', pathToFileURL(join(server, 'node_modules/tsx/dist/loader.mjs')).href, join(server, 'src/main.ts'), '--port', '3000', '--host', '127.0.0.1', '--data-dir', join(root, 'data'),
      '--web-dist', join(repoRoot, 'web/dist'), '--site-dir', siteDir, ...extraArgs],
    { ...process.env },
  );
  let ours: boolean;
  try {
    ours = await waitFor('the stand-in to answer', async () => {
      if (child.process.exitCode !== null || child.process.signalCode !== null) return false;
      const reply = await fetch(`${STAND_IN}/downloads/stand-in-run.txt`, { signal: AbortSignal.timeout(2_000) });
      return reply.ok && (await reply.text()) === marker ? true : undefined;
    }, 60_000, 200);
  } catch (error) {
    await child.stop();
    rmSync(root, { recursive: true, force: true });
    throw new Error(`${String(error)}\n${child.stdout()}${child.stderr()}`);
  }
  if (!ours) {
    await child.stop();
    rmSync(root, { recursive: true, force: true });
    if (!/EADDRINUSE/.test(child.stderr())) throw new Error(`the stand-in ended at start:\n${child.stdout()}${child.stderr()}`);
    return null;
  }
  return {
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
      const reply = await fetch(`${STAND_IN}/api/v1/auth/email/verify`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ token: new URL(link).searchParams.get('token') }),
      });
      if (!reply.ok) throw new Error(`confirmation failed: ${reply.status} ${await reply.text()}`);
    },
    async stop() {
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
      platforms: { [target]: { url: `${STAND_IN}/downloads/linux/tallowmere-native`, signature } },
    }),
  );
}
