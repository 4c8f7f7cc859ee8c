// The FIRE pages' browser-test fixture: a saved plan with one person and its
// accounts, laid into a CLOUD workspace on the stand-in or a PRIVATE one
// through the page's own local service; sign-in and in-app navigation.

import type { Browser, Page } from 'playwright-core';
import { PASSWORD } from './api';

export type Call = (method: string, path: string, body?: unknown) => Promise<any>;

export const FIRE_PLAN = {
  expectedAnnualReturn: '6', annualInflation: '2.5', safeWithdrawalRate: '4', desiredMonthlySpending: '7000', desiredMonthlySpendingBaseDate: '2026-01-01',
  projectionEndMonth: '2085-12', householdSize: 1, includePropertyIncome: true,
  contributionPhases: [{ fromMonth: '2026-01', toMonth: '2045-12', monthlyAmount: '5000' }],
};

export interface FireSeed { personId: string; accountIds: Record<string, string> }

/** One person, a brokerage account holding cash, optional more accounts, and the saved plan. */
export async function seedFire(
  request: Call, workspaceId: string,
  extraAccounts: Array<{ name: string; type: string }> = [],
  plan: Record<string, unknown> = FIRE_PLAN,
): Promise<FireSeed> {
  const portfolio = await request('POST', '/portfolios', { name: 'Main' });
  const person = await request('POST', `/workspaces/${workspaceId}/people`, { name: 'Ala', birthMonth: '1985-04', hasEarlyRetirementRights: false });
  const accountIds: Record<string, string> = {};
  for (const { name, type } of [{ name: 'Brokerage', type: 'STANDARD' }, ...extraAccounts]) {
    const account = await request('POST', '/accounts', {
      portfolioId: portfolio.id, name, ownerPersonId: person.id, liquidity: 'HIGH', includeInFire: true,
      supportedCurrencies: ['PLN'], kind: 'INVESTMENT', investmentAccountType: type,
    });
    accountIds[name] = account.id;
  }
  await request('POST', '/transactions', { accountId: accountIds.Brokerage, type: 'DEPOSIT', occurredAt: '2026-02-02T08:00:00.000Z', currency: 'PLN', amount: '320000' });
  await request('PUT', '/fire-plan', { ...plan, householdPersonIds: [person.id] });
  return { personId: person.id, accountIds };
}

export function cloudCall(baseUrl: string, token: string, workspaceId: string): Call {
  return async (method, path, body) => {
    const reply = await fetch(`${baseUrl}/api/v1${path}`, {
      method,
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}`, 'X-Workspace-Id': workspaceId },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await reply.text();
    if (!reply.ok) throw new Error(`${method} ${path}: ${reply.status} ${text}`);
    return text ? JSON.parse(text).data : null;
  };
}

export async function signIn(browser: Browser, baseUrl: string, email: string, select?: { id: string; storageMode: string }, viewport = { width: 1440, height: 1000 }): Promise<Page> {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  await page.goto(`${baseUrl}/login`);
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
export async function goInApp(page: Page, path: string): Promise<void> {
  await page.evaluate((p) => {
    window.history.pushState(null, '', p);
    window.dispatchEvent(new PopStateEvent('popstate'));
  }, path);
}

/**
 * Creates a PRIVATE workspace's vault through the page's own store and local
 * service (a test module) and answers a request caller for it; the caller
 * loads the module again after a page load.
 */
export async function privateCall(page: Page, moduleCode: string, workspace: Record<string, unknown>): Promise<Call> {
  const load = () => page.evaluate(`(async (code) => {
    if (window.fireSeed) return;
    const url = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
    window.fireSeed = await import(url);
    URL.revokeObjectURL(url);
  })(${JSON.stringify(moduleCode)})`);
  await load();
  await page.evaluate(async (ws) => {
    await (window as any).fireSeed.store.createPrivateVault(ws);
  }, workspace);
  return async (method, path, body) => {
    await load();
    return page.evaluate(([id, m, p, b]) => (window as any).fireSeed.call(id, m, p, b), [workspace.id as string, method, path, body] as const);
  };
}

/** Opens the PRIVATE workspace in the page. */
export async function openPrivate(page: Page, baseUrl: string, workspaceId: string): Promise<void> {
  await page.evaluate((id) => {
    localStorage.setItem('tallowmere:last-selected-workspace', id);
    localStorage.setItem('tallowmere:last-selected-workspace-storage-mode', 'PRIVATE');
  }, workspaceId);
  await page.goto(`${baseUrl}/app`);
  await page.waitForURL(/\/dashboard$/);
}
