// Debian's chromium driven by playwright-core (it never downloads a browser).

import { chromium, type Browser } from 'playwright-core';

export interface LaunchOptions {
  /**
   * The tests load test modules into the page (blob: imports), which the
   * pages' Content-Security-Policy refuses: their contexts bypass it.
   */
  testModules?: boolean;
  /** More command-line switches. */
  args?: string[];
}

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
  if (options.testModules) {
    const newContext = browser.newContext.bind(browser);
    browser.newContext = (contextOptions = {}) => newContext({ bypassCSP: true, ...contextOptions });
  }
  return browser;
}
