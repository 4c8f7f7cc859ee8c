// Reports and the FIRE plan: a member without FIRE access gets reports
// without the FIRE page, and neither downloads nor mails one that holds it.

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
let owner: Client;
let editor: Client;
let workspaceId: string;
const headers = () => ({ 'X-Workspace-Id': workspaceId });

before(async () => {
  h = await startHarnessAtOwnOrigin({ adminEmails: ['owner@example.com', 'editor@example.com'] });
  owner = new Client(h.standIn.url);
  await register(owner, 'owner@example.com');
  await confirmEmail(h, 'owner@example.com');
  workspaceId = (await owner.post('/workspaces', { name: 'Household', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id;
  await owner.get('/accounts', { headers: headers() });
  await layOver(workspaceDocuments(h), workspaceId, { firePlan: { desiredMonthlySpending: '7777', expectedAnnualReturn: '5', annualInflation: '2.5', safeWithdrawalRate: '4', persisted: true } });
  editor = new Client(h.standIn.url);
  const editorId = (await register(editor, 'editor@example.com')).user.id;
  await confirmEmail(h, 'editor@example.com');
  addMember(h.standIn.db, workspaceId, editorId, 'EDITOR', false, h.clock.now());
});
after(() => h.stop());

async function settledReport(id: string) {
  for (;;) {
    const list = (await owner.get('/reports', { headers: headers() })).body.data as Array<Record<string, any>>;
    const report = list.find((r) => r.id === id)!;
    if (report.status !== 'GENERATING') return report;
  }
}

function pdfText(bytes: Buffer): string {
  const dir = mkdtempSync(join(tmpdir(), 'report-'));
  try {
    writeFileSync(join(dir, 'r.pdf'), bytes);
    return spawnSync('pdftotext', [join(dir, 'r.pdf'), '-'], { encoding: 'utf8' }).stdout;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

async function useContents(fire: boolean, portfolio: boolean) {
  const settings = (await owner.get('/reports/settings', { headers: headers() })).body.data;
  const saved = await owner.call('PUT', '/reports/settings', {
    headers: headers(),
    body: { ...settings, monthlyIncludeFire: fire, monthlyIncludePortfolio: portfolio, monthlyIncludeNetWorth: false },
  });
  assert.equal(saved.status, 200);
}

describe('reports and FIRE access', () => {
  test('a member without FIRE access gets the report without its FIRE page; the FIRE page alone is refused', async () => {
    await useContents(true, false);
    const alone = await editor.post('/reports', { type: 'MONTHLY', period: '2026-10' }, { headers: headers() });
    assert.deepEqual([alone.status, alone.body.error?.code], [403, 'WORKSPACE_ACCESS_DENIED']);

    await useContents(true, true);
    const started = await editor.post('/reports', { type: 'MONTHLY', period: '2026-10' }, { headers: headers() });
    assert.equal(started.status, 200);
    assert.equal((await settledReport(started.body.data.id)).status, 'READY');
    const download = await editor.raw('GET', `/api/v1/reports/${started.body.data.id}/download`, { headers: headers() });
    assert.equal(download.status, 200);
    const text = pdfText(Buffer.from(await download.arrayBuffer()));
    assert.doesNotMatch(text, /My FIRE|7,777/);
    assert.match(text, /Monthly report/);
  });

  test('a report holding the FIRE page downloads and mails only with FIRE access, older reports too', async () => {
    await useContents(true, true);
    const started = await owner.post('/reports', { type: 'MONTHLY', period: '2026-09' }, { headers: headers() });
    const id = started.body.data.id;
    assert.equal((await settledReport(id)).status, 'READY');
    const ownCopy = await owner.raw('GET', `/api/v1/reports/${id}/download`, { headers: headers() });
    assert.match(pdfText(Buffer.from(await ownCopy.arrayBuffer())), /PLN 7,777\.00/);

    const refusals = async () => {
      const download = await editor.call('GET', `/reports/${id}/download`, { headers: headers() });
      const mail = await editor.post(`/reports/${id}/send-to-me`, undefined, { headers: headers() });
      return [download.status, download.body?.error?.code, mail.status, mail.body?.error?.code];
    };
    assert.deepEqual(await refusals(), [403, 'WORKSPACE_ACCESS_DENIED', 403, 'WORKSPACE_ACCESS_DENIED']);
    assert.equal(h.standIn.outbox.list('editor@example.com').some((m) => m.subject.startsWith('Brannoway report')), false);
    // A report made before its contents were recorded counts as holding the FIRE page.
    h.standIn.db.prepare('UPDATE reports_report SET includes_fire = NULL WHERE id = ?').run(id);
    assert.deepEqual(await refusals(), [403, 'WORKSPACE_ACCESS_DENIED', 403, 'WORKSPACE_ACCESS_DENIED']);
    assert.equal((await owner.post(`/reports/${id}/send-to-me`, undefined, { headers: headers() })).status, 200);
  });
});
