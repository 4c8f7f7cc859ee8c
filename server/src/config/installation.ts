// Per-installation secrets, created once in the data directory and never
// built into the code: the key that signs access tokens and the key that
// encrypts stored two-factor secrets.

import { randomBytes } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export interface InstallationSecrets {
  /** HMAC-SHA256 key for access tokens. */
  readonly accessTokenKey: Buffer;
  /** AES-256-GCM key for secrets stored in the database. */
  readonly dataKey: Buffer;
}

const FILE = 'installation-secrets.json';

export function ensureDataDir(dataDir: string): void {
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  chmodSync(dataDir, 0o700);
}

function decodeKey(value: unknown, name: string): Buffer {
  if (typeof value !== 'string') throw new Error(`${FILE}: ${name} is missing.`);
  const key = Buffer.from(value, 'base64');
  if (key.length !== 32) throw new Error(`${FILE}: ${name} must be 32 bytes.`);
  return key;
}

export function loadInstallationSecrets(dataDir: string): InstallationSecrets {
  const path = join(dataDir, FILE);
  if (!existsSync(path)) {
    const fresh = {
      accessTokenKey: randomBytes(32).toString('base64'),
      dataKey: randomBytes(32).toString('base64'),
    };
    writeFileSync(path, `${JSON.stringify(fresh, null, 2)}\n`, { mode: 0o600, flag: 'wx' });
  }
  chmodSync(path, 0o600);
  const parsed = JSON.parse(readFileSync(path, 'utf8')) as Record<string, unknown>;
  return {
    accessTokenKey: decodeKey(parsed.accessTokenKey, 'accessTokenKey'),
    dataKey: decodeKey(parsed.dataKey, 'dataKey'),
  };
}
