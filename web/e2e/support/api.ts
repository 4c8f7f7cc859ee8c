// Direct calls to the stand-in from the test (setting up accounts), and TOTP codes.

import { createHmac } from 'node:crypto';

export const PASSWORD = 'correct horse battery staple';

export async function call(base: string, method: string, path: string, body?: unknown, token?: string) {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const reply = await fetch(`${base}/api/v1${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await reply.text();
  const parsed = text ? JSON.parse(text) : null;
  if (!reply.ok) throw new Error(`${method} ${path}: ${reply.status} ${text}`);
  return parsed?.data;
}

/**
 * Registers an account; a test run again after a failure finds the account its first attempt
 * registered and signs in to it (`existing` says so).
 */
export async function registerAccount(base: string, email: string, displayName = 'Test User') {
  type Answer = { accessToken: string; user: { id: string }; existing?: boolean };
  try {
    return (await call(base, 'POST', '/auth/register', {
      displayName,
      email,
      password: PASSWORD,
      privacyPolicyAccepted: true,
      termsAccepted: true,
      language: 'en',
      client: 'WEB',
    })) as Answer;
  } catch (error) {
    if (!String(error).includes('EMAIL_ALREADY_REGISTERED')) throw error;
    const answer = (await call(base, 'POST', '/auth/login', { email, password: PASSWORD, client: 'WEB' })) as Answer;
    return { ...answer, existing: true };
  }
}

/** Confirms an address through the newest confirmation link the stand-in mailed to it. */
export async function confirmAddress(base: string, outbox: Array<{ links: string[] }>): Promise<void> {
  const link = outbox.flatMap((m) => m.links).filter((l) => l.includes('/verify-email?')).at(-1);
  if (!link) throw new Error('no confirmation mail');
  await call(base, 'POST', '/auth/email/verify', { token: new URL(link).searchParams.get('token') });
}

function base32Decode(text: string): Buffer {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  const out: number[] = [];
  let bits = 0;
  let value = 0;
  for (const ch of text.replace(/=+$/, '')) {
    value = (value << 5) | alphabet.indexOf(ch);
    bits += 5;
    if (bits >= 8) {
      out.push((value >>> (bits - 8)) & 255);
      bits -= 8;
    }
  }
  return Buffer.from(out);
}

/** The code of an authenticator app for a base32 secret (SHA-1, 6 digits, 30 s). */
export function totp(secret: string, offsetSteps = 0, now = Date.now()): string {
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(now / 30_000) + offsetSteps));
  const mac = createHmac('sha1', base32Decode(secret)).update(counter).digest();
  const offset = mac[mac.length - 1] & 15;
  return ((mac.readUInt32BE(offset) & 0x7fffffff) % 1_000_000).toString().padStart(6, '0');
}
