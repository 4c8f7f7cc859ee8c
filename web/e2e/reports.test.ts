// Reports in chromium: a Private Vault's report written on the device, and a
// cloud workspace's report generated, downloaded and e-mailed by the server.
// Every downloaded PDF is opened with pdfinfo, pdfimages and qpdf.

import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser } from './support/browser';
import { moduleText } from './support/moduleBundle';
import { startStandIn, type RunningStandIn } from './support/standIn';
import { setUp } from './support/workspacePage';

let standIn: RunningStandIn;
let browser: Browser;
let vaultCode: string;
let downloads: string;

beforeAll(async () => {
  downloads = mkdtempSync(join(tmpdir(), 'report-downloads-'));
  [standIn, browser, vaultCode] = await Promise.all([
    startStandIn(['--admin-email', 'reports-private@example.com', '--admin-email', 'reports-cloud@example.com']),
    launchBrowser({ testModules: true }),
    moduleText(new URL('./support/accountsVault.ts', import.meta.url)),
  ]);
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
  rmSync(downloads, { recursive: true, force: true });
});

/** Saves the download a click starts; its suggested name and the file. */
async function download(page: Page, click: () => Promise<void>) {
  const [started] = await Promise.all([page.waitForEvent('download'), click()]);
  const file = join(downloads, started.suggestedFilename());
  await started.saveAs(file);
  return { name: started.suggestedFilename(), file, bytes: readFileSync(file) };
}

function openPdf(file: string) {
  const run = (command: string, args: string[]) => spawnSync(command, args, { encoding: 'utf8' });
  return { info: run('pdfinfo', [file]), images: run('pdfimages', ['-list', file]), check: run('qpdf', ['--check', file]) };
}

const previousMonth = () => {
  const now = new Date();
  return new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth() - 1, 1)).toISOString().slice(0, 7);
};

describe('reports', () => {
  it('writes a Private Vault’s FIRE-only report on the device as one JPEG page', async () => {
    const setup = await setUp(standIn, browser, vaultCode, 'PRIVATE', 'reports-private@example.com', 'PLN', true);
    const { page } = setup;
    await page.goto(`${standIn.url}/reports`);
    await page.getByText('Manual reports only').waitFor();
    await page.getByRole('checkbox', { name: 'Investment portfolio' }).uncheck();
    await page.getByRole('checkbox', { name: 'Net worth' }).uncheck();
    const saved = await download(page, () => page.getByRole('button', { name: 'Generate PDF' }).click());
    expect(saved.name).toBe(`Brannoway-${previousMonth()}.pdf`);

    const text = saved.bytes.toString('latin1');
    expect(text.startsWith('%PDF-1.4\n1 0 obj\n')).toBe(true);
    expect(text).toContain('<< /Type /Pages /Count 1 /Kids [3 0 R] >>');
    expect(text).toContain('xref\n0 6\n0000000000 65535 f \n0000000009 00000 n \n0000000058 00000 n \n0000000115 00000 n \n0000000251 00000 n \n');
    expect(text.endsWith('%%EOF')).toBe(true);

    const pdf = openPdf(saved.file);
    expect(pdf.info.stdout).toMatch(/Pages:\s+1\n/);
    expect(pdf.info.stdout).toMatch(/Page size:\s+595\.28 x 841\.89 pts \(A4\)/);
    expect(pdf.images.stdout).toMatch(/^\s*1\s+0 image\s+1240\s+1754\s+rgb\s+3\s+8\s+jpeg/m);
    expect(pdf.check.status).toBe(0);
    // Nothing of the report went to the server.
    expect(standIn.outbox('reports-private@example.com').filter((m) => m.subject.includes('report'))).toEqual([]);
    await setup.context.close();
  });

  it('lets an administrator of a cloud workspace generate, download and e-mail a report', async () => {
    const setup = await setUp(standIn, browser, vaultCode, 'CLOUD', 'reports-cloud@example.com', 'PLN', true);
    const { page } = setup;
    await page.goto(`${standIn.url}/reports`);
    await page.getByRole('button', { name: 'Generate PDF' }).click();
    const status = page.getByTestId('report-status');
    await expect.poll(() => status.textContent()).toBe('Ready');
    const [report] = await setup.data('GET', '/reports');
    expect([report.status, report.month, report.reportType]).toEqual(['READY', previousMonth(), 'MONTHLY']);

    const saved = await download(page, () => page.getByRole('button', { name: 'Download PDF' }).click());
    expect(saved.name).toBe(`Brannoway-${previousMonth()}.pdf`);
    const pdf = openPdf(saved.file);
    expect(pdf.info.stdout).toMatch(/Pages:\s+3\n/);
    expect(pdf.images.status).toBe(0);
    expect(pdf.check.status).toBe(0);

    await page.getByRole('button', { name: 'Email me' }).click();
    await expect.poll(() => standIn.outbox('reports-cloud@example.com').map((m) => m.subject)).toContain(`Brannoway report ${previousMonth()}`);
    await expect.poll(() => status.textContent()).toBe('Accepted by mail server');
    await setup.context.close();
  });
});
