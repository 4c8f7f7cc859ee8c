// An honest sign-in while one client sends 200 wrong passwords side by side
// (to one known address and to unknown ones): its time against the same
// sign-in on an idle stand-in, as a ratio.
// Run: cd server && node --import tsx bench/signIn.bench.ts

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startStandIn } from '../src/app.ts';
import { median, send, timed } from './http.ts';

const PASSWORD = 'correct horse battery staple';
const dataDir = mkdtempSync(join(tmpdir(), 'stand-in-bench-'));
const standIn = await startStandIn({ dataDir, host: '127.0.0.1', port: 0, log: () => {}, webDistDir: null });
try {
  const base = standIn.url;
  for (const email of ['honest@example.com', 'target@example.com']) {
    const made = await send(base, 'POST', '/auth/register', {
      body: { displayName: 'Bench', email, password: PASSWORD, privacyPolicyAccepted: true, termsAccepted: true, language: 'en', client: 'WEB' },
    });
    if (made.status !== 200) throw new Error(`register: ${made.status} ${made.body}`);
  }
  const honest = async () => {
    const reply = await send(base, 'POST', '/auth/login', { body: { email: 'honest@example.com', password: PASSWORD }, from: '127.0.0.2' });
    if (reply.status !== 200) throw new Error(`honest sign-in: ${reply.status} ${reply.body}`);
  };
  const idle: number[] = [];
  for (let i = 0; i < 5; i += 1) idle.push(await timed(honest));

  const flood = Array.from({ length: 200 }, (_, i) =>
    send(base, 'POST', '/auth/login', {
      body: { email: i % 2 ? 'target@example.com' : `nobody${i}@example.com`, password: `wrong password ${i}` },
      from: '127.0.0.1',
    }),
  );
  await new Promise((resolve) => setTimeout(resolve, 20)); // the flood reaches the server first
  const during = await timed(honest);
  const answers = await Promise.all(flood);
  const statuses = new Map<number, number>();
  for (const a of answers) statuses.set(a.status, (statuses.get(a.status) ?? 0) + 1);

  const idleMs = median(idle);
  console.log(`honest sign-in, idle:                 ${idleMs.toFixed(1)} ms`);
  console.log(`honest sign-in during 200 wrong ones: ${during.toFixed(1)} ms = ${(during / idleMs).toFixed(1)}x idle`);
  console.log(`answers to the wrong ones: ${[...statuses].map(([s, n]) => `${n}x ${s}`).join(', ')}`);
} finally {
  await standIn.close();
  rmSync(dataDir, { recursive: true, force: true });
}
