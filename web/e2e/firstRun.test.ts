// A new user's first road on the stand-in, and the account's interface
// preferences following the user into a second browser.

import type { Browser, Page, Request } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, PASSWORD, registerAccount } from './support/api';
import { launchBrowser } from './support/browser';
import { goInApp, recordNoise, REFRESH_BEFORE_SIGN_IN, signIn } from './support/appPage';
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

const documentLanguage = (page: Page) => page.evaluate(() => document.documentElement.lang);

/** The links the stand-in printed on its console for a recipient's mails. */
function consoleLinks(to: string): string[] {
  const lines = standIn.console().split('\n');
  const links: string[] = [];
  let current: string | null = null;
  for (const line of lines) {
    const header = /^\[outbox\] to (\S+):/.exec(line);
    if (header) current = header[1]!;
    const link = /^\[outbox\]\s{3}(\S+)$/.exec(line);
    if (link && current === to) links.push(link[1]!);
  }
  return links;
}

describe('first run', () => {
  it('registers, confirms through the console link, sets up a workspace and lands on a ready dashboard with nothing amiss', async () => {
    const context = await browser.newContext({ locale: 'en-GB' });
    const noise = await recordNoise(context);
    const page = await context.newPage();
    await page.goto(`${standIn.url}/register`);
    await page.fill('input[name="displayName"]', 'Nora Lind');
    await page.fill('input[name="email"]', 'nora@example.com');
    await page.fill('input[name="password"]', PASSWORD);
    await page.fill('input[name="passwordConfirmation"]', PASSWORD);
    await page.check('input[name="acceptTerms"]');
    await page.click('button[type="submit"]');
    await page.waitForURL(/\/workspaces$/);

    await expect.poll(() => consoleLinks('nora@example.com').length).toBe(1);
    await page.goto(consoleLinks('nora@example.com')[0]!);
    await page.getByRole('link', { name: 'Continue to Brannoway' }).click();
    await page.waitForURL(/\/workspaces$/);

    await page.fill('input[name="workspaceName"]', 'Lind household');
    await page.getByRole('button', { name: 'Next' }).click();
    await page.getByRole('button', { name: 'Next' }).click();
    await page.fill('input[name="portfolioName"]', 'Long term');
    await page.getByRole('button', { name: 'Next' }).click();
    expect(await page.inputValue('input[name="personName0"]')).toBe('Nora Lind');
    await page.getByRole('button', { name: 'Next' }).click();
    await page.fill('input[name="accountName"]', 'Brokerage');
    await page.getByRole('button', { name: 'Start using Brannoway' }).click();
    await page.waitForURL(/\/dashboard$/);

    // Ready: the set-up entry has gone from the navigation, and the set-up empty state is not shown.
    const sidebar = page.locator('#application-sidebar');
    await expect.poll(() => sidebar.locator('[data-nav-id="configure"]').count()).toBe(0);
    await expect.poll(() => sidebar.locator('[data-nav-id="workspace-configuration"]:not([aria-disabled])').count()).toBe(1);
    expect(await page.locator('.data-empty-state').count()).toBe(0);

    // Reload: the session comes back, still ready.
    await page.reload();
    await expect.poll(() => page.locator('[data-nav-id="workspace-configuration"]:not([aria-disabled])').count()).toBe(1);
    expect(await page.locator('.data-empty-state').count()).toBe(0);

    // Let the background reads (prefetch, counters) run before judging what was met.
    await page.waitForLoadState('networkidle');
    expect(noise.errors.filter((line) => line !== REFRESH_BEFORE_SIGN_IN)).toEqual([]);
    expect(noise.errors.filter((line) => line === REFRESH_BEFORE_SIGN_IN)).toHaveLength(1);
    // Chromium reports a refused request on the console: the start-up refresh's 401 is the only one allowed.
    expect(noise.console.filter((text) => !/status of 401/.test(text))).toEqual([]);
    expect(noise.console.filter((text) => /status of 401/.test(text)).length).toBeLessThanOrEqual(1);
    await context.close();
  });

  it('a Polish browser opening /login directly stays Polish, also after signing in', async () => {
    await registerAccount(standIn.url, 'piotr@example.com', 'Piotr Nowak');
    const context = await browser.newContext({ locale: 'pl-PL' });
    const page = await context.newPage();
    await page.goto(`${standIn.url}/login`);
    await expect.poll(() => documentLanguage(page)).toBe('pl');
    expect(await page.evaluate(() => localStorage.getItem('tallowmere:language'))).toBe('pl');
    await page.reload();
    await expect.poll(() => documentLanguage(page)).toBe('pl');
    await page.fill('input[name="email"]', 'piotr@example.com');
    await page.fill('input[name="password"]', PASSWORD);
    await page.click('button[type="submit"]');
    await page.waitForURL(/\/workspaces$/);
    await expect.poll(() => page.getByRole('heading', { name: 'Skonfiguruj pierwszą przestrzeń' }).count()).toBe(1);
    expect(await documentLanguage(page)).toBe('pl');
    await context.close();
  });
});

describe('account interface preferences', () => {
  it('theme, accent, text size and language chosen in one browser apply in another after sign-in; a failed save keeps the fields for the next one', async () => {
    const { accessToken } = await registerAccount(standIn.url, 'iris@example.com', 'Iris Park');
    const first = await browser.newContext({ locale: 'en-GB', colorScheme: 'light' });
    const page = await first.newPage();
    await signIn(page, standIn.url, 'iris@example.com');
    await goInApp(page, '/settings/appearance');
    await page.getByRole('button', { name: 'Dark', exact: true }).click();
    await page.getByRole('button', { name: 'Teal', exact: true }).click();
    await page.getByRole('button', { name: 'Large · 16' }).click();
    await page.getByLabel('Language').selectOption('pl');
    const stored = () => call(standIn.url, 'GET', '/auth/me', undefined, accessToken) as Promise<Record<string, unknown>>;
    await expect
      .poll(async () => {
        const me = await stored();
        return [me.themePreference, me.accentPreference, me.fontSizePreference, me.languagePreference];
      })
      .toEqual(['DARK', 'teal', 'LARGE', 'pl']);

    // A second browser with other device defaults takes the account's choices once signed in.
    const second = await browser.newContext({ locale: 'en-GB', colorScheme: 'light' });
    const other = await second.newPage();
    await signIn(other, standIn.url, 'iris@example.com');
    const attributes = () =>
      other.evaluate(() => ['data-theme', 'data-accent', 'data-font-size', 'lang'].map((name) => document.documentElement.getAttribute(name)));
    await expect.poll(attributes).toEqual(['dark', 'teal', 'large', 'pl']);

    // The save of the next change fails: the account keeps what it had, and the
    // following change sends the failed field again together with its own.
    const sent: Record<string, unknown>[] = [];
    other.on('request', (request: Request) => {
      if (request.method() === 'PATCH' && request.url().endsWith('/auth/me/preferences')) sent.push(request.postDataJSON());
    });
    await other.route('**/api/v1/auth/me/preferences', (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":{"message":"down","code":null}}' }));
    await goInApp(other, '/settings/appearance');
    await other.getByRole('button', { name: 'Jasny', exact: true }).click();
    await expect.poll(() => sent.length).toBe(1);
    expect(sent[0]).toEqual({ themePreference: 'LIGHT' });
    expect((await stored()).themePreference).toBe('DARK');
    await other.unroute('**/api/v1/auth/me/preferences');
    await other.getByRole('button', { name: 'Pomarańczowy', exact: true }).click();
    await expect.poll(async () => [(await stored()).themePreference, (await stored()).accentPreference]).toEqual(['LIGHT', 'orange']);
    expect(sent[1]).toEqual({ themePreference: 'LIGHT', accentPreference: 'orange' });
    await first.close();
    await second.close();
  });
});
