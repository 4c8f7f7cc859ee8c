import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { PASSWORD, registerAccount } from './support/api';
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

/** A fresh page that counts the documents its main frame loads. */
async function countingPage(): Promise<{ page: Page; documents: string[] }> {
  return counting(await browser.newPage());
}

function counting(page: Page): { page: Page; documents: string[] } {
  const documents: string[] = [];
  page.on('response', (response) => {
    if (response.request().isNavigationRequest() && response.frame() === page.mainFrame()) documents.push(new URL(response.url()).pathname);
  });
  return { page, documents };
}

describe('public site on the stand-in', () => {
  it('"/" loads the landing page once, also when the application hands it back', async () => {
    const { page, documents } = await countingPage();
    await page.goto(`${standIn.url}/`);
    await page.waitForSelector('main[data-static-page=""]');
    expect(await page.locator('#root').count()).toBe(0);

    // From inside the application, the address goes back to the web server exactly once.
    await page.goto(`${standIn.url}/login`);
    await page.waitForSelector('input[name="email"]');
    await page.evaluate(() => {
      window.history.pushState(null, '', '/');
      window.dispatchEvent(new PopStateEvent('popstate'));
    });
    await page.waitForSelector('main[data-static-page=""]');
    await page.waitForLoadState('load');
    expect(documents).toEqual(['/', '/login', '/']);
    await page.close();
  });

  it('a public page follows a valid lang parameter, keeps its language for an unknown one, and writes its head', async () => {
    const { page } = await countingPage();
    await page.goto(`${standIn.url}/login?lang=pl`);
    await page.waitForFunction(() => document.documentElement.lang === 'pl' && document.title === 'Zaloguj się do Brannoway');
    expect(await page.getAttribute('link[rel="canonical"]', 'href')).toBe('http://127.0.0.1:3000/login?lang=pl');
    expect(await page.locator('meta[name="robots"]').count()).toBe(1);
    expect(await page.getAttribute('meta[name="robots"]', 'content')).toBe('index, follow, max-image-preview:large');

    // An unknown language changes nothing: the page stays in the language it had.
    await page.goto(`${standIn.url}/login?lang=xx`);
    await page.waitForSelector('input[name="email"]');
    await page.waitForFunction(() => document.title === 'Zaloguj się do Brannoway');
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('pl');
    expect(await page.getAttribute('link[rel="canonical"]', 'href')).toBe('http://127.0.0.1:3000/login?lang=pl');

    await page.goto(`${standIn.url}/login?invite=abc`);
    await page.waitForFunction(() => document.querySelector('meta[name="robots"]')?.getAttribute('content') === 'noindex, follow');
    await page.close();
  });

  it('the supported markets page counts 8, 6 and 38 exchanges and marks each level', async () => {
    const page = await browser.newPage();
    await page.goto(`${standIn.url}/supported-markets`);
    await page.waitForSelector('[data-exchange="WSE"]');
    const counts = await page.$$eval('.supported-markets-count strong', (cells) => cells.map((cell) => cell.textContent));
    expect(counts).toEqual(['8', '6', '38']);
    expect(await page.locator('.supported-markets-region tbody tr').count()).toBe(52);
    expect(await page.locator('[data-exchange="WSE"] .market-support-status-full').count()).toBe(3);
    expect(await page.title()).toBe('Brannoway — supported exchanges and instruments');
    await page.close();
  });

  it('serves the sitemap and robots of the site origin', async () => {
    const sitemap = await (await fetch(`${standIn.url}/sitemap.xml`)).text();
    expect(sitemap.match(/<url>/g)).toHaveLength(36);
    const robots = await (await fetch(`${standIn.url}/robots.txt`)).text();
    expect(robots).toContain('Disallow: /public\n');
  });

  it('answers an embedded page with its prerendered file in the requested language, else the language cookie', async () => {
    const german = await (await fetch(`${standIn.url}/privacy?lang=de`)).text();
    expect(german).toMatch(/<html lang="de">/);
    expect(german).toContain('<title>Datenschutzerklärung von Brannoway</title>');
    expect(german).toContain('<link rel="canonical" href="http://127.0.0.1:3000/privacy?lang=de" data-tallowmere-seo>');
    expect(german).toMatch(/<div id="root"><div class="legal-page" data-legal-page="privacy">.*<h2 id="controller-title">1\. Verantwortlicher<\/h2>/s);
    expect(german).toMatch(/<script type="module"[^>]+src="\/assets\//);
    const french = await (await fetch(`${standIn.url}/terms`, { headers: { Cookie: 'tallowmere_language=fr' } })).text();
    expect(french).toMatch(/<html lang="fr">/);
    expect(french).toContain('1. Dispositions générales');
    // The link preview picture has the size the head tags announce.
    const image = await fetch(`${standIn.url}/social/tallowmere-og.png`);
    expect(image.headers.get('content-type')).toBe('image/png');
    const header = Buffer.from(await image.arrayBuffer());
    expect([header.readUInt32BE(16), header.readUInt32BE(20)]).toEqual([1200, 630]);
  });

  it('a legal page follows lang=pl, keeps Polish for an unknown lang, and replaces its prerendered markup once started', async () => {
    const page = await browser.newPage();
    await page.goto(`${standIn.url}/privacy?lang=pl`);
    await page.waitForFunction(() => document.documentElement.lang === 'pl' && document.title === 'Polityka prywatności Brannoway');
    await page.waitForSelector('[data-testid="app-root"] h1:text("Polityka prywatności")');
    expect(await page.locator('[data-legal-page]').count()).toBe(1);
    expect(await page.locator('.legal-toc a').first().getAttribute('href')).toBe('#controller');
    await page.goto(`${standIn.url}/cookies?lang=xx`);
    await page.waitForSelector('[data-legal-page="cookies"] #storage');
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('pl');
    expect(await page.locator('h1').textContent()).toBe('Polityka cookies i pamięci urządzenia');
    await page.close();
  });

  it('a sign-in typed into the prerendered form before the application starts is neither sent by the browser nor lost', async () => {
    const email = 'early-typist@example.com';
    await registerAccount(standIn.url, email);
    const context = await browser.newContext();
    try {
      // The application waits for its start texts before it replaces the prerendered markup: they are held back.
      const held: Array<() => void> = [];
      await context.route(/_texts_texts-en-start-/, async (route) => {
        await new Promise<void>((release) => held.push(release));
        await route.continue();
      });
      const { page, documents } = counting(await context.newPage());
      await page.goto(`${standIn.url}/login`, { waitUntil: 'domcontentloaded' });
      await page.fill('input[name="email"]', email);
      await page.fill('input[name="password"]', PASSWORD);
      expect(await page.locator('button[type="submit"]').isDisabled()).toBe(true);
      await page.press('input[name="password"]', 'Enter');
      expect(held).toHaveLength(1);
      held[0]();
      // The application's own form holds what was typed: its button sends it.
      await page.locator('button[type="submit"]:not([disabled])').click();
      await page.waitForURL((url) => !url.pathname.startsWith('/login') && url.pathname !== '/app');
      expect(documents).toEqual(['/login']);
    } finally {
      await context.close();
    }
  });

  it('shows the cookie banner on a legal page at the first visit; "Reject optional" records the refusal and hides it for good', async () => {
    const firstVisit = await launchBrowser({ cookiesDecided: false });
    try {
      const page = await firstVisit.newPage();
      await page.goto(`${standIn.url}/terms`);
      const banner = page.getByRole('region', { name: 'Your privacy in Brannoway' });
      await banner.waitFor();
      await banner.getByRole('button', { name: 'Reject optional' }).click();
      await banner.waitFor({ state: 'detached' });
      const stored = (await page.context().cookies()).find((cookie) => cookie.name === 'tallowmere_cookie_consent');
      expect(JSON.parse(decodeURIComponent(stored!.value)).preferences).toBe(false);
      await page.reload();
      await page.waitForSelector('[data-testid="app-root"] [data-legal-page="terms"]');
      expect(await page.locator('.cookie-consent-banner').count()).toBe(0);
    } finally {
      await firstVisit.close();
    }
  });
});
