// The closed AI launcher floats in the corner: no save button under it, and
// every page ends with room below its last element, on computers and phones.

import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser } from './support/browser';
import { moduleText } from './support/moduleBundle';
import { startStandIn, type RunningStandIn } from './support/standIn';
import { setUp, type Setup } from './support/workspacePage';

let standIn: RunningStandIn;
let browser: Browser;
let setup: Setup;

beforeAll(async () => {
  let vaultCode: string;
  [standIn, browser, vaultCode] = await Promise.all([
    startStandIn(['--environment-feature', 'AI_ACCOUNT_CHAT=on']),
    launchBrowser({ testModules: true }),
    moduleText(new URL('./support/accountsVault.ts', import.meta.url)),
  ]);
  setup = await setUp(standIn, browser, vaultCode, 'CLOUD', 'launcher@example.com');
  const portfolio = await setup.data('POST', '/portfolios', { name: 'Main' });
  await setup.data('POST', '/accounts', { portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], liquidity: 'HIGH' });
}, 120_000);

afterAll(async () => {
  await setup?.context.close();
  await browser?.close();
  await standIn?.stop();
});

/**
 * Whether the point at the middle of the button hits the button itself (nothing lies over it: neither the
 * launcher nor the phone's tab bar), as loaded or once scrolled to the page's end.
 */
const reachable = (page: Page, name: string, at: 'loaded' | 'end') =>
  page.getByRole('button', { name, exact: true }).evaluate((button, scroll) => {
    if (scroll === 'end') window.scrollTo(0, document.documentElement.scrollHeight);
    const box = button.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    if (hit !== null && (hit === button || button.contains(hit))) return 'reachable';
    return hit ? `covered by ${hit.tagName.toLowerCase()}.${hit.className}` : `outside the window (${Math.round(box.top)})`;
  }, at);

/** Scrolled to its end, whether the page's last element lies clear of the launcher. */
const endClear = (page: Page) =>
  page.evaluate(() => {
    window.scrollTo(0, document.documentElement.scrollHeight);
    const content = document.querySelector('#application-content');
    const launcher = document.querySelector('.ai-dock-launcher');
    if (!content || !launcher) return 'missing';
    let last = content.lastElementChild;
    while (last && last.lastElementChild && getComputedStyle(last).display !== 'inline') last = last.lastElementChild;
    const a = last!.getBoundingClientRect();
    const b = launcher.getBoundingClientRect();
    const overlaps = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    return overlaps ? `covered: ${last!.outerHTML.slice(0, 80)}` : 'clear';
  });

describe('AI launcher', () => {
  // A sticky save bar shows as the page loads (the form's footer scrolls with the form on phones):
  // the launcher then stands above it, and at the page's end it sits below the bar again.
  it.each([
    [1440, 900, ['loaded', 'end']],
    [820, 1180, ['loaded', 'end']],
    [390, 844, ['end']],
  ] as const)('at %i × %i it covers neither save button', async (width, height, formAt) => {
    const { page } = setup;
    await page.setViewportSize({ width, height });
    await page.goto(`${standIn.url}/transactions/new?type=DEPOSIT`);
    await page.locator('.ai-dock-launcher').waitFor();
    await page.getByRole('button', { name: 'Save deposit', exact: true }).waitFor();
    for (const at of formAt) await expect.poll(() => reachable(page, 'Save deposit', at), { timeout: 5_000 }).toBe('reachable');
    await page.goto(`${standIn.url}/fire/configuration`);
    await page.getByRole('button', { name: 'Save FIRE plan', exact: true }).waitFor();
    await page.locator('.ai-dock-launcher').waitFor();
    for (const at of ['loaded', 'end'] as const) await expect.poll(() => reachable(page, 'Save FIRE plan', at), { timeout: 5_000 }).toBe('reachable');
  });

  it.each([
    [1440, 900],
    [390, 844],
  ])('at %i × %i every page ends clear of it', async (width, height) => {
    const { page } = setup;
    await page.setViewportSize({ width, height });
    for (const path of ['/dashboard', '/transactions/transactions', '/accounts', '/transactions/new?type=DEPOSIT', '/fire/configuration', '/papers/assets', '/net-worth']) {
      await page.goto(`${standIn.url}${path}`);
      await page.locator('.ai-dock-launcher').waitFor();
      await page.waitForLoadState('networkidle');
      await expect.poll(() => endClear(page), { message: path, timeout: 5_000 }).toBe('clear');
    }
  });
});
