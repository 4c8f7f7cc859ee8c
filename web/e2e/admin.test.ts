// The administration console in the browser: the users page's counts, the
// environment features page, and a feature switched off leaving the
// navigation of the open page.

import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { registerAccount } from './support/api';
import { launchBrowser } from './support/browser';
import { startStandIn, type RunningStandIn } from './support/standIn';
import { setUp, type Setup } from './support/workspacePage';

let standIn: RunningStandIn;
let browser: Browser;
let admin: Setup;

beforeAll(async () => {
  [standIn, browser] = await Promise.all([startStandIn(['--admin-email', 'chief@example.com']), launchBrowser()]);
  await registerAccount(standIn.url, 'anna@example.com', 'Anna Nowak');
  await registerAccount(standIn.url, 'bart@example.com', 'Bart');
  admin = await setUp(standIn, browser, '', 'CLOUD', 'chief@example.com', 'PLN', true);
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

describe('administration console', () => {
  it('the users page counts customer accounts without administrators and lists everyone', async () => {
    const { page } = admin;
    await page.goto(`${standIn.url}/admin/users`);
    const card = page.locator('.admin-metric', { hasText: 'Customer accounts' });
    await expect.poll(() => card.locator('.admin-metric-value').textContent()).toBe('2');
    await expect.poll(() => page.locator('.admin-table tbody tr').count()).toBe(3);
    const chief = page.locator('tr[data-email="chief@example.com"]');
    expect(await chief.getByText('Administrator', { exact: true }).count()).toBe(1);
    expect(await page.locator('tr[data-email="anna@example.com"]').getByText('Not verified', { exact: true }).count()).toBe(1);
    await page.getByLabel('Email verification').selectOption('UNVERIFIED');
    await page.getByRole('button', { name: 'Apply filters' }).click();
    await expect.poll(() => page.locator('.admin-table tbody tr').count()).toBe(2);
  });

  it('switching BENCHMARKS off removes "Portfolio analysis" from the navigation without a reload', async () => {
    const { page } = admin;
    await page.goto(`${standIn.url}/environment-features`);
    const sidebar = page.locator('#application-sidebar');
    await expect.poll(() => sidebar.getByText('Portfolio analysis', { exact: true }).count()).toBe(1);
    await page.evaluate(() => ((window as unknown as { stayed: boolean }).stayed = true));
    const row = page.locator('.admin-switch', { hasText: 'Portfolio comparison with market benchmarks.' });
    await row.getByRole('button', { name: 'Enabled' }).click();
    await expect.poll(() => row.getByRole('button').getAttribute('aria-pressed')).toBe('false');
    await expect.poll(() => sidebar.getByText('Portfolio analysis', { exact: true }).count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { stayed?: boolean }).stayed)).toBe(true);
    const stored = await (await fetch(`${standIn.url}/api/v1/environment-features`)).json();
    expect(stored.data.find((f: { key: string }) => f.key === 'BENCHMARKS').enabled).toBe(false);
  });

  it('the external sources tab shows one source per group and saves the MQL cache duration', async () => {
    const { page } = admin;
    await page.goto(`${standIn.url}/environment-features`);
    await page.getByRole('tab', { name: 'External sources' }).click();
    await page.getByRole('tab', { name: 'MQL', exact: true }).click();
    const cache = page.getByLabel('Cache');
    expect(await cache.locator('option', { hasText: '1.5 hr' }).count()).toBe(1);
    await cache.selectOption({ label: '1.5 hr' });
    await expect
      .poll(async () => (await (await fetch(`${standIn.url}/api/v1/environment-features/sources/mql-cache`, { headers: { Authorization: `Bearer ${admin.token}` } })).json()).data?.ttlMinutes)
      .toBe(90);
  });
});
