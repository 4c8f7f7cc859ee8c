// Help search in the browser, on the help centre the web build indexed and
// the stand-in serves: highlighting, modes, Escape, offline state, recent
// searches; and the "/help/*" route.

import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, registerAccount } from './support/api';
import { launchBrowser } from './support/browser';
import { signedInPage } from './support/appPage';
import { startStandIn, type RunningStandIn } from './support/standIn';

let standIn: RunningStandIn;
let browser: Browser;

beforeAll(async () => {
  standIn = await startStandIn();
  browser = await launchBrowser();
  const { accessToken } = await registerAccount(standIn.url, 'hana@example.com', 'Hana');
  await call(standIn.url, 'POST', '/workspaces', { name: 'Home', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' }, accessToken);
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

async function openSearch(page: Page) {
  await page.locator('body').click({ position: { x: 700, y: 400 } });
  await page.keyboard.press('Control+k');
  const input = page.getByRole('combobox', { name: 'Search help' });
  await input.waitFor();
  return input;
}

const titleMarks = (page: Page, title: string) =>
  page.locator('.help-search-article .help-search-title', { hasText: title }).locator('mark').allTextContents();

describe('help search', () => {
  let page: Page;
  beforeAll(async () => {
    page = await signedInPage(browser, standIn.url, 'hana@example.com', { viewport: { width: 1440, height: 1000 } });
    await page.goto(`${standIn.url}/settings/security`);
    await page.getByRole('heading', { level: 1 }).first().waitFor();
  });

  it('starts with the page’s articles and the sections; one letter stays there', async () => {
    const input = await openSearch(page);
    await page.getByRole('region', { name: 'Browse sections' }).or(page.locator('section[aria-label="Browse sections"]')).first().waitFor();
    const forPage = page.locator('section[aria-label="Help for this page"] .help-search-title');
    await expect.poll(() => forPage.allTextContents()).toEqual(['Settings', 'Account security', 'Backups']);
    await input.fill('I');
    expect(await page.locator('section[aria-label="Browse sections"]').count()).toBe(1);
    expect(await page.locator('.help-search-article').count()).toBe(0);
  });

  it('"IKE" marks IKE and IKEs in titles, never the letters inside "like"', async () => {
    const input = page.getByRole('combobox', { name: 'Search help' });
    await input.fill('IKE');
    await page.locator('.help-search-article', { hasText: 'Tax wrappers like IKE and IKZE' }).waitFor();
    expect(await titleMarks(page, 'Tax wrappers like IKE and IKZE')).toEqual(['IKE']);
    await page.locator('.help-search-article', { hasText: 'Contribution limits of IKEs and IKZE' }).waitFor();
    expect(await titleMarks(page, 'Contribution limits of IKEs and IKZE')).toEqual(['IKEs']);
    // The index's own marks reach the excerpts as <mark> elements only.
    expect(await page.locator('.help-search-excerpt mark').count()).toBeGreaterThan(0);
    expect(await page.locator('.help-search-excerpt *:not(mark)').count()).toBe(0);
  });

  it('Escape clears the query, then the section, then closes', async () => {
    const input = page.getByRole('combobox', { name: 'Search help' });
    await input.fill('ike');
    await page.getByRole('button', { name: /^Accounts and assets/ }).click();
    await expect.poll(() => page.locator('.help-search-chip.is-active').textContent()).toMatch(/^Accounts and assets/);
    await input.press('Escape');
    expect(await input.inputValue()).toBe('');
    await expect.poll(() => page.locator('.help-search-summary').textContent()).toContain('in section order');
    await input.press('Escape');
    await page.locator('section[aria-label="Browse sections"]').waitFor();
    await input.press('Escape');
    await expect.poll(() => page.locator('.help-search-dialog').count()).toBe(0);
  });

  it('keeps the 5 newest searches whose results were opened', async () => {
    const queries = ['backup', 'FIRE date', 'XTB import', 'withdrawal rate', 'splits', 'benchmark'];
    for (const query of queries) {
      const input = await openSearch(page);
      await input.fill(query);
      await page.locator('.help-search-article').first().waitFor();
      const popup = page.context().waitForEvent('page');
      await input.press('Control+Enter');
      await (await popup).close();
      await input.press('Escape');
      await input.press('Escape');
    }
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('tallowmere:help-search-recent') ?? '[]'));
    expect(stored).toEqual(['benchmark', 'splits', 'withdrawal rate', 'XTB import', 'FIRE date']);
    await openSearch(page);
    expect(await page.locator('section[aria-label="Recent searches"] .help-search-title').allTextContents()).toEqual(stored);
    await page.keyboard.press('Escape');
  });

  it('offline, the search says so', async () => {
    const offline = await signedInPage(browser, standIn.url, 'hana@example.com', { viewport: { width: 1440, height: 1000 } });
    await offline.goto(`${standIn.url}/settings/security`);
    await offline.getByRole('heading', { level: 1 }).first().waitFor();
    await offline.context().setOffline(true);
    await openSearch(offline);
    await offline.getByText('You are offline. Help search works once you are connected.').waitFor();
    await offline.context().setOffline(false);
    await offline.getByRole('button', { name: 'Try again' }).click();
    await offline.locator('section[aria-label="Browse sections"]').waitFor();
    await offline.context().close();
  });

  it('serves the articles on transfers, support and the desktop program in every language', async () => {
    const answers = await Promise.all(
      ['position-transfers', 'support', 'desktop-installation'].flatMap((slug) =>
        ['en', 'pl', 'de', 'fr'].map(async (lang) => {
          const reply = await fetch(`${standIn.url}/help/${lang}/${slug}/`);
          return [`${lang}/${slug}`, reply.status, (await reply.text()).includes(`<html lang="${lang}"`)];
        }),
      ),
    );
    expect(answers.filter(([, status, language]) => status !== 200 || !language)).toEqual([]);
  });

  it('"/help/*" replaces the location with the help start page', async () => {
    await page.goto(`${standIn.url}/app`);
    await page.waitForURL((url) => url.pathname !== '/app');
    await page.evaluate(() => {
      window.history.pushState(null, '', '/help/anything#two-factor');
      window.dispatchEvent(new PopStateEvent('popstate'));
    });
    await page.waitForURL((url) => url.pathname === '/help/en/');
    expect(new URL(page.url()).hash).toBe('#two-factor');
    await page.getByRole('heading', { name: 'Brannoway Help Center' }).waitFor();
  });

  it('a help page opened from the desktop program links back through the deep link', async () => {
    const token = '0b7c6a8e-5d2f-4f4e-9a51-3c2d1e0f9a8b';
    await page.goto(`${standIn.url}/help/pl/accounts/?from=${token}&native=1&theme=dark`);
    const back = page.locator('#help-return');
    await expect.poll(() => back.getAttribute('href')).toBe(`tallowmere://help-return?token=${token}`);
    expect(await back.isVisible()).toBe(true);
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe('dark');
    await page.goto(`${standIn.url}/help/en/accounts/?from=not-a-token&native=1`);
    expect(await page.locator('#help-return').isHidden()).toBe(true);
  });
});
