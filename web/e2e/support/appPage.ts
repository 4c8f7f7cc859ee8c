// Helpers for browser tests of the application frame: signing in through the
// page, and a recorder of what a user should never meet (error answers and
// console errors) that keeps a lasting list for the end of a test.

import type { Browser, BrowserContext, BrowserContextOptions, Page } from 'playwright-core';
import { PASSWORD } from './api';

export async function signIn(page: Page, base: string, email: string): Promise<void> {
  await page.goto(`${base}/login`);
  await page.fill('input[name="email"]', email);
  await page.fill('input[name="password"]', PASSWORD);
  await page.click('button[type="submit"]');
  // A busy two-core machine running every suite at once can take a while to sign in.
  try {
    await page.waitForURL((url) => !url.pathname.startsWith('/login') && url.pathname !== '/app');
  } catch (error) {
    // Say where the page stood and what it said, so a sign-in that never ends can be told apart from a slow one.
    const said = await page
      .locator('[role="alert"], [role="status"], .ui-callout')
      .allTextContents()
      .catch(() => []);
    throw new Error(`sign-in of ${email} stayed at ${page.url()} (${said.join(' | ') || 'no message shown'}): ${String(error)}`);
  }
}

export async function signedInPage(browser: Browser, base: string, email: string, options: BrowserContextOptions = {}): Promise<Page> {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  await signIn(page, base, email);
  return page;
}

export interface Noise {
  /** Answers of 400 and above, as "METHOD path status". */
  errors: string[];
  console: string[];
}

/** Records error answers and console errors of every page of the context. */
export async function recordNoise(context: BrowserContext): Promise<Noise> {
  const noise: Noise = { errors: [], console: [] };
  context.on('response', (response) => {
    if (response.status() < 400) return;
    const url = new URL(response.url());
    noise.errors.push(`${response.request().method()} ${url.pathname}${url.search} ${response.status()}`);
  });
  context.on('console', (message) => {
    if (message.type() === 'error') noise.console.push(message.text());
  });
  return noise;
}

/** The start-up session restore before sign-in answers 401; everything else counts. */
export const REFRESH_BEFORE_SIGN_IN = 'POST /api/v1/auth/refresh 401';

/** Navigates inside the application (no page load), as a link would. */
export async function goInApp(page: Page, path: string): Promise<void> {
  await page.evaluate((p) => {
    window.history.pushState(null, '', p);
    window.dispatchEvent(new PopStateEvent('popstate'));
  }, path);
}
