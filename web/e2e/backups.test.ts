// Workspace backups in the browser against the stand-in: the owner downloads
// the backup file and a full export from the workspace settings section, and
// restores the backup file as a new workspace from the workspaces page.

import { readFileSync } from 'node:fs';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, PASSWORD, registerAccount } from './support/api';
import { launchBrowser } from './support/browser';
import { startStandIn, type RunningStandIn } from './support/standIn';

let standIn: RunningStandIn;
let browser: Browser;

beforeAll(async () => {
  standIn = await startStandIn();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

async function workspaceCall(method: string, path: string, workspaceId: string, token: string, body?: unknown) {
  const reply = await fetch(`${standIn.url}/api/v1${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}`, 'X-Workspace-Id': workspaceId },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  expect(reply.ok).toBe(true);
  return ((await reply.json()) as { data: any }).data;
}

describe('workspace backups', () => {
  it('downloads the backup and a full export, and restores the backup as a new workspace', async () => {
    const { accessToken } = await registerAccount(standIn.url, 'bea@example.com', 'Bea Stone');
    const { id } = (await call(standIn.url, 'POST', '/workspaces', { name: 'Dom Bea', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' }, accessToken)) as { id: string };
    await workspaceCall('POST', '/portfolios', id, accessToken, { name: 'Emerytura' });

    const context = await browser.newContext({ acceptDownloads: true });
    const page = await context.newPage();
    await page.goto(`${standIn.url}/login`);
    await page.fill('input[name="email"]', 'bea@example.com');
    await page.fill('input[name="password"]', PASSWORD);
    await page.click('button[type="submit"]');
    await page.waitForURL((url) => !url.pathname.startsWith('/login') && url.pathname !== '/app');
    await page.goto(`${standIn.url}/portfolios-accounts/workspace-settings`);
    // The owner edits the workspace's value format in the same section.
    await expect.poll(() => page.getByText('Number and currency format', { exact: true }).count()).toBe(1);

    const [backup] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Download workspace backup' }).click()]);
    expect(backup.suggestedFilename()).toMatch(/^tallowmere-Dom-Bea-\d{4}-\d{2}-\d{2}\.tallowbk$/);
    const backupPath = await backup.path();
    expect(JSON.parse(readFileSync(backupPath, 'utf8')).format).toBe('tallowmere-workspace-backup');

    await page.getByLabel('Export format').selectOption('csv');
    const [fullExport] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Download full export' }).click()]);
    expect(fullExport.suggestedFilename()).toMatch(/^tallowmere-Dom-Bea-\d{4}-\d{2}-\d{2}\.csv$/);
    const csv = readFileSync(await fullExport.path(), 'utf8');
    expect(csv.startsWith('\uFEFF"section","kind","index","json"\r\n"$manifest","value"')).toBe(true);
    expect(csv).toContain('"portfolios","item","0","{""id"":');

    await page.goto(`${standIn.url}/workspaces`);
    await page.getByRole('button', { name: 'Import workspace' }).click();
    await page.setInputFiles('input[name="workspaceBackupFile"]', backupPath);
    await page.getByRole('button', { name: 'Restore backup' }).click();
    // What lasts: the dialog closes, the restored workspace is listed beside the original and selected.
    await expect.poll(() => page.locator('.workspace-card-item h2', { hasText: 'Dom Bea' }).count()).toBe(2);
    await expect.poll(() => page.getByRole('dialog').count()).toBe(0);

    const workspaces = (await call(standIn.url, 'GET', '/workspaces', undefined, accessToken)) as Array<{ id: string; storageMode: string }>;
    const restored = workspaces.find((w) => w.id !== id)!;
    expect(restored.storageMode).toBe('CLOUD');
    expect(await page.evaluate(() => localStorage.getItem('tallowmere:last-selected-workspace'))).toBe(restored.id);
    const portfolios = (await workspaceCall('GET', '/portfolios', restored.id, accessToken)) as Array<{ name: string }>;
    expect(portfolios.map((p) => p.name)).toEqual(['Emerytura']);
    await context.close();
  });
});
