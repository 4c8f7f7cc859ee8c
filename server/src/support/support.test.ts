import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startStandIn } from '../app.ts';
import { Client, confirmEmail, register, startHarness, testClock, type Harness } from '../testing/harness.ts';
import { EMBEDDED_CHANGELOG } from '../../../web/src/help/embeddedChangelog.ts';
import { MESSAGES_PER_HOUR, SCANNER_UNAVAILABLE_SWITCH, TICKETS_PER_HOUR } from './routes.ts';

const PNG = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex');

let h: Harness;
let customer: Client;
let other: Client;
let admin: Client;

before(async () => {
  h = await startHarness({ adminEmails: ['support@example.com'], accessTokenTtlSeconds: 3 * 3600 });
  customer = new Client(h.standIn.url);
  other = new Client(h.standIn.url);
  admin = new Client(h.standIn.url);
  await register(customer, 'anna@example.com', 'Anna Nowak');
  await register(other, 'piotr@example.com', 'Piotr');
  await register(admin, 'support@example.com', 'Support Desk');
  await confirmEmail(h, 'support@example.com');
});
after(() => h.stop());

async function createTicket(client: Client, fields: Record<string, string | Blob>) {
  const form = new FormData();
  for (const [name, value] of Object.entries({ category: 'BUG', subject: 'Import fails', message: 'The file is refused.', ...fields })) {
    if (typeof value === 'string') form.append(name, value);
    else form.append(name, value, name === 'attachment' ? 'screen.png' : 'sample.csv');
  }
  const reply = await fetch(`${h.standIn.url}/api/v1/support/tickets`, { method: 'POST', headers: { Authorization: `Bearer ${client.token}` }, body: form });
  return { status: reply.status, body: (await reply.json()) as any };
}

const call = (client: Client, method: string, path: string, body?: unknown) => client.call(method, path, { body });

describe('support tickets', () => {
  test('a ticket goes between customer and support with the right statuses and unread counts', async () => {
    const made = await createTicket(customer, { attachment: new Blob([PNG]), pagePath: '/accounts', appVersion: '0.1.246', clientPlatform: 'WEB' });
    assert.equal(made.status, 201);
    const ticket = made.body.data;
    assert.equal(ticket.status, 'AWAITING_ADMIN');
    assert.equal(ticket.attachments.length, 1);
    assert.equal(ticket.uploadWarning, undefined);
    assert.equal((await customer.get('/support/tickets/unread-count')).body.data.count, 0);
    assert.ok((await admin.get('/admin/support/tickets/unread-count')).body.data.count >= 1);

    // Another customer neither reads nor answers it; a customer cannot use the queue.
    assert.equal((await other.get(`/support/tickets/${ticket.id}`)).body.error.code, 'SUPPORT_TICKET_NOT_FOUND');
    assert.equal((await call(other, 'POST', `/support/tickets/${ticket.id}/messages`, { message: 'hi' })).status, 404);
    assert.equal((await other.get(`/support/tickets/${ticket.id}/attachments/${ticket.attachments[0].id}`)).status, 404);
    assert.equal((await customer.get('/admin/support/tickets')).status, 403);

    const opened = await admin.get(`/admin/support/tickets/${ticket.id}`);
    assert.equal(opened.body.data.customer.email, 'anna@example.com');
    const answered = await call(admin, 'POST', `/admin/support/tickets/${ticket.id}/messages`, { message: 'Please send the file.' });
    assert.equal(answered.body.data.status, 'AWAITING_CUSTOMER');
    assert.equal(answered.body.data.messages[1].senderKind, 'ADMIN');
    assert.equal((await customer.get('/support/tickets/unread-count')).body.data.count, 1);
    assert.equal((await customer.get('/support/tickets')).body.data[0].unread, true);
    await customer.get(`/support/tickets/${ticket.id}`);
    assert.equal((await customer.get('/support/tickets/unread-count')).body.data.count, 0);

    const closed = await call(customer, 'PATCH', `/support/tickets/${ticket.id}/close`);
    assert.equal(closed.body.data.status, 'CLOSED');
    const reopened = await call(customer, 'POST', `/support/tickets/${ticket.id}/messages`, { message: 'It happened again.' });
    assert.equal(reopened.body.data.status, 'AWAITING_ADMIN');
    assert.equal((await call(customer, 'POST', `/support/tickets/${ticket.id}/messages`, { message: '   ' })).body.error.code, 'SUPPORT_MESSAGE_EMPTY');

    const file = await fetch(`${h.standIn.url}/api/v1/support/tickets/${ticket.id}/attachments/${ticket.attachments[0].id}`, { headers: { Authorization: `Bearer ${customer.token}` } });
    assert.match(file.headers.get('content-disposition') ?? '', /^attachment; filename="screen.png"/);
    assert.deepEqual(Buffer.from(await file.arrayBuffer()), PNG);
  });

  test('publishing needs a roadmap status and a title; the roadmap shows only published tickets', async () => {
    const { body } = await createTicket(customer, { category: 'FEATURE_REQUEST', subject: 'Dark charts', message: 'Please.' });
    const id = body.data.id;
    const refused = await call(admin, 'PATCH', `/admin/support/tickets/${id}`, { status: 'REJECTED', publishedInRoadmap: true, roadmapTitle: 'Dark charts' });
    assert.equal(refused.body.error.code, 'SUPPORT_ROADMAP_INVALID');
    assert.equal((await call(admin, 'PATCH', `/admin/support/tickets/${id}`, { status: 'ACCEPTED', publishedInRoadmap: true, roadmapTitle: ' ' })).body.error.code, 'SUPPORT_ROADMAP_INVALID');
    const saved = await call(admin, 'PATCH', `/admin/support/tickets/${id}`, { status: 'IN_PROGRESS', publishedInRoadmap: true, roadmapTitle: 'Dark charts', releaseVersion: '0.1.250' });
    assert.equal(saved.body.data.publishedInRoadmap, true);
    const roadmap = (await customer.get('/support/tickets/roadmap')).body.data;
    assert.deepEqual(roadmap.find((item: any) => item.number === body.data.number), {
      number: body.data.number,
      category: 'FEATURE_REQUEST',
      status: 'IN_PROGRESS',
      releaseVersion: '0.1.250',
      roadmapTitle: 'Dark charts',
    });
    // Roadmap items carry nothing private.
    assert.ok(roadmap.every((item: any) => !('subject' in item) && !('customer' in item)));
  });

  test('files are judged by content; the workspace must be the customer’s; filters search the queue', async () => {
    assert.equal((await createTicket(customer, { attachment: new Blob(['not an image']) })).status, 400);
    assert.equal((await createTicket(customer, { sample: new Blob([PNG]) })).status, 400);
    assert.equal((await createTicket(customer, { attachment: new Blob([Buffer.alloc(5 * 1024 * 1024 + 1, 0xff)]) })).status, 400);
    const workspace = await other.post('/workspaces', { name: 'Piotr home', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' });
    assert.equal((await createTicket(customer, { workspaceId: workspace.body.data.id })).body.error.code, 'SUPPORT_WORKSPACE_INVALID');
    const withSample = await createTicket(other, { workspaceId: workspace.body.data.id, subject: 'mBank CSV', sample: new Blob(['Date;Amount\n2026-01-01;10\n']) });
    assert.equal(withSample.body.data.workspace.name, 'Piotr home');
    assert.equal(withSample.body.data.importSample.filename, 'sample.csv');
    const sample = await fetch(`${h.standIn.url}/api/v1/admin/support/tickets/${withSample.body.data.id}/import-sample`, { headers: { Authorization: `Bearer ${admin.token}` } });
    assert.equal(await sample.text(), 'Date;Amount\n2026-01-01;10\n');

    const found = (await admin.get('/admin/support/tickets?search=mbank')).body.data;
    assert.deepEqual(found.map((t: any) => t.subject), ['mBank CSV']);
    assert.deepEqual((await admin.get('/admin/support/tickets?search=piotr%40example&category=FEATURE_REQUEST')).body.data, []);
    assert.equal((await admin.get(`/admin/support/tickets?search=${withSample.body.data.number}`)).body.data[0].subject, 'mBank CSV');
  });

  test('with the scanner unavailable the ticket is created without its files and says so', async () => {
    writeFileSync(join(h.dataDir, SCANNER_UNAVAILABLE_SWITCH), '');
    const made = await createTicket(other, { attachment: new Blob([PNG]), subject: 'Scanner' });
    assert.equal(made.status, 201);
    assert.equal(made.body.data.uploadWarning, 'SCANNER_UNAVAILABLE');
    assert.deepEqual(made.body.data.attachments, []);
  });

  test('hourly limits on new tickets and messages', async () => {
    const busy = new Client(h.standIn.url);
    await register(busy, 'busy@example.com');
    let id = '';
    for (let i = 0; i < TICKETS_PER_HOUR; i += 1) id = (await createTicket(busy, {})).body.data.id;
    assert.equal((await createTicket(busy, {})).body.error.code, 'SUPPORT_TICKET_RATE_LIMITED');
    for (let i = 0; i < MESSAGES_PER_HOUR - TICKETS_PER_HOUR; i += 1) await call(busy, 'POST', `/support/tickets/${id}/messages`, { message: `m${i}` });
    assert.equal((await call(busy, 'POST', `/support/tickets/${id}/messages`, { message: 'one more' })).body.error.code, 'SUPPORT_MESSAGE_RATE_LIMITED');
    h.clock.advance(3600_001);
    assert.equal((await createTicket(busy, {})).status, 201);
    assert.equal((await call(busy, 'POST', `/support/tickets/${id}/messages`, { message: 'later' })).status, 200);
  });
});

describe('stored files', () => {
  test('a stored file is named for the type its content was judged, without format characters, and sent with a safe header', async () => {
    rmSync(join(h.dataDir, SCANNER_UNAVAILABLE_SWITCH), { force: true });
    h.clock.advance(3600_000); // a fresh hour of tickets
    const cases: Array<[sent: string, kept: string, header: string]> = [
      ['x.html', 'x.html.png', `attachment; filename="x.html.png"; filename*=UTF-8''x.html.png`],
      ['photo\u202Egnp.exe', 'photognp.exe.png', `attachment; filename="photognp.exe.png"; filename*=UTF-8''photognp.exe.png`],
      ["it's (1).png", "it's (1).png", `attachment; filename="it's (1).png"; filename*=UTF-8''it%27s%20%281%29.png`],
      ['zrzut ekranu ż.png', 'zrzut ekranu ż.png', `attachment; filename="zrzut ekranu _.png"; filename*=UTF-8''zrzut%20ekranu%20%C5%BC.png`],
    ];
    for (const [sent, kept, header] of cases) {
      const form = new FormData();
      for (const [name, value] of Object.entries({ category: 'BUG', subject: 'Names', message: 'A file.' })) form.append(name, value);
      form.append('attachment', new Blob([PNG, Buffer.from('<script>alert(1)</script>')]), sent);
      const reply = await fetch(`${h.standIn.url}/api/v1/support/tickets`, { method: 'POST', headers: { Authorization: `Bearer ${admin.token}` }, body: form });
      const ticket = ((await reply.json()) as any).data;
      assert.equal(ticket.attachments[0].filename, kept, sent);
      const file = await fetch(`${h.standIn.url}/api/v1/support/tickets/${ticket.id}/attachments/${ticket.attachments[0].id}`, { headers: { Authorization: `Bearer ${admin.token}` } });
      assert.equal(file.headers.get('content-disposition'), header, sent);
      assert.equal(file.headers.get('content-type'), 'image/png', sent);
    }
    // A row stored before names were judged gets the same name at download.
    const form = new FormData();
    for (const [name, value] of Object.entries({ category: 'BUG', subject: 'Old', message: 'An old file.' })) form.append(name, value);
    form.append('attachment', new Blob([PNG]), 'old.png');
    const ticket = ((await (await fetch(`${h.standIn.url}/api/v1/support/tickets`, { method: 'POST', headers: { Authorization: `Bearer ${admin.token}` }, body: form })).json()) as any).data;
    h.standIn.db.prepare("UPDATE support_file SET filename = 'old\u202E.html' WHERE ticket_id = ?").run(ticket.id);
    const old = await fetch(`${h.standIn.url}/api/v1/support/tickets/${ticket.id}/attachments/${ticket.attachments[0].id}`, { headers: { Authorization: `Bearer ${admin.token}` } });
    assert.equal(old.headers.get('content-disposition'), `attachment; filename="old.html.png"; filename*=UTF-8''old.html.png`);
  });

  test('files of tickets that are gone (a deleted account) are removed at the next start', async () => {
    const dataDir = mkdtempSync(join(tmpdir(), 'support-files-'));
    const options = { dataDir, port: 0, clock: testClock(), log: () => {}, webDistDir: null };
    let standIn = await startStandIn(options);
    const client = new Client(standIn.url);
    const { user } = await register(client, 'leaving@example.com');
    const form = new FormData();
    for (const [name, value] of Object.entries({ category: 'BUG', subject: 'Bye', message: 'Deleting my account.' })) form.append(name, value);
    form.append('attachment', new Blob([PNG]), 'screen.png');
    assert.equal((await fetch(`${standIn.url}/api/v1/support/tickets`, { method: 'POST', headers: { Authorization: `Bearer ${client.token}` }, body: form })).status, 201);
    const files = join(dataDir, 'support-files');
    assert.equal(readdirSync(files).length, 1);
    standIn.db.prepare('DELETE FROM auth_users WHERE id = ?').run(user.id);
    await standIn.close();
    standIn = await startStandIn(options);
    assert.deepEqual(readdirSync(files), []);
    await standIn.close();
    rmSync(dataDir, { recursive: true, force: true });
  });
});

describe('release history on the site', () => {
  test('"/help/changelog.json" is the embedded changelog', async () => {
    const reply = await fetch(`${h.standIn.url}/help/changelog.json`);
    assert.equal(reply.status, 200);
    assert.deepEqual(await reply.json(), JSON.parse(JSON.stringify(EMBEDDED_CHANGELOG)));
  });
});
