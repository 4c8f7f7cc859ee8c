import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { startStandIn } from '../app.ts';
import { Client, PASSWORD, confirmEmail, register, startHarnessAtOwnOrigin, type Harness } from '../testing/harness.ts';
import { addMember } from '../workspaces/store.ts';

let h: Harness;
let admin: Client;
let adminId: string;
let workspaceId: string;
const headers = () => ({ 'X-Workspace-Id': workspaceId });
const moveTo = (iso: string) => h.clock.advance(Date.parse(iso) - h.clock.now());
const reports = () =>
  h.standIn.db.prepare('SELECT * FROM reports_report WHERE workspace_id = ? ORDER BY created_at').all(workspaceId) as Array<Record<string, any>>;
const reportMails = (to: string) => h.standIn.outbox.list(to).filter((m) => m.subject.startsWith('Brannoway report'));

/** Signs the administrator in again (the clock moves past access tokens' lifetime). */
async function signIn() {
  admin = new Client(h.standIn.url);
  const reply = await admin.post('/auth/login', { email: 'admin@example.com', password: PASSWORD });
  assert.equal(reply.status, 200, JSON.stringify(reply.body));
  admin.token = reply.body.data.accessToken;
}

async function saveSettings(changes: Record<string, unknown>) {
  await signIn();
  const current = (await admin.get('/reports/settings', { headers: headers() })).body.data;
  const saved = await admin.call('PUT', '/reports/settings', { headers: headers(), body: { ...current, ...changes } });
  assert.equal(saved.status, 200, JSON.stringify(saved.body));
}

before(async () => {
  h = await startHarnessAtOwnOrigin({ adminEmails: ['admin@example.com'] });
  admin = new Client(h.standIn.url);
  adminId = (await register(admin, 'admin@example.com', 'Ada Admin')).user.id;
  await confirmEmail(h, 'admin@example.com');
  workspaceId = (await admin.post('/workspaces', { name: 'Household', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id;
});
// The stand-in is restarted on the same data folder below: the one running last is stopped.
after(async () => {
  await h.standIn.close();
  rmSync(h.dataDir, { recursive: true, force: true });
});

describe('scheduled reports', () => {
  test('a monthly schedule on the last day runs once at its local time, also across a restart, and never for a Private Vault', async () => {
    await saveSettings({ language: 'pl', monthlyEnabled: true, monthlyDay: 0, monthlyTime: '23:00', monthlyIncludeFire: false });
    // A Private Vault workspace with schedules stored is never run by the server.
    const privateId = (await admin.post('/workspaces', { name: 'Vault', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE' })).body.data.id;
    const stored = h.standIn.db.prepare('SELECT settings_json FROM reports_settings WHERE workspace_id = ?').get(workspaceId) as { settings_json: string };
    h.standIn.db.prepare('INSERT INTO reports_settings (workspace_id, settings_json, updated_at) VALUES (?, ?, ?)').run(privateId, stored.settings_json, 0);

    // 22:59 in Warsaw (UTC+1) on 31 December: not yet.
    moveTo('2026-12-31T21:59:30Z');
    assert.equal(await h.standIn.reportSchedules.runDue(), 0);
    assert.equal(reports().length, 0);

    moveTo('2026-12-31T22:00:10Z');
    assert.equal(await h.standIn.reportSchedules.runDue(), 1);
    const [report] = reports();
    assert.deepEqual(
      [report.report_type, report.period, report.source, report.status, report.language, report.delivery_error_code],
      ['MONTHLY', '2026-12', 'SCHEDULED', 'READY', 'pl', null],
    );
    assert.equal(report.delivered_at, h.clock.now());
    assert.deepEqual(reportMails('admin@example.com').map((m) => m.subject), ['Brannoway report 2026-12']);
    await signIn();
    const listed = (await admin.get('/reports', { headers: headers() })).body.data;
    assert.deepEqual([listed[0].source, listed[0].month], ['SCHEDULED', '2026-12']);
    const pdf = await admin.raw('GET', `/api/v1/reports/${report.id}/download`, { headers: headers() });
    assert.equal(pdf.status, 200);
    const bytes = Buffer.from(await pdf.arrayBuffer());
    assert.deepEqual(
      reportMails('admin@example.com').flatMap((m) => m.attachments.map((a) => [a.fileName, a.mediaType, Buffer.compare(a.content, bytes)])),
      [['Brannoway-2026-12.pdf', 'application/pdf', 0]],
    );
    assert.equal((h.standIn.db.prepare('SELECT COUNT(*) AS n FROM reports_report WHERE workspace_id = ?').get(privateId) as { n: number }).n, 0);

    // The same minute again, then a restart later that evening: nothing is repeated.
    h.clock.advance(20_000);
    assert.equal(await h.standIn.reportSchedules.runDue(), 0);
    await h.standIn.close();
    h.standIn = await startStandIn({ dataDir: h.dataDir, port: 0, clock: h.clock, log: () => {}, webDistDir: null, testIdentityProvider: true, adminEmails: ['admin@example.com'] });
    h.clock.advance(30 * 60_000);
    assert.equal(await h.standIn.reportSchedules.runDue(), 0);
    assert.equal(reports().length, 1);
    assert.equal(reportMails('admin@example.com').length, 1);
  });

  test('a weekly schedule reports the completed ISO week to the active recipients, else records REPORT_NO_RECIPIENTS', async () => {
    const member = new Client(h.standIn.url);
    const memberId = (await register(member, 'member@example.com', 'Mia Member')).user.id;
    addMember(h.standIn.db, workspaceId, memberId, 'EDITOR', true, h.clock.now());
    await saveSettings({ monthlyEnabled: false, weeklyEnabled: true, weeklyDay: 1, weeklyTime: '08:00', recipientUserIds: [adminId, memberId] });

    // Monday 4 January 2027, 08:00 in Warsaw: the week of 28 December, 2026-W53.
    moveTo('2027-01-04T06:59:00Z');
    assert.equal(await h.standIn.reportSchedules.runDue(), 0);
    moveTo('2027-01-04T07:00:00Z');
    assert.equal(await h.standIn.reportSchedules.runDue(), 1);
    const weekly = reports().find((r) => r.report_type === 'WEEKLY')!;
    assert.deepEqual([weekly.period, weekly.source, weekly.status, weekly.delivery_error_code], ['2026-W53', 'SCHEDULED', 'READY', null]);
    assert.ok(weekly.delivered_at);
    for (const to of ['admin@example.com', 'member@example.com']) {
      const mail = reportMails(to).find((m) => m.subject === 'Brannoway report 2026-W53');
      assert.deepEqual(
        mail?.attachments.map((a) => [a.fileName, a.mediaType, Buffer.compare(a.content, weekly.pdf)]),
        [['Brannoway-week-2026-W53.pdf', 'application/pdf', 0]],
        to,
      );
    }

    // The only recipient left the workspace: the next week's report is made but not delivered.
    await saveSettings({ recipientUserIds: [memberId] });
    h.standIn.db.prepare('DELETE FROM workspaces_member WHERE workspace_id = ? AND user_id = ?').run(workspaceId, memberId);
    moveTo('2027-01-11T07:01:00Z');
    assert.equal(await h.standIn.reportSchedules.runDue(), 1);
    const next = reports().find((r) => r.period === '2027-W01')!;
    assert.deepEqual([next.status, next.delivered_at, next.delivery_error_code], ['READY', null, 'REPORT_NO_RECIPIENTS']);
    assert.equal(reportMails('member@example.com').length, 1);
  });

  test('a restart fails the reports left generating and reruns the scheduled runs claimed but not done', async () => {
    await saveSettings({ recipientUserIds: [adminId] });
    // As if the stand-in stopped mid-run: a report still generating, and a claimed weekly run that never finished.
    const stuck = reports().find((r) => r.period === '2027-W01')!;
    h.standIn.db.prepare("UPDATE reports_report SET status = 'GENERATING', updated_at = ? WHERE id = ?").run(h.clock.now(), stuck.id);
    h.standIn.db.prepare("INSERT INTO reports_schedule_run (workspace_id, schedule, period, ran_at) VALUES (?, 'weekly', '2027-W02', ?)").run(workspaceId, h.clock.now());
    h.standIn.db.prepare("UPDATE reports_schedule_run SET done_at = NULL WHERE workspace_id = ? AND period = '2027-W02'").run(workspaceId);
    await h.standIn.close();
    h.standIn = await startStandIn({ dataDir: h.dataDir, port: 0, clock: h.clock, log: () => {}, webDistDir: null, testIdentityProvider: true, adminEmails: ['admin@example.com'] });
    await h.standIn.reportSchedules.settled();

    assert.equal(reports().find((r) => r.id === stuck.id)!.status, 'FAILED');
    await signIn();
    const retried = await admin.post(`/reports/${stuck.id}/retry`, undefined, { headers: headers() });
    assert.equal(retried.status, 200, 'retried at once, not after 15 minutes');
    const rerun = reports().find((r) => r.period === '2027-W02')!;
    assert.deepEqual([rerun.source, rerun.status], ['SCHEDULED', 'READY']);
    assert.ok(reportMails('admin@example.com').some((m) => m.subject === 'Brannoway report 2027-W02'));
    const claims = h.standIn.db.prepare('SELECT done_at FROM reports_schedule_run WHERE workspace_id = ?').all(workspaceId) as Array<{ done_at: number | null }>;
    assert.ok(claims.every((c) => c.done_at !== null), 'every claim is done');
  });
});
