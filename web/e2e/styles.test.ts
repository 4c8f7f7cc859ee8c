// The interface's style sheet: one file for every page, linked by the page
// itself, so a component shared by pages looks the same whichever page was
// opened first.

import { readdirSync, readFileSync } from 'node:fs';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { PASSWORD, registerAccount } from './support/api';
import { launchBrowser } from './support/browser';
import { startStandIn, type RunningStandIn } from './support/standIn';

let standIn: RunningStandIn;
let browser: Browser;
const dist = new URL('../dist/', import.meta.url);

beforeAll(async () => {
  [standIn, browser] = await Promise.all([startStandIn(), launchBrowser()]);
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

/** The computed style of a FIRE quality notice placed in the page, as the dashboard's FIRE tile shows it. */
const noticeStyle = (page: Page) =>
  page.evaluate(() => {
    const notice = document.createElement('section');
    notice.className = 'fire-notice ui-callout ui-callout-warning';
    notice.innerHTML = '<button type="button" class="fire-notice-summary"><span class="fire-notice-headline">x</span><span class="fire-notice-toggle">Show</span></button>';
    document.body.append(notice);
    const pick = (element: Element) => {
      const style = getComputedStyle(element);
      return [style.display, style.padding, style.borderStyle, style.backgroundColor, style.gap, style.justifyContent].join('|');
    };
    const answer = [notice, ...notice.querySelectorAll('*')].map(pick);
    notice.remove();
    return answer;
  });

describe('style sheet', () => {
  it('the build writes one style sheet of the interface and the page links it', () => {
    const sheets = readdirSync(new URL('assets/', dist)).filter((name) => name.endsWith('.css'));
    expect(sheets).toHaveLength(1);
    expect(readFileSync(new URL('index.html', dist), 'utf8')).toContain(`href="/assets/${sheets[0]}"`);
    expect(readFileSync(new URL(`assets/${sheets[0]}`, dist), 'utf8')).toContain('.fire-notice-summary');
  });

  it('on a fresh dashboard the FIRE notice is styled as after a visit to the FIRE page', async () => {
    const email = 'styles@example.com';
    await registerAccount(standIn.url, email);
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(`${standIn.url}/login`);
    await page.fill('input[name="email"]', email);
    await page.fill('input[name="password"]', PASSWORD);
    await page.click('button[type="submit"]');
    await page.waitForURL((url) => !url.pathname.startsWith('/login') && url.pathname !== '/app');
    const first = await noticeStyle(page);
    // The summary is laid out as a row (not a bare browser button) from the first page on.
    expect(first[1].split('|')[0]).toBe('flex');
    await page.goto(`${standIn.url}/fire`);
    await page.waitForLoadState('load');
    expect(await noticeStyle(page)).toEqual(first);
    await context.close();
  });
});
