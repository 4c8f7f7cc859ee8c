import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Client, confirmEmail, register, startHarnessAtOwnOrigin, type Harness } from '../testing/harness.ts';
import { layOver, workspaceDocuments } from '../testing/roads.ts';
import { addMember } from '../workspaces/store.ts';

let h: Harness;
let admin: Client;
let adminId: string;
let workspaceId: string;
const headers = () => ({ 'X-Workspace-Id': workspaceId });

before(async () => {
  h = await startHarnessAtOwnOrigin({ adminEmails: ['admin@example.com', 'viewer@example.com'] });
  admin = new Client(h.standIn.url);
  adminId = (await register(admin, 'admin@example.com', 'Ada Admin')).user.id;
  await confirmEmail(h, 'admin@example.com');
  workspaceId = (await admin.post('/workspaces', { name: 'Household', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id;
  // The first data request makes the workspace's document; a FIRE plan is laid over it.
  await admin.get('/accounts', { headers: headers() });
  await layOver(workspaceDocuments(h), workspaceId, { firePlan: { desiredMonthlySpending: '8000', expectedAnnualReturn: '5', annualInflation: '2.5', safeWithdrawalRate: '4', persisted: true } });
});
after(() => h.stop());

/** Reads the archive until the report left GENERATING. */
async function settledReport(id: string) {
  for (;;) {
    const list = (await admin.get('/reports', { headers: headers() })).body.data as Array<Record<string, any>>;
    const report = list.find((r) => r.id === id)!;
    if (report.status !== 'GENERATING') return report;
  }
}

function checkPdf(bytes: Buffer) {
  const dir = mkdtempSync(join(tmpdir(), 'report-'));
  try {
    const file = join(dir, 'report.pdf');
    writeFileSync(file, bytes);
    const info = spawnSync('pdfinfo', [file], { encoding: 'utf8' });
    const qpdf = spawnSync('qpdf', ['--check', file], { encoding: 'utf8' });
    const images = spawnSync('pdfimages', ['-list', file], { encoding: 'utf8' });
    const text = spawnSync('pdftotext', [file, '-'], { encoding: 'utf8' });
    return { info: info.stdout, qpdf: qpdf.status, images: images.status, text: text.stdout };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

describe('reports of a CLOUD workspace', () => {
  test('an administrator generates a report off the request, downloads its PDF and e-mails it to themselves', async () => {
    const settings = (await admin.get('/reports/settings', { headers: headers() })).body.data;
    assert.deepEqual([settings.language, settings.monthlyEnabled, settings.monthlyDay, settings.weeklyDay, settings.monthlyTime, settings.recipientUserIds], ['en', false, 0, 1, '23:00', [adminId]]);
    assert.deepEqual(settings.recipients, [{ userId: adminId, displayName: 'Ada Admin', email: 'admin@example.com' }]);
    assert.equal(settings.currency, 'PLN');

    // Only the FIRE page in the monthly report.
    const saved = await admin.call('PUT', '/reports/settings', { headers: headers(), body: { ...settings, monthlyIncludePortfolio: false, monthlyIncludeNetWorth: false } });
    assert.equal(saved.status, 200);
    const refused = await admin.post('/reports', { type: 'MONTHLY', period: '2026-12' }, { headers: headers() });
    assert.equal(refused.body.error.message, 'Select a completed period.');

    const started = await admin.post('/reports', { type: 'MONTHLY', period: '2026-11' }, { headers: headers() });
    assert.equal(started.body.data.status, 'GENERATING');
    const ready = await settledReport(started.body.data.id);
    assert.equal(ready.status, 'READY');

    const download = await admin.raw('GET', `/api/v1/reports/${ready.id}/download`, { headers: headers() });
    assert.equal(download.headers.get('content-type'), 'application/pdf');
    assert.equal(download.headers.get('content-disposition'), 'attachment; filename="Brannoway-2026-11.pdf"');
    const pdf = checkPdf(Buffer.from(await download.arrayBuffer()));
    assert.match(pdf.info, /Pages:\s+1/);
    assert.equal(pdf.qpdf, 0);
    assert.equal(pdf.images, 0);
    assert.match(pdf.text, /Monthly report · 2026-11-01 - 2026-11-30/);
    assert.match(pdf.text, /My FIRE/);
    for (const text of ['Withdrawal rate', '4%', 'Monthly spending', 'PLN 8,000.00', '2.5%']) assert.ok(pdf.text.includes(text), text);

    const sent = await admin.post(`/reports/${ready.id}/send-to-me`, undefined, { headers: headers() });
    assert.ok(sent.body.data.deliveredAt);
    const mail = h.standIn.outbox.list('admin@example.com').find((m) => m.subject === 'Brannoway report 2026-11');
    assert.ok(mail, 'the report mail is in the outbox');
    const downloaded = Buffer.from(await (await admin.raw('GET', `/api/v1/reports/${ready.id}/download`, { headers: headers() })).arrayBuffer());
    assert.deepEqual(
      mail.attachments.map((a) => [a.fileName, a.mediaType, Buffer.compare(a.content, downloaded)]),
      [['Brannoway-2026-11.pdf', 'application/pdf', 0]],
    );

    // Generating the same period again replaces the report.
    const again = await admin.post('/reports', { type: 'MONTHLY', period: '2026-11' }, { headers: headers() });
    assert.equal(again.body.data.id, ready.id);
    await settledReport(ready.id);
    assert.equal((await admin.get('/reports', { headers: headers() })).body.data.length, 1);

    // A ready report is not retried; one generating (say, when the server stopped meanwhile) only once it is 15 minutes old.
    const ready409 = await admin.post(`/reports/${ready.id}/retry`, undefined, { headers: headers() });
    assert.deepEqual([ready409.status, ready409.body.error.code], [409, 'REPORT_READY']);
    h.standIn.db.prepare("UPDATE reports_report SET status = 'GENERATING', updated_at = ? WHERE id = ?").run(h.clock.now(), ready.id);
    const busy = await admin.post(`/reports/${ready.id}/retry`, undefined, { headers: headers() });
    assert.deepEqual([busy.status, busy.body.error.code], [409, 'REPORT_GENERATING']);
    h.standIn.db.prepare('UPDATE reports_report SET updated_at = ? WHERE id = ?').run(h.clock.now() - 16 * 60_000, ready.id);
    const retried = await admin.post(`/reports/${ready.id}/retry`, undefined, { headers: headers() });
    assert.equal(retried.body.data.status, 'GENERATING');
    assert.equal((await settledReport(ready.id)).status, 'READY');
  });

  test("a past month's portfolio page takes value, deposits and accounts from the month's last point, not today's totals", async () => {
    const own = (await admin.post('/workspaces', { name: 'Portfolio', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id;
    const ownHeaders = { 'X-Workspace-Id': own };
    await admin.get('/accounts', { headers: ownHeaders });
    const deposit = (id: string, day: string) => ({ id, accountId: 'broker', type: 'DEPOSIT', occurredAt: `${day}T08:00:00.000Z`, createdAt: `${day}T08:00:00.000Z`, currency: 'PLN', cashAmount: '10000', fxRateToBase: '1' });
    const valuation = (date: string, value: string) => ({ accountId: 'broker', date, accountValueBase: value, positionsValueBase: '0', cashValueBase: value, assetClassValues: {}, cashCurrencyAmounts: { PLN: value }, valuationQuality: 'COMPLETE' });
    // A valuation for every day from the first deposit on, so that no history recalculation replaces them.
    const valuations = [];
    for (let day = Date.parse('2026-10-15'); day <= Date.parse('2026-12-01'); day += 86_400_000) {
      const date = new Date(day).toISOString().slice(0, 10);
      valuations.push(valuation(date, date === '2026-12-01' ? '31500' : date === '2026-11-30' ? '21000' : date >= '2026-11-20' ? '20000' : '10000'));
    }
    await layOver(workspaceDocuments(h), own, {
      portfolios: [{ id: 'main', name: 'Main' }],
      accounts: [{ id: 'broker', name: 'Broker', kind: 'INVESTMENT', portfolioId: 'main', supportedCurrencies: ['PLN'] }],
      transactions: [deposit('d1', '2026-10-15'), deposit('d2', '2026-11-20'), deposit('d3', '2026-12-01')],
      valuations,
    });
    const settings = (await admin.get('/reports/settings', { headers: ownHeaders })).body.data;
    await admin.call('PUT', '/reports/settings', { headers: ownHeaders, body: { ...settings, monthlyIncludeNetWorth: false, monthlyIncludeFire: false } });
    const started = await admin.post('/reports', { type: 'MONTHLY', period: '2026-11' }, { headers: ownHeaders });
    const list = async () => (await admin.get('/reports', { headers: ownHeaders })).body.data as Array<Record<string, any>>;
    let report = (await list())[0];
    while (report.status === 'GENERATING') report = (await list())[0];
    assert.equal(report.id, started.body.data.id);
    assert.equal(report.status, 'READY');
    const download = await admin.raw('GET', `/api/v1/reports/${report.id}/download`, { headers: ownHeaders });
    const text = checkPdf(Buffer.from(await download.arrayBuffer())).text;
    for (const figure of ['Portfolio value', 'PLN 21,000.00', 'Net deposits', 'PLN 20,000.00', 'Profit / loss', 'PLN 1,000.00', 'Broker']) assert.ok(text.includes(figure), `${figure} in ${text}`);
    // Nothing of today's figures (value 31,500, deposits 30,000) is on the page.
    assert.ok(!text.includes('30,000') && !text.includes('31,500') && !text.includes('-PLN'), text);
  });

  test('a weekly schedule needs a recipient; viewers and users who are not administrators are refused', async () => {
    const settings = (await admin.get('/reports/settings', { headers: headers() })).body.data;
    const noRecipient = await admin.call('PUT', '/reports/settings', { headers: headers(), body: { ...settings, weeklyEnabled: true, recipientUserIds: [] } });
    assert.deepEqual([noRecipient.status, noRecipient.body.error.code], [400, 'REPORT_NO_RECIPIENTS']);
    // Each report type keeps at least one content; the first type without one is named.
    for (const [off, field] of [[['weekly'], 'weeklyInclude'], [['monthly', 'weekly'], 'monthlyInclude']] as const) {
      const body = { ...settings };
      for (const kind of off) Object.assign(body, { [`${kind}IncludePortfolio`]: false, [`${kind}IncludeNetWorth`]: false, [`${kind}IncludeFire`]: false });
      const empty = await admin.call('PUT', '/reports/settings', { headers: headers(), body });
      assert.deepEqual([empty.status, empty.body.error.code, empty.body.error.details?.field], [400, 'VALIDATION_FAILED', field]);
    }

    const viewer = new Client(h.standIn.url);
    const viewerId = (await register(viewer, 'viewer@example.com')).user.id;
    addMember(h.standIn.db, workspaceId, viewerId, 'VIEWER', false, h.clock.now());
    const notAdmin = await viewer.get('/reports', { headers: headers() });
    assert.deepEqual([notAdmin.status, notAdmin.body.error.code], [403, 'FORBIDDEN']);
    // A configured address gets the role once it is confirmed.
    await confirmEmail(h, 'viewer@example.com');
    assert.equal((await viewer.get('/reports', { headers: headers() })).status, 200);
    const write = await viewer.post('/reports', { type: 'WEEKLY', period: '2026-W47' }, { headers: headers() });
    assert.deepEqual([write.status, write.body.error.code], [403, 'WORKSPACE_READ_ONLY']);
    const outsider = new Client(h.standIn.url);
    await register(outsider, 'outsider@example.com');
    assert.equal((await outsider.get('/reports', { headers: headers() })).status, 403);
  });
});
