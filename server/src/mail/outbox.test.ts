import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { openDatabase } from '../db/database.ts';
import { Client, confirmEmail, register, startHarness, type Harness } from '../testing/harness.ts';
import { OUTBOX_LIMIT, createOutbox } from './outbox.ts';

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(() => h.stop());

const files = () => readdirSync(join(h.dataDir, 'outbox')).sort();
const tokenOf = (link: string) => new URL(link).searchParams.get('token')!;

test('a mail goes, row and file, once its link is used, replaced or expired', async () => {
  const c = new Client(h.standIn.url);
  await register(c, 'olive@example.com');
  const [welcome] = h.standIn.outbox.list('olive@example.com');
  const welcomeFile = `${String(welcome!.id).padStart(6, '0')}.json`;
  assert.ok(files().includes(welcomeFile));

  // Replaced: a new confirmation link makes the first one useless.
  assert.equal((await c.post('/auth/email/resend', { language: 'en' })).status, 200);
  const [resent, ...rest] = h.standIn.outbox.list('olive@example.com');
  assert.equal(rest.length, 0);
  assert.notEqual(resent!.id, welcome!.id);
  assert.ok(!files().includes(welcomeFile));

  // Used.
  assert.equal((await c.post('/auth/email/verify', { token: tokenOf(resent!.links[0]!) })).status, 200);
  assert.deepEqual(h.standIn.outbox.list('olive@example.com'), []);

  // Expired: a reset link lives an hour; an invitation is gone once accepted.
  await c.post('/auth/password-reset/request', { email: 'olive@example.com' });
  assert.equal(h.standIn.outbox.list('olive@example.com').length, 1);
  h.clock.advance(60 * 60 * 1000);
  assert.deepEqual(h.standIn.outbox.list('olive@example.com'), []);
  c.token = (await c.post('/auth/refresh')).body.data.accessToken;

  const owner = new Client(h.standIn.url);
  await register(owner, 'oscar@example.com');
  await confirmEmail(h, 'oscar@example.com');
  const id = (await owner.post('/workspaces', { name: 'Home', baseCurrency: 'EUR', timezone: 'UTC' })).body.data.id;
  const invitation = await owner.post(`/workspaces/${id}/invitations`, { email: 'olive@example.com', role: 'VIEWER' });
  assert.equal(h.standIn.outbox.list('olive@example.com').length, 1);
  assert.equal((await c.post(`/workspaces/invitations/${invitation.body.data.invitationPath.split('/').pop()}/accept`)).status, 200);
  assert.deepEqual(h.standIn.outbox.list('olive@example.com'), []);

  assert.equal(files().length, h.standIn.outbox.list().length, 'rows and files agree');
});

test('only the newest mails are kept, in a private folder', () => {
  const dir = mkdtempSync(join(tmpdir(), 'outbox-'));
  try {
    const db = openDatabase(dir);
    const outbox = createOutbox(db, dir, () => Date.parse('2026-12-01T10:00:00Z'), () => {});
    for (let i = 0; i < OUTBOX_LIMIT + 5; i += 1) outbox.send({ to: `n${i}@example.com`, subject: 'Hello', text: 'Hi', links: [] });
    const kept = outbox.list();
    assert.equal(kept.length, OUTBOX_LIMIT);
    assert.equal(kept[0]!.to, 'n5@example.com');
    const names = readdirSync(join(dir, 'outbox'));
    assert.equal(names.length, OUTBOX_LIMIT);
    assert.equal(statSync(join(dir, 'outbox')).mode & 0o777, 0o700);
    for (const name of names) assert.equal(statSync(join(dir, 'outbox', name)).mode & 0o777, 0o600, name);
    assert.equal(statSync(join(dir, 'stand-in.sqlite3')).mode & 0o777, 0o600);
    db.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('attachments are kept with their mail, in the table and as files, and go when the mail goes', () => {
  const dir = mkdtempSync(join(tmpdir(), 'outbox-'));
  try {
    const db = openDatabase(dir);
    let now = Date.parse('2026-12-01T10:00:00Z');
    const outbox = createOutbox(db, dir, () => now, () => {});
    const pdf = Buffer.from('%PDF-1.4\n%%EOF');
    const sent = outbox.send({
      to: 'ada@example.com',
      subject: 'Report',
      text: 'Attached.',
      links: [],
      attachments: [{ fileName: 'Brannoway-2026-11.pdf', mediaType: 'application/pdf', content: pdf }],
      token: { hash: 'h1', expiresAt: now + 1000 },
    });
    const [listed] = outbox.list('ada@example.com');
    assert.deepEqual(listed!.attachments.map((a) => [a.fileName, a.mediaType, Buffer.compare(a.content, pdf)]), [['Brannoway-2026-11.pdf', 'application/pdf', 0]]);
    const folder = join(dir, 'outbox', `${String(sent.id).padStart(6, '0')}.files`);
    assert.deepEqual(readdirSync(folder), ['Brannoway-2026-11.pdf']);
    assert.equal(statSync(join(folder, 'Brannoway-2026-11.pdf')).mode & 0o777, 0o600);

    // Pruned (here: its token expired): the mail's attachment rows and files go with it.
    now += 1000;
    assert.deepEqual(outbox.list(), []);
    assert.equal((db.prepare('SELECT COUNT(*) AS n FROM mail_outbox_attachment').get() as { n: number }).n, 0);
    assert.deepEqual(readdirSync(join(dir, 'outbox')), []);
    db.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("a mail's attachments replace what an earlier database left under its number", () => {
  const dir = mkdtempSync(join(tmpdir(), 'outbox-'));
  try {
    // Files of a mail 1 from a database that is gone.
    mkdirSync(join(dir, 'outbox', '000001.files'), { recursive: true });
    writeFileSync(join(dir, 'outbox', '000001.files', 'Brannoway-2026-10.pdf'), 'old');
    const db = openDatabase(dir);
    const outbox = createOutbox(db, dir, () => Date.parse('2026-12-01T10:00:00Z'), () => {});
    const pdf = Buffer.from('%PDF-1.4\n%%EOF');
    const sent = outbox.send({ to: 'ada@example.com', subject: 'Report', text: 'Attached.', links: [], attachments: [{ fileName: 'Brannoway-2026-11.pdf', mediaType: 'application/pdf', content: pdf }] });
    assert.equal(sent.id, 1);
    assert.deepEqual(readdirSync(join(dir, 'outbox', '000001.files')), ['Brannoway-2026-11.pdf']);
    assert.equal(outbox.list('ada@example.com').length, 1);
    db.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
