import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, PASSWORD, registerAccount, totp } from './support/api';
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

/** Records the access tokens the server hands out, and counts refresh calls. */
function watchTokens(page: Page) {
  const tokens = new Set<string>();
  let refreshes = 0;
  page.on('request', (request) => {
    if (request.url().endsWith('/api/v1/auth/refresh')) refreshes += 1;
  });
  page.on('response', async (response) => {
    if (!response.url().includes('/api/v1/auth/')) return;
    try {
      const body = await response.json();
      if (typeof body?.data?.accessToken === 'string') tokens.add(body.data.accessToken);
    } catch {
      // not JSON
    }
  });
  return { tokens, refreshes: () => refreshes, resetRefreshes: () => (refreshes = 0) };
}

/** Everything the page keeps in its storages, as one text. */
async function storedText(page: Page, context: BrowserContext): Promise<string> {
  const inPage = await page.evaluate(async () => {
    const dump = (s: Storage) => Object.keys(s).map((k) => `${k}=${s.getItem(k)}`);
    const databases = (await indexedDB.databases?.()) ?? [];
    return [...dump(localStorage), ...dump(sessionStorage), document.cookie, ...databases.map((d) => d.name ?? '')].join('\n');
  });
  const cookies = (await context.cookies()).map((c) => `${c.name}=${c.value}`).join('\n');
  return `${inPage}\n${cookies}`;
}

async function signIn(page: Page, email: string, password = PASSWORD) {
  await page.goto(`${standIn.url}/login`);
  await page.fill('input[name="email"]', email);
  await page.fill('input[name="password"]', password);
  await page.click('button[type="submit"]');
}

const signedInAs = (page: Page) => page.getByTestId('signed-in-as');
const errorText = (page: Page) => page.locator('.auth-error .ui-callout-copy').first().textContent();

describe('registration, confirmation and sign-in', () => {
  it('registers, confirms by the mailed link, signs in, and stays signed in across a reload with one refresh and no token in storage', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    const watch = watchTokens(page);
    const email = 'nora@example.com';

    await page.goto(`${standIn.url}/register`);
    await page.fill('input[name="displayName"]', 'Nora');
    await page.fill('input[name="email"]', email);
    await page.fill('input[name="password"]', PASSWORD);
    await page.fill('input[name="passwordConfirmation"]', PASSWORD);
    await page.check('input[name="acceptTerms"]');
    await page.click('button[type="submit"]');
    await expect.poll(() => signedInAs(page).textContent()).toBe(`Signed in as ${email}`);

    const mails = standIn.outbox(email);
    expect(mails).toHaveLength(1);
    await page.goto(mails[0].links[0]);
    await expect.poll(() => page.getByText('Your email address is confirmed. Thank you!').count()).toBe(1);

    await page.goto(`${standIn.url}/app`);
    await page.getByRole('button', { name: 'Sign out' }).click();
    await page.waitForURL(/\/login$/);
    await signIn(page, email);
    await expect.poll(() => signedInAs(page).textContent()).toBe(`Signed in as ${email}`);

    watch.resetRefreshes();
    await page.reload();
    await expect.poll(() => signedInAs(page).textContent()).toBe(`Signed in as ${email}`);
    expect(watch.refreshes()).toBe(1);

    expect(watch.tokens.size).toBeGreaterThan(0);
    const stored = await storedText(page, context);
    for (const token of watch.tokens) expect(stored).not.toContain(token);
    expect(stored).not.toMatch(/eyJ[\w-]+\.eyJ/);
    const refreshCookie = (await context.cookies()).find((c) => c.name === 'tm_refresh_token');
    expect(refreshCookie?.httpOnly).toBe(true);
    expect(await page.evaluate(() => localStorage.getItem('tallowmere:signed-in'))).toBe('1');
    await context.close();
  });

  it('shows the server message for a wrong password and keeps the form', async () => {
    const email = 'otto@example.com';
    await registerAccount(standIn.url, email);
    const context = await browser.newContext();
    const page = await context.newPage();
    await signIn(page, email, 'not the right password');
    await expect.poll(() => errorText(page)).toBe('The email or password is incorrect.');
    expect(new URL(page.url()).pathname).toBe('/login');
    await context.close();
  });
});

describe('two-factor sign-in', () => {
  it('signs in with an authenticator code and with a recovery code', async () => {
    const email = 'tara@example.com';
    const { accessToken } = await registerAccount(standIn.url, email);
    const { secret } = await call(standIn.url, 'POST', '/auth/2fa/setup', {}, accessToken);
    const { recoveryCodes } = await call(standIn.url, 'POST', '/auth/2fa/confirm', { code: totp(secret) }, accessToken);
    expect(recoveryCodes).toHaveLength(10);

    const context = await browser.newContext();
    const page = await context.newPage();
    await signIn(page, email);
    await expect.poll(() => page.getByRole('heading', { name: 'Two-factor authentication' }).count()).toBe(1);
    // The set-up used the current step's code; the next step's code is accepted once.
    await page.fill('input[name="code"]', totp(secret, 1));
    await page.click('button[type="submit"]');
    await expect.poll(() => signedInAs(page).textContent()).toBe(`Signed in as ${email}`);

    await page.getByRole('button', { name: 'Sign out' }).click();
    await page.waitForURL(/\/login$/);
    await signIn(page, email);
    await expect.poll(() => page.locator('input[name="code"]').count()).toBe(1);
    await page.fill('input[name="code"]', 'wrong-code');
    await page.click('button[type="submit"]');
    await expect.poll(() => errorText(page)).toBe('The verification code is not valid.');
    await page.fill('input[name="code"]', recoveryCodes[0]);
    await page.click('button[type="submit"]');
    await expect.poll(() => signedInAs(page).textContent()).toBe(`Signed in as ${email}`);
    await context.close();
  });
});

describe('sign-out', () => {
  it('clears every per-user key and the refresh cookie, and keeps device choices', async () => {
    const email = 'uma@example.com';
    await registerAccount(standIn.url, email);
    const context = await browser.newContext();
    const page = await context.newPage();
    await signIn(page, email);
    await expect.poll(() => signedInAs(page).textContent()).toBe(`Signed in as ${email}`);
    await page.evaluate(() => {
      localStorage.setItem('tallowmere:ai-chat:conversations:w1', '[{"id":"c1"}]');
      localStorage.setItem('tallowmere:ai-chat:layout', 'docked');
      localStorage.setItem('tallowmere:ai-chat:sound', 'off');
      sessionStorage.setItem('tallowmere:ai-chat:open', '1');
      sessionStorage.setItem('tallowmere:ai-chat:active:w1', 'c1');
      sessionStorage.setItem('tallowmere:ai-chat:w1', 'old');
      sessionStorage.setItem('tallowmere:native-oauth-two-factor', '{"challengeToken":"x"}');
    });
    expect(await page.evaluate(() => localStorage.getItem('tallowmere:signed-in'))).toBe('1');

    await page.getByRole('button', { name: 'Sign out' }).click();
    await page.waitForURL(/\/login$/);
    // The address changes before the page has finished ending the session: wait for the stores to settle.
    const storedKeys = () => page.evaluate(() => ({ local: Object.keys(localStorage).sort(), session: Object.keys(sessionStorage).sort() }));
    await expect.poll(async () => (await storedKeys()).local.includes('tallowmere:signed-in')).toBe(false);
    const left = await storedKeys();
    // Left: the device's display choices (language, theme, accent, text size, chat layout and sound)
    // and the release the device last acknowledged.
    expect(left.local).toEqual([
      'tallowmere:accent',
      'tallowmere:accent-brannoway-migrated',
      'tallowmere:ai-chat:layout',
      'tallowmere:ai-chat:sound',
      'tallowmere:font-size',
      'tallowmere:language',
      'tallowmere:theme',
      'tallowmere:whats-new:acknowledged-version',
    ]);
    expect(left.session).toEqual([]);
    expect((await context.cookies()).map((c) => c.name)).not.toContain('tm_refresh_token');

    // The session is over on the server as well: a reload does not restore it.
    await page.goto(`${standIn.url}/app`);
    await page.waitForURL(/\/login$/);
    await context.close();
  });
});

describe('outside identity provider', () => {
  it('signs in through the provider page and returns signed in', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(`${standIn.url}/login`);
    await page.getByRole('button', { name: 'Continue with Google' }).click();
    await page.waitForURL(/\/__idp\/google\/authorize/);
    await page.fill('input[name="email"]', 'vera@example.com');
    await page.getByRole('button', { name: 'Continue' }).click();
    await expect.poll(() => signedInAs(page).textContent()).toBe('Signed in as vera@example.com');
    // "/app" goes on to the user's workspaces (none yet).
    expect(new URL(page.url()).pathname).toBe('/workspaces');
    await context.close();
  });
});
