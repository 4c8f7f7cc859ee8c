import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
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
  const page = await browser.newPage();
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
});
