import type { Browser, Page, Request } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, registerAccount } from './support/api';
import { launchBrowser } from './support/browser';
import { cloudCall, goInApp, openPrivate, privateCall, seedFire, signIn, type Call } from './support/fireFixture';
import { moduleText } from './support/moduleBundle';
import { startStandIn, type RunningStandIn } from './support/standIn';

let standIn: RunningStandIn;
let browser: Browser;
let pageCode: string;

beforeAll(async () => {
  [standIn, browser, pageCode] = await Promise.all([startStandIn(), launchBrowser({ testModules: true }), moduleText(new URL('./support/firePage.ts', import.meta.url))]);
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

// A new address for every run of a test, so that a test run again after a failure can register anew.
const freshEmail = (name: string) => `${name}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}@example.com`;

/** Tall enough for the whole list, so that a drag reaches every row. */
const TALL = { width: 1440, height: 2400 };
const row = (page: Page, id: string) => page.locator(`[data-scenario-id="${id}"]`).first();
const statuses = (page: Page) => page.locator('[data-testid="fire-scenario-status"]').allTextContents();

/** Waits until every listed scenario has its result. */
async function settled(page: Page): Promise<string[]> {
  await expect.poll(async () => {
    const list = await statuses(page);
    return list.length > 0 && list.every((s) => s !== 'Waiting to be calculated');
  }).toBe(true);
  return statuses(page);
}

async function dragOnto(page: Page, fromId: string, toId: string) {
  const handle = row(page, fromId).locator('.fire-drag-handle').first();
  const from = (await handle.boundingBox())!;
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2 + 10, { steps: 2 });
  const to = (await row(page, toId).locator('.fire-scenario-main').first().boundingBox())!;
  await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 8 });
  await page.mouse.up();
}

async function scenarioRoad(page: Page, request: Call, workspaceId: string, network: boolean) {
  const puts: Request[] = [];
  const planReads: Request[] = [];
  page.on('request', (r) => {
    if (r.method() === 'PUT' && r.url().endsWith('/fire-plan/scenarios')) puts.push(r);
    if (r.method() === 'GET' && r.url().includes('/fire-plan?eod=true')) planReads.push(r);
  });
  await goInApp(page, '/fire/scenarios');
  await page.locator('[data-testid="fire-scenarios-view"]').waitFor();
  const first = await settled(page);
  expect(first).toContain('Select a property to calculate this scenario');
  expect(first.some((s) => /^\d+ months later · \d+[.,]\d% longer$/.test(s))).toBe(true);
  expect(first.some((s) => /^\d+ months earlier · \d+[.,]\d% shorter$/.test(s))).toBe(true);
  expect(await page.locator('[data-testid="fire-impact"] .fire-impact-bar').count()).toBeGreaterThan(0);

  // Add "Contribution break" and group it with "Better return".
  await page.getByRole('button', { name: '+ Add scenario' }).click();
  await page.locator('[data-testid="fire-scenario-type"]').selectOption('contribution-pause');
  await page.getByRole('dialog').getByRole('button', { name: 'Add', exact: true }).click();
  const added = page.locator('[data-scenario-id^="custom-scenario-"]').first();
  await added.waitFor();
  const addedId = (await added.getAttribute('data-scenario-id'))!;
  expect(await added.locator('[data-testid="fire-scenario-label"]').first().textContent()).toBe('Contribution break');
  await expect.poll(async () => ((await request('GET', '/fire-plan')).scenarioSettings?.customIncomeScenarios ?? []).length).toBe(1);
  const putsBefore = puts.length;
  await added.locator('.fire-scenario-main').first().click();
  await expect.poll(() => page.locator('[data-testid="fire-scenario-editor"]').count()).toBe(0);
  await dragOnto(page, addedId, 'higher-return');
  const composite = page.locator('[data-scenario-id^="composite-"]').first();
  await composite.waitFor();
  expect(await composite.locator('[data-testid="fire-scenario-label"]').first().textContent()).toBe('Better return');
  expect(await composite.locator(`[data-scenario-id="${addedId}"]`).count()).toBe(1);
  expect(await composite.locator('[data-scenario-id="higher-return"]').count()).toBe(1);
  await settled(page);
  const compositeStatus = await composite.locator('[data-testid="fire-scenario-status"]').first().textContent();
  expect(compositeStatus).toMatch(/^\d+ months (earlier|later) · \d+[.,]\d% (shorter|longer)$|^No change to the FIRE date$/);
  await expect.poll(async () => ((await request('GET', '/fire-plan')).scenarioSettings?.compositeScenarios ?? []).length).toBe(1);
  const stored = (await request('GET', '/fire-plan')).scenarioSettings;
  expect(stored.compositeScenarios[0]).toMatchObject({ label: 'Better return', scenarioIds: ['higher-return', addedId] });
  if (network) expect(puts.length - putsBefore).toBe(1);

  // A reload finds them.
  await page.reload();
  await composite.waitFor();
  expect(await composite.locator(`[data-scenario-id="${addedId}"] [data-testid="fire-scenario-label"]`).textContent()).toBe('Contribution break');

  // Another writer: the event for another workspace leaves the view as it is, the one for this workspace reloads it.
  await settled(page);
  await request('PUT', '/fire-plan/scenarios', { scenarioSettings: { ...stored, scenarioLabels: { 'lower-return': 'Careful path' } } });
  const readsBefore = planReads.length;
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('tallowmere:fire-scenarios-changed', { detail: { workspaceId: 'someone-else' } })));
  await row(page, 'lower-return').locator('.fire-scenario-main').first().click();
  await page.locator('[data-testid="fire-scenario-editor"]').waitFor();
  if (network) expect(planReads.length).toBe(readsBefore);
  expect(await row(page, 'lower-return').locator('[data-testid="fire-scenario-label"]').first().textContent()).toBe('More cautious return');
  await page.evaluate((id) => window.dispatchEvent(new CustomEvent('tallowmere:fire-scenarios-changed', { detail: { workspaceId: id } })), workspaceId);
  await expect.poll(() => row(page, 'lower-return').locator('[data-testid="fire-scenario-label"]').first().textContent()).toBe('Careful path');

  // The selected composite on the timeline: its own projection, with its FIRE row. The reload above
  // calculates the scenarios again, and the button waits for the composite's date.
  await settled(page);
  await composite.locator('.fire-scenario-main').first().click();
  await page.locator('[data-testid="fire-scenario-editor"]').getByRole('button', { name: 'Show on timeline →' }).click();
  await page.waitForURL(/\/fire\/timeline\?scenario=composite-/);
  await expect.poll(() => page.getByText('Scenario: Better return').count()).toBe(1);
  await page.locator('[data-timeline-kind="fire"]').waitFor();
  await page.goBack();
  await composite.waitFor();

  // Deleting the composite hides its catalogue member until "Restore defaults".
  if ((await page.locator('[data-testid="fire-scenario-editor"]').count()) === 0) await composite.locator('.fire-scenario-main').first().click();
  await page.locator('[data-testid="fire-scenario-editor"]').getByRole('button', { name: 'Delete' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
  await expect.poll(() => page.locator('[data-scenario-id^="composite-"]').count()).toBe(0);
  expect(await page.locator('[data-scenario-id="higher-return"]').count()).toBe(0);
  expect(await page.locator(`[data-scenario-id="${addedId}"]`).count()).toBe(0);
  await expect.poll(async () => (await request('GET', '/fire-plan')).scenarioSettings?.hiddenDefaultScenarioIds).toEqual(['higher-return']);
  expect((await request('GET', '/fire-plan')).scenarioSettings.compositeScenarios).toEqual([]);
  await page.getByRole('button', { name: 'Restore defaults' }).click();
  await row(page, 'higher-return').waitFor();
  await expect.poll(async () => (await request('GET', '/fire-plan')).scenarioSettings?.hiddenDefaultScenarioIds).toEqual([]);
}

describe('FIRE scenarios', () => {
  it('CLOUD: add, group, reload, react to other writers, delete and restore', async () => {
    const saraEmail = freshEmail('sara');
    const owner = await registerAccount(standIn.url, saraEmail, 'Sara');
    const ws = (await call(standIn.url, 'POST', '/workspaces', { name: 'Scenario home', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' }, owner.accessToken)) as { id: string };
    const request = cloudCall(standIn.url, owner.accessToken, ws.id);
    await seedFire(request, ws.id);
    const page = await signIn(browser, standIn.url, saraEmail, { id: ws.id, storageMode: 'CLOUD' }, TALL);
    await scenarioRoad(page, request, ws.id, true);
    await page.context().close();
  });

  it('CLOUD: the timeline explains the FIRE date, life on FIRE opens each row\'s withdrawal sources', async () => {
    const lenaEmail = freshEmail('lena');
    const owner = await registerAccount(standIn.url, lenaEmail, 'Lena');
    const ws = (await call(standIn.url, 'POST', '/workspaces', { name: 'Life home', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' }, owner.accessToken)) as { id: string };
    const request = cloudCall(standIn.url, owner.accessToken, ws.id);
    await seedFire(request, ws.id);
    const page = await signIn(browser, standIn.url, lenaEmail, { id: ws.id, storageMode: 'CLOUD' }, TALL);
    await goInApp(page, '/fire/timeline');
    const explanation = page.locator('[data-testid="fire-date-explanation"]');
    await explanation.waitFor();
    expect(await explanation.locator('h3').textContent()).toBe('How we determine the FIRE date');
    expect(await page.getByRole('button', { name: '20 years' }).getAttribute('aria-pressed')).toBe('true');
    await goInApp(page, '/fire/life-on-fire');
    const toggle = page.locator('[data-testid="fire-life-sources-toggle"]').first();
    await toggle.waitFor();
    await toggle.click();
    const sources = page.locator('[data-testid="fire-life-sources"]');
    await sources.waitFor();
    expect(await sources.locator('tbody tr').count()).toBeGreaterThan(0);
    expect(await sources.locator('tbody tr').first().locator('th').textContent()).toContain('Brokerage');

    // The FIRE date history waits while the server still builds the valuation history (it would after the
    // seed's writes have rested; here it is asked to at once), then settles by itself: the past months
    // recalculated, the change since the start shown.
    await goInApp(page, '/fire/fire-history');
    await expect.poll(() => page.getByText('Updating history…').count()).toBe(1);
    await request('POST', '/account-history/recalculate');
    const history = page.locator('[data-testid="fire-history-table"]');
    await history.waitFor();
    expect(await history.locator('tbody tr').count()).toBeGreaterThan(1);
    expect(await page.getByTestId('fire-history-since-start').textContent()).toMatch(/^—$|^no change$|^[+−]\d+ months?$/);
    await page.context().close();
  });

  it('PRIVATE: the same through the browser vault', async () => {
    const piaEmail = freshEmail('pia');
    const owner = await registerAccount(standIn.url, piaEmail, 'Pia');
    const vault = (await call(standIn.url, 'POST', '/workspaces', { name: 'Vault scenarios', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE' }, owner.accessToken)) as Record<string, unknown>;
    const page = await signIn(browser, standIn.url, piaEmail, undefined, TALL);
    const request = await privateCall(page, pageCode, { ...vault, role: 'OWNER' });
    await seedFire(request, vault.id as string);
    await openPrivate(page, standIn.url, vault.id as string);
    await scenarioRoad(page, request, vault.id as string, false);
    await page.context().close();
  });
});
