import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { Browser, BrowserContext } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, PASSWORD, registerAccount } from './support/api';
import { launchBrowser } from './support/browser';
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

/** Serves one page from another origin ("localhost" on another port: another site than 127.0.0.1). */
async function foreignSite(html: string): Promise<{ url: string; close(): Promise<void> }> {
  const server: Server = createServer((_req, res) => res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(html));
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return { url: `http://localhost:${port}/`, close: () => new Promise((resolve) => server.close(() => resolve())) };
}

const refreshCookie = async (context: BrowserContext) =>
  (await context.cookies(`${standIn.url}/api/v1/auth/refresh`)).filter((c) => c.name === 'tm_refresh_token');

/** A context whose pages report every Content-Security-Policy violation into `seen`. */
async function watchedContext(seen: string[]): Promise<BrowserContext> {
  const context = await browser.newContext();
  await context.exposeFunction('reportCspViolation', (text: string) => seen.push(text));
  await context.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) =>
      (window as unknown as { reportCspViolation(text: string): void }).reportCspViolation(
        `${location.pathname}: ${event.violatedDirective} ${event.blockedURI}`,
      ),
    );
  });
  return context;
}

describe('pages of another origin and foreign host names', () => {
  it('a cross-site form cannot sign the visitor into the attacker account', async () => {
    await registerAccount(standIn.url, 'mallory@example.com');
    const field = JSON.stringify({ email: 'mallory@example.com', password: PASSWORD, pad: '' }).slice(0, -3);
    const site = await foreignSite(`<!doctype html><form id="f" method="post" enctype="text/plain" action="${standIn.url}/api/v1/auth/login">
      <input type="hidden" name='${field.replace(/'/g, '&#39;')}' value='"}'></form><script>document.getElementById('f').submit()</script>`);
    try {
      const context = await browser.newContext();
      const page = await context.newPage();
      const posted = page.waitForResponse((response) => response.url() === `${standIn.url}/api/v1/auth/login`);
      await page.goto(site.url);
      const answer = await posted;
      expect(answer.status()).toBe(415);
      expect(await refreshCookie(context)).toEqual([]);
      await page.goto(`${standIn.url}/app`);
      await page.waitForURL(/\/login$/);
      await context.close();
    } finally {
      await site.close();
    }
  });

  it('a provider callback started in another browser does not sign the visitor in', async () => {
    // The attacker starts a sign-in with their own browser and sends the callback link on.
    const start = await fetch(`${standIn.url}/api/v1/auth/oauth/google/start`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ returnTo: '/app', client: 'WEB' }),
    });
    const authorizationUrl = new URL(((await start.json()) as { data: { authorizationUrl: string } }).data.authorizationUrl);
    const form = new URLSearchParams(authorizationUrl.searchParams);
    form.set('email', 'mallory-idp@example.com');
    form.set('decision', 'allow');
    const consent = await fetch(`${standIn.url}${authorizationUrl.pathname}`, { method: 'POST', body: form, redirect: 'manual' });
    const callback = consent.headers.get('location')!;

    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(callback);
    await page.waitForURL(/\/login\?oauthMessage=/);
    expect(await refreshCookie(context)).toEqual([]);
    await context.close();
  });

  it('a request under a foreign host name gets no answer body', async () => {
    const port = new URL(standIn.url).port;
    const rebinding = await launchBrowser({ args: ['--host-resolver-rules=MAP rebound.example 127.0.0.1'] });
    try {
      const page = await rebinding.newPage();
      const answers: Array<{ status: number; length: string | undefined }> = [];
      page.on('response', (response) => answers.push({ status: response.status(), length: response.headers()['content-length'] }));
      // Chromium shows its own error page for an empty 4xx answer, so the navigation itself fails.
      await page.goto(`http://rebound.example:${port}/login`).catch(() => null);
      expect(answers).toEqual([{ status: 421, length: '0' }]);
    } finally {
      await rebinding.close();
    }
  });
});

describe('Content-Security-Policy of the built pages', () => {
  it('holds on every page without a violation, the pre-paint script included', async () => {
    const { accessToken } = await registerAccount(standIn.url, 'csp@example.com');
    const workspace = (name: string, storageMode: string) =>
      call(standIn.url, 'POST', '/workspaces', { name, baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode }, accessToken) as Promise<{ id: string }>;
    await workspace('Alpha', 'CLOUD');
    const vault = await workspace('Beta vault', 'PRIVATE');

    const seen: string[] = [];
    const context = await watchedContext(seen);
    const page = await context.newPage();
    const entry = await page.goto(`${standIn.url}/register`);
    const policy = entry?.headers()['content-security-policy'] ?? '';
    expect(policy).toMatch(/script-src 'self' 'sha256-[A-Za-z0-9+/]+={0,2}'/);
    expect(policy).toContain("frame-ancestors 'none'");
    expect(policy).not.toContain('unsafe-inline');
    expect(entry?.headers()['x-frame-options']).toBe('DENY');
    await page.getByRole('button', { name: 'Continue with Google' }).waitFor();
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-accent'))).toBeTruthy();

    await page.goto(`${standIn.url}/forgot-password`);
    await page.locator('input[name="email"]').waitFor();
    await page.goto(`${standIn.url}/login`);
    await page.fill('input[name="email"]', 'csp@example.com');
    await page.fill('input[name="password"]', PASSWORD);
    await page.click('button[type="submit"]');
    await page.waitForURL(/\/dashboard$/);
    for (const path of ['/dashboard', '/workspaces', '/portfolios-accounts', '/currency-rates', '/settings', '/settings/security', '/settings/appearance']) {
      await page.goto(`${standIn.url}${path}`);
      await page.waitForURL((url) => url.pathname.startsWith(path));
      await page.locator('#application-sidebar').waitFor();
    }

    // The Private Vault pages of a PRIVATE workspace.
    await page.evaluate((id) => localStorage.setItem('tallowmere:last-selected-workspace', id), vault.id);
    for (const path of ['/private-vault-log', '/private-vault-workers']) {
      await page.goto(`${standIn.url}${path}`);
      await page.waitForURL((url) => url.pathname === path);
      await page.locator('main h1').first().waitFor();
    }
    expect(seen).toEqual([]);
    await context.close();
  });
});
