import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, PASSWORD, registerAccount } from './support/api';
import { launchBrowser } from './support/browser';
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

type Call = (method: string, path: string, body?: unknown) => Promise<any>;

const PLAN = {
  expectedAnnualReturn: '6', annualInflation: '2.5', safeWithdrawalRate: '4', desiredMonthlySpending: '7000', desiredMonthlySpendingBaseDate: '2026-01-01',
  projectionEndMonth: '2085-12', householdSize: 1, includePropertyIncome: true,
  contributionPhases: [{ fromMonth: '2026-01', toMonth: '2045-12', monthlyAmount: '5000' }],
};

/** The fixture: one person, one brokerage account holding cash, and the saved plan. */
async function seed(request: Call, workspaceId: string, plan: Record<string, unknown> = PLAN): Promise<void> {
  const portfolio = await request('POST', '/portfolios', { name: 'Main' });
  const person = await request('POST', `/workspaces/${workspaceId}/people`, { name: 'Ala', birthMonth: '1985-04', hasEarlyRetirementRights: false });
  const account = await request('POST', '/accounts', {
    portfolioId: portfolio.id, name: 'Brokerage', ownerPersonId: person.id, liquidity: 'HIGH', includeInFire: true,
    supportedCurrencies: ['PLN'], kind: 'INVESTMENT', investmentAccountType: 'STANDARD',
  });
  await request('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: '2026-02-02T08:00:00.000Z', currency: 'PLN', amount: '320000' });
  await request('PUT', '/fire-plan', { ...plan, householdPersonIds: [person.id] });
}

function cloudCall(token: string, workspaceId: string): Call {
  return async (method, path, body) => {
    const reply = await fetch(`${standIn.url}/api/v1${path}`, {
      method,
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}`, 'X-Workspace-Id': workspaceId },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await reply.text();
    if (!reply.ok) throw new Error(`${method} ${path}: ${reply.status} ${text}`);
    return text ? JSON.parse(text).data : null;
  };
}

async function signIn(email: string, select?: { id: string; storageMode: string }): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1440, height: 1000 } });
  const page = await context.newPage();
  await page.goto(`${standIn.url}/login`);
  if (select) {
    await page.evaluate((ws) => {
      localStorage.setItem('tallowmere:last-selected-workspace', ws.id);
      localStorage.setItem('tallowmere:last-selected-workspace-storage-mode', ws.storageMode);
    }, select);
  }
  await page.fill('input[name="email"]', email);
  await page.fill('input[name="password"]', PASSWORD);
  await page.click('button[type="submit"]');
  await page.waitForURL((url) => !url.pathname.startsWith('/login') && url.pathname !== '/app');
  return page;
}

/** Navigates inside the application (no page load), as a link would. */
async function goInApp(page: Page, path: string) {
  await page.evaluate((p) => {
    window.history.pushState(null, '', p);
    window.dispatchEvent(new PopStateEvent('popstate'));
  }, path);
}

/** Lays the fixture into a PRIVATE workspace's browser vault through the page's local service. */
async function seedPrivate(page: Page, workspace: Record<string, unknown>): Promise<void> {
  await page.evaluate(`(async (code) => {
    const url = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
    window.fireSeed = await import(url);
    URL.revokeObjectURL(url);
  })(${JSON.stringify(pageCode)})`);
  await page.evaluate(async (ws) => {
    const { store } = (window as any).fireSeed;
    await store.createPrivateVault(ws);
  }, workspace);
  const request: Call = (method, path, body) =>
    page.evaluate(([id, m, p, b]) => (window as any).fireSeed.call(id, m, p, b), [workspace.id as string, method, path, body] as const);
  await seed(request, workspace.id as string);
}

interface Hero {
  date: string;
  today: string;
  nominal: string;
  capital: string;
  coverage: string;
  ratio: string;
}

async function hero(page: Page): Promise<Hero> {
  const text = (id: string) => page.locator(`[data-testid="${id}"]`).textContent() as Promise<string>;
  await page.locator('[data-testid="fire-date"]').waitFor();
  return {
    date: await text('fire-date'),
    today: await text('fire-target-today'),
    nominal: await text('fire-target-nominal'),
    capital: await text('fire-capital'),
    coverage: await text('fire-coverage'),
    ratio: await text('fire-capital-ratio'),
  };
}

/**
 * Leaves the page and comes back: the state must be there in the first frame, without the entry panel,
 * even when the first screen (the return variants) was still computing when the page was left.
 */
async function reenter(page: Page): Promise<{ panelSeen: boolean; heroAtOnce: boolean }> {
  await goInApp(page, '/settings');
  // The address changes at once, the page only when the router's transition commits: coming back
  // before that would never have left the FIRE page.
  await page.getByRole('heading', { level: 1, name: 'Settings' }).waitFor();
  await page.locator('[data-testid="fire-page"]').waitFor({ state: 'detached' });
  await page.evaluate(() => {
    const seen = { panel: false, hero: false };
    (window as any).fireReentry = seen;
    const observer = new MutationObserver(() => {
      if (document.querySelector('[data-testid="fire-entry-progress"]')) seen.panel = true;
      if (document.querySelector('[data-testid="fire-page"]') && !seen.hero) {
        seen.hero = Boolean(document.querySelector('[data-testid="fire-date"]'));
        observer.disconnect();
      }
    });
    observer.observe(document.body, { childList: true, subtree: true });
  });
  await goInApp(page, '/fire/plan');
  await page.locator('[data-testid="fire-page"]').waitFor();
  const seen = await page.evaluate(() => (window as any).fireReentry);
  return { panelSeen: seen.panel, heroAtOnce: seen.hero };
}

async function resilienceVerdict(page: Page): Promise<string> {
  await page.getByRole('tab', { name: 'Resilience' }).click();
  await page.waitForURL(/\/fire\/resilience$/);
  const verdict = page.locator('[data-testid="fire-resilience-verdict"] strong');
  await verdict.waitFor({ timeout: 180_000 });
  return (await verdict.textContent()) ?? '';
}

const VERDICTS = ['The plan is resilient', 'The plan has moderate resilience', 'The plan needs a larger safety margin'];

describe('FIRE plan page', () => {
  it('one fixture as PRIVATE and CLOUD: same date and figures, the server snapshot shares the input hash, re-entry at once, resilience on both roads', async () => {
    const fionaEmail = freshEmail('fiona');
    const owner = await registerAccount(standIn.url, fionaEmail, 'Fiona');
    const cloud = (await call(standIn.url, 'POST', '/workspaces', { name: 'Cloud home', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' }, owner.accessToken)) as { id: string };
    await seed(cloudCall(owner.accessToken, cloud.id), cloud.id);
    const vault = (await call(standIn.url, 'POST', '/workspaces', { name: 'Vault home', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE' }, owner.accessToken)) as Record<string, unknown>;

    // CLOUD
    const cloudPage = await signIn(fionaEmail, { id: cloud.id, storageMode: 'CLOUD' });
    const before = await cloudPage.evaluate(() => history.length);
    await goInApp(cloudPage, '/fire?tab=scenarios');
    await cloudPage.waitForURL(/\/fire\/scenarios$/);
    expect(await cloudPage.evaluate(() => history.length)).toBe(before + 1);
    await goInApp(cloudPage, '/fire/plan');
    const cloudHero = await hero(cloudPage);
    const served = await cloudCall(owner.accessToken, cloud.id)('GET', '/fire-plan/projection?detail=compact');
    await expect.poll(() => cloudPage.locator('[data-testid="fire-page"]').getAttribute('data-input-hash')).toBe(served.inputHash);
    expect(await cloudPage.locator('[data-testid="fire-page"]').getAttribute('data-shown-hash')).toBe(served.inputHash);
    expect(await reenter(cloudPage)).toEqual({ panelSeen: false, heroAtOnce: true });
    expect(VERDICTS).toContain(await resilienceVerdict(cloudPage));

    // PRIVATE: the same fixture in the browser vault.
    const privatePage = await signIn(fionaEmail);
    await seedPrivate(privatePage, { ...vault, role: 'OWNER' });
    await privatePage.evaluate((id) => {
      localStorage.setItem('tallowmere:last-selected-workspace', id);
      localStorage.setItem('tallowmere:last-selected-workspace-storage-mode', 'PRIVATE');
    }, vault.id as string);
    await privatePage.goto(`${standIn.url}/app`);
    await privatePage.waitForURL(/\/dashboard$/);
    await goInApp(privatePage, '/fire/plan');
    const privateHero = await hero(privatePage);
    expect(privateHero).toEqual(cloudHero);
    expect(cloudHero.date).toMatch(/^[A-Z][a-z]+ \d{4}$/);
    expect(await reenter(privatePage)).toEqual({ panelSeen: false, heroAtOnce: true });
    expect(VERDICTS).toContain(await resilienceVerdict(privatePage));
    // The PRIVATE runs are in the device's worker log.
    const logged = await privatePage.evaluate((id) => JSON.parse(localStorage.getItem(`tallowmere.private-vault-worker-log.${id}`) ?? '[]'), vault.id as string);
    const kinds = (logged as Array<{ kind: string; status: string }>).filter((e) => e.status === 'COMPLETE').map((e) => e.kind);
    expect(kinds).toEqual(expect.arrayContaining(['FIRE_PROJECTION', 'FIRE_RESILIENCE']));
    await cloudPage.context().close();
    await privatePage.context().close();
  });

  it('a saved plan without an end month shows the set-up state', async () => {
    const noahEmail = freshEmail('noah');
    const owner = await registerAccount(standIn.url, noahEmail, 'Noah');
    const ws = (await call(standIn.url, 'POST', '/workspaces', { name: 'Open-ended', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' }, owner.accessToken)) as { id: string };
    await seed(cloudCall(owner.accessToken, ws.id), ws.id);
    const page = await signIn(noahEmail, { id: ws.id, storageMode: 'CLOUD' });
    // The stand-in always stores an end month; the page gets a saved plan that has none.
    await page.route('**/api/v1/fire-plan?eod=true', async (route) => {
      const answer = await route.fetch();
      const body = await answer.json();
      body.data.projectionEndMonth = '';
      await route.fulfill({ response: answer, json: body });
    });
    await goInApp(page, '/fire/plan');
    await expect.poll(() => page.getByText('Build your FIRE plan before viewing the projection').count()).toBe(1);
    expect(await page.locator('[data-testid="fire-date"]').count()).toBe(0);
    await page.context().close();
  });

  it('a failed "/properties" read is listed with Retry, and Retry brings the page back once the read works', async () => {
    const polaEmail = freshEmail('pola');
    const owner = await registerAccount(standIn.url, polaEmail, 'Pola');
    const ws = (await call(standIn.url, 'POST', '/workspaces', { name: 'Flaky', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' }, owner.accessToken)) as { id: string };
    await seed(cloudCall(owner.accessToken, ws.id), ws.id);
    const page = await signIn(polaEmail, { id: ws.id, storageMode: 'CLOUD' });
    const failing = (route: import('playwright-core').Route) => route.fulfill({ status: 503, json: { error: { message: 'Down', code: 'UNAVAILABLE', details: {} } } });
    await page.route('**/api/v1/properties', failing);
    await goInApp(page, '/fire/plan');
    const notice = page.locator('[data-testid="fire-quality-notice"]');
    await expect.poll(() => notice.getAttribute('data-kind')).toBe('STALE');
    expect(await notice.locator('.fire-notice-headline').textContent()).toBe('Some FIRE data could not be refreshed · 1 issue');
    await notice.getByRole('button', { name: /Show/ }).click();
    expect(await notice.locator('.fire-notice-group').getAttribute('data-problem')).toBe('SOURCE_UNAVAILABLE');
    await page.unroute('**/api/v1/properties', failing);
    await notice.getByRole('button', { name: 'Retry' }).click();
    await expect.poll(() => page.locator('[data-testid="fire-quality-notice"]').count()).toBe(0);
    await page.locator('[data-testid="fire-date"]').waitFor();
    await page.context().close();
  });
});
