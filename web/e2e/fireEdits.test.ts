import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, registerAccount } from './support/api';
import { launchBrowser } from './support/browser';
import { cloudCall, goInApp, seedFire, signIn, type Call } from './support/fireFixture';
import { startStandIn, type RunningStandIn } from './support/standIn';

let standIn: RunningStandIn;
let browser: Browser;

beforeAll(async () => {
  [standIn, browser] = await Promise.all([startStandIn(), launchBrowser()]);
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

const freshEmail = (name: string) => `${name}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}@example.com`;

/** A signed-in page on a seeded CLOUD workspace with a saved FIRE plan. */
async function firePage(name: string): Promise<{ page: Page; request: Call }> {
  const email = freshEmail(name);
  const owner = await registerAccount(standIn.url, email, name);
  const ws = (await call(standIn.url, 'POST', '/workspaces', { name: `${name} home`, baseCurrency: 'PLN', timezone: 'Europe/Warsaw' }, owner.accessToken)) as { id: string };
  const request = cloudCall(standIn.url, owner.accessToken, ws.id);
  await seedFire(request, ws.id);
  const page = await signIn(browser, standIn.url, email, { id: ws.id, storageMode: 'CLOUD' }, { width: 1440, height: 2400 });
  return { page, request };
}

const storedScenarios = async (request: Call) => (await request('GET', '/fire-plan')).scenarioSettings ?? {};
const valueField = (page: Page, id: string) => page.locator(`[data-scenario-id="${id}"] [data-testid="fire-scenario-value"]`).first();
const valueOf = async (page: Page, id: string) => Number((await valueField(page, id).inputValue()).replace(',', '.'));

async function openScenario(page: Page, id: string) {
  await goInApp(page, `/fire/scenarios?scenario=${id}`);
  await valueField(page, id).waitFor({ timeout: 90_000 });
}

/** Clicks "+" of the open scenario's value and leaves at once by `leave`. */
async function plusThenLeave(page: Page, id: string, leave: () => Promise<unknown>) {
  await page.locator(`[data-scenario-id="${id}"] [data-testid="fire-scenario-editor"] .fire-spin-control button`).nth(1).click();
  await leave();
}

describe('FIRE scenario edits are kept', () => {
  it('typing a value stores the whole number; a change made just before leaving the view or reloading is stored', async () => {
    const { page, request } = await firePage('Tess');
    await openScenario(page, 'higher-contributions');
    const field = valueField(page, 'higher-contributions');
    await field.selectText();
    await field.pressSequentially('15');
    expect(await field.inputValue()).toBe('15');
    await expect.poll(async () => (await storedScenarios(request)).contributionIncreasePercent, { timeout: 30_000 }).toBe(15);

    // "+" on "Better return", then the "Overview" tab at once: the save still goes out.
    await openScenario(page, 'higher-return');
    const before = await valueOf(page, 'higher-return');
    await plusThenLeave(page, 'higher-return', () => page.getByRole('tab', { name: 'Overview' }).click());
    await expect.poll(async () => (await storedScenarios(request)).returnIncreasePoints, { timeout: 30_000 }).toBeCloseTo(before + 0.1, 6);
    await page.reload();
    await openScenario(page, 'higher-return');
    expect(await valueOf(page, 'higher-return')).toBeCloseTo(before + 0.1, 6);

    // "+" then a browser reload at once: the change is stored by the page that comes back, if not before.
    await plusThenLeave(page, 'higher-return', () => page.reload());
    await openScenario(page, 'higher-return');
    await expect.poll(async () => (await storedScenarios(request)).returnIncreasePoints, { timeout: 30_000 }).toBeCloseTo(before + 0.2, 6);
    expect(await valueOf(page, 'higher-return')).toBeCloseTo(before + 0.2, 6);
    await page.context().close();
  });

  it('the value display chosen in the configuration is saved with the plan', async () => {
    const { page, request } = await firePage('Vera');
    await goInApp(page, '/fire/configuration');
    const display = page.locator('[data-testid="fire-cfg-value-display"]');
    await display.waitFor({ timeout: 60_000 });
    await display.getByRole('button', { name: 'Future nominal value' }).click();
    await page.locator('[data-testid="fire-save"]').click();
    await expect.poll(async () => (await request('GET', '/fire-plan')).valueDisplayMode, { timeout: 30_000 }).toBe('FUTURE_NOMINAL_VALUE');
    await page.reload();
    await display.waitFor({ timeout: 60_000 });
    expect(await display.getByRole('button', { name: 'Future nominal value' }).getAttribute('aria-pressed')).toBe('true');
    await page.context().close();
  });
});
