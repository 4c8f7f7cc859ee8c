// Debian's chromium driven by playwright-core (it never downloads a browser).

import { chromium, type Browser } from 'playwright-core';
import { SETTLE_MS } from './limits';

export interface LaunchOptions {
  /**
   * The tests load test modules into the page (blob: imports), which the
   * pages' Content-Security-Policy refuses: their contexts bypass it.
   */
  testModules?: boolean;
  /** More command-line switches. */
  args?: string[];
  /**
   * Pages start as a visitor who has already answered the cookie banner
   * (optional preferences refused, as before any answer), so that the banner
   * covers nothing the tests press. False: the first visit shows the banner.
   */
  cookiesDecided?: boolean;
}

// The consent store's record of a refusal, written before the page's own scripts run.
const DECIDED_COOKIES = `(() => {
  if (document.cookie.split('; ').some((part) => part.startsWith('tallowmere_cookie_consent='))) return;
  const record = encodeURIComponent(JSON.stringify({ version: 1, preferences: false, decidedAt: '2026-01-01T00:00:00.000Z' }));
  document.cookie = 'tallowmere_cookie_consent=' + record + '; Path=/; Max-Age=15552000; SameSite=Lax';
})();`;

export async function launchBrowser(options: LaunchOptions = {}): Promise<Browser> {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      ...(options.args ?? []),
    ],
  });
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (contextOptions = {}) => {
    const context = await newContext(options.testModules ? { bypassCSP: true, ...contextOptions } : contextOptions);
    context.setDefaultTimeout(SETTLE_MS);
    context.setDefaultNavigationTimeout(SETTLE_MS);
    if (options.cookiesDecided !== false) await context.addInitScript(DECIDED_COOKIES);
    return context;
  };
  return browser;
}
