// Opening the component gallery in a fresh browser context with chosen
// storage, consent and screen size.

import type { Browser, BrowserContext, Page } from 'playwright-core';

export function baseUrl(): string {
  const url = process.env.KIT_BASE_URL;
  if (!url) throw new Error('KIT_BASE_URL is not set (scripts/suites/browser-kit.sh starts the server)');
  return url.replace(/\/$/, '');
}

export interface GalleryOptions {
  width?: number;
  height?: number;
  /** Local-storage entries written before the page's own scripts run. */
  storage?: Record<string, string>;
  /** Accept preference storage (needed for table settings). */
  consent?: boolean;
  reducedMotion?: boolean;
}

export async function openGallery(browser: Browser, options: GalleryOptions = {}): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({
    viewport: { width: options.width ?? 1280, height: options.height ?? 900 },
    reducedMotion: options.reducedMotion ? 'reduce' : 'no-preference',
  });
  if (options.consent) {
    const record = encodeURIComponent(JSON.stringify({ version: 1, preferences: true, decidedAt: new Date().toISOString() }));
    await context.addCookies([{ name: 'tallowmere_cookie_consent', value: record, url: baseUrl() }]);
  }
  const storage = options.storage ?? {};
  await context.addInitScript((entries: Record<string, string>) => {
    if (sessionStorage.getItem('kit-seeded')) return;
    sessionStorage.setItem('kit-seeded', '1');
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, storage);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(`${baseUrl()}/gallery.html`);
  await page.getByTestId('gallery-ready').waitFor();
  if (errors.length > 0) throw new Error(`gallery failed: ${errors.join('; ')}`);
  return { context, page };
}

/** The focused element's description, for checking where focus is. */
export function focusInside(page: Page, selector: string): Promise<boolean> {
  return page.evaluate((sel) => {
    const root = document.querySelector(sel);
    return Boolean(root && document.activeElement && root.contains(document.activeElement));
  }, selector);
}
