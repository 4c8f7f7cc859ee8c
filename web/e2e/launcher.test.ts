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

/** Whether the point at the middle of the element hits the element itself (nothing lies over it). */
const reachable = (page: Page, name: string) =>
  page.getByRole('button', { name, exact: true }).evaluate((button) => {
    const box = button.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return hit !== null && (hit === button || button.contains(hit));
  });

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
  it('on a computer screen it covers neither save button', async () => {
    const { page } = setup;
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(`${standIn.url}/transactions/new?type=DEPOSIT`);
    await page.locator('.ai-dock-launcher').waitFor();
    const save = page.getByRole('button', { name: 'Save deposit', exact: true });
    await save.waitFor();
    await expect.poll(() => reachable(page, 'Save deposit')).toBe(true);
    await page.goto(`${standIn.url}/fire/configuration`);
    await page.getByRole('button', { name: 'Save FIRE plan', exact: true }).waitFor();
    await page.locator('.ai-dock-launcher').waitFor();
    await expect.poll(() => reachable(page, 'Save FIRE plan')).toBe(true);
  });

  it.each([
    [1440, 900],
    [390, 844],
  ])('at %i × %i every page ends clear of it', async (width, height) => {
    const { page } = setup;
    await page.setViewportSize({ width, height });
    for (const path of ['/dashboard', '/transactions/transactions', '/accounts']) {
      await page.goto(`${standIn.url}${path}`);
      await page.locator('.ai-dock-launcher').waitFor();
      await page.waitForLoadState('networkidle');
      expect(await endClear(page), path).toBe('clear');
    }
  });
});
