import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser } from '../e2e/support/browser';
import { focusInside, openGallery } from './gallery';

let browser: Browser;
// Pages are loaded from the development server, which is slow on a busy
// machine: tests that need no particular storage share one page.
let shared: Awaited<ReturnType<typeof openGallery>>;

beforeAll(async () => {
  browser = await launchBrowser();
  shared = await openGallery(browser);
});

afterAll(async () => {
  await shared?.context.close();
  await browser?.close();
});

const headerTexts = (page: Page) => page.locator('[data-testid="holdings-table"] thead th').allTextContents();

describe('dialog', () => {
  it('keeps Tab inside and returns focus to the opener on Escape', async () => {
    const { page } = shared;
    const opener = page.getByTestId('open-dialog');
    await opener.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Rename account' });
    await dialog.waitFor();
    await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLInputElement | null)?.name)).toBe('account-name');
    expect(await page.evaluate(() => getComputedStyle(document.body).overflow)).toBe('hidden');
    const seen: string[] = [];
    for (let i = 0; i < 6; i += 1) {
      await page.keyboard.press('Tab');
      expect(await focusInside(page, '[role="dialog"]')).toBe(true);
      seen.push(await page.evaluate(() => document.activeElement?.textContent || (document.activeElement as HTMLInputElement).name));
    }
    expect(seen).toEqual(['account-note', 'Cancel', 'Save', 'account-name', 'account-note', 'Cancel']);
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Save');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => document.activeElement?.getAttribute('data-testid'))).toBe('open-dialog');
    expect(await page.evaluate(() => getComputedStyle(document.body).overflow)).not.toBe('hidden');
  });
});

describe('date picker', () => {
  it('with a minimum date opens on its month, marking outside and disabled days', async () => {
    const { page } = shared;
    await page.getByRole('textbox', { name: 'Settlement date' }).click();
    const popover = page.getByRole('dialog', { name: 'Settlement date' });
    await popover.waitFor();
    const cells = popover.locator('.app-date-picker-cell');
    expect(await cells.count()).toBe(42);
    expect(await cells.first().getAttribute('data-date')).toBe('2040-02-27');
    const state = (date: string) =>
      popover.locator(`[data-date="${date}"]`).evaluate((cell) => ({
        outside: cell.classList.contains('is-outside'),
        disabled: (cell as HTMLButtonElement).disabled,
      }));
    expect(await state('2040-02-27')).toEqual({ outside: true, disabled: true });
    expect(await state('2040-03-09')).toEqual({ outside: false, disabled: true });
    expect(await state('2040-03-10')).toEqual({ outside: false, disabled: false });
    expect(await state('2040-04-01')).toEqual({ outside: true, disabled: false });
    expect(await popover.getByRole('button', { name: 'Previous month' }).isDisabled()).toBe(true);
    expect(await popover.getByRole('button', { name: 'Next month' }).isDisabled()).toBe(false);
    expect(await popover.getByRole('button', { name: 'Today' }).isDisabled()).toBe(true);
    // On a wide screen with a fine pointer the search selects show, not the native ones.
    expect(await popover.locator('.app-date-picker-month-select .search-select-trigger').textContent()).toBe('March');
    expect(await popover.locator('.app-date-picker-year-select .search-select-trigger').textContent()).toBe('2040');
    expect(await popover.locator('.app-date-picker-native').first().isVisible()).toBe(false);
    await popover.locator('[data-date="2040-03-12"]').click();
    await popover.waitFor({ state: 'detached' });
    expect(await page.getByTestId('bounded-date-value').textContent()).toBe('2040-03-12');
  });
});

describe('configurable table', () => {
  const FREEZE = { 'tallowmere:table-freeze:gallery-holdings': JSON.stringify({ enabled: true, columns: 2 }) };

  it('applies a stored order and hidden list keeping the fixed column last, and freezes the first columns', async () => {
    const { context, page } = await openGallery(browser, {
      width: 1000,
      consent: true,
      storage: {
        ...FREEZE,
        'tallowmere:table-columns:gallery-holdings': JSON.stringify({
          order: ['actions', 'value', 'ticker', 'instrument', 'price', 'quantity'],
          hidden: ['price'],
        }),
      },
    });
    expect(await headerTexts(page)).toEqual(['Value', 'Ticker', 'Instrument', 'Quantity', 'Actions']);
    const firstRow = await page.locator('[data-testid="holdings-table"] tbody tr').first().locator('td').allTextContents();
    expect(firstRow).toEqual(['769.20', 'PKN', 'Orlen S.A.', '12', 'Edit']);
    expect(await page.getByText('3 positions').getAttribute('colspan')).toBe('5');
    const trigger = page.locator('.table-freeze-controls .table-column-manager-trigger');
    expect(await trigger.textContent()).toBe('Manage columns: 5 of 6 visible');
    await trigger.click();
    const manager = page.getByRole('dialog', { name: 'Manage columns' });
    expect(await manager.locator('.table-column-manager-label').allTextContents()).toEqual([
      'Value',
      'Ticker',
      'Instrument',
      'Price',
      'Quantity',
      'Actions',
    ]);
    expect(await manager.getByText('Required').count()).toBe(2);
    await page.keyboard.press('Escape');

    const table = page.locator('[data-testid="holdings-table"] table');
    expect(await table.getAttribute('class')).toBe('freeze-columns-2');
    await expect
      .poll(() =>
        table.evaluate((element) => {
          const [first, second, third] = [...element.querySelectorAll('thead th')] as HTMLElement[];
          const style = getComputedStyle(second);
          return [style.position, Math.round(parseFloat(style.left)) === Math.round(first.getBoundingClientRect().width), getComputedStyle(third).position];
        }),
      )
      .toEqual(['sticky', true, 'static']);
    await context.close();
  });

  it('shows no freeze controls at 760 pixels and turns a stored freeze off', async () => {
    const narrow = await openGallery(browser, { width: 760, consent: true, storage: FREEZE });
    expect(await narrow.page.locator('.table-freeze-controls').count()).toBe(0);
    expect(await narrow.page.locator('.table-column-manager-bar .table-column-manager-trigger').count()).toBe(1);
    expect(await narrow.page.locator('[data-testid="holdings-table"] table').getAttribute('class')).toBe('');
    expect(await narrow.page.evaluate(() => localStorage.getItem('tallowmere:table-freeze:gallery-holdings'))).toBe(
      JSON.stringify({ enabled: false, columns: 2 }),
    );
    await narrow.context.close();
  });
});

describe('look', () => {
  const ACCENT_RGB = {
    light: { brannoway: 'rgb(61, 111, 214)', teal: 'rgb(15, 118, 110)' },
    dark: { brannoway: 'rgb(74, 123, 224)', teal: 'rgb(19, 130, 118)' },
  } as const;
  const SIZES = [
    ['small', '12px', '11px'],
    ['default', '14px', '11.004px'],
    ['large', '16px', '12.576px'],
  ] as const;

  it('renders in light and dark themes at the three text sizes with the accent colour', async () => {
    const { page } = shared;
    const look = () =>
      page.evaluate(() => {
        const root = document.documentElement;
        return {
          rootSize: getComputedStyle(root).fontSize,
          caption: getComputedStyle(document.querySelector('.ui-badge')!).fontSize,
          button: getComputedStyle(document.querySelector('[data-testid="primary-button"]')!).backgroundColor,
          page: getComputedStyle(document.body).backgroundColor,
          attributes: [root.dataset.theme, root.dataset.accent, root.dataset.fontSize],
        };
      });
    for (const theme of ['light', 'dark'] as const) {
      await page.getByRole('group', { name: 'Theme' }).getByRole('button', { name: theme, exact: true }).click();
      for (const [size, rootSize, caption] of SIZES) {
        await page.getByRole('group', { name: 'Text size' }).getByRole('button', { name: new RegExp(`^${size}`) }).click();
        for (const accent of ['brannoway', 'teal'] as const) {
          await page.getByRole('group', { name: 'Accent' }).getByRole('button', { name: accent }).click();
          // Colours change with a short transition: wait for them to settle.
          await expect.poll(look).toMatchObject({
            rootSize,
            caption,
            button: ACCENT_RGB[theme][accent],
            page: theme === 'dark' ? 'rgb(12, 21, 34)' : 'rgb(246, 247, 249)',
            attributes: [theme, accent, size],
          });
        }
      }
    }
    expect(await page.evaluate(() => localStorage.getItem('tallowmere:accent'))).toBe('teal');
  });

  it('draws a 10,000-point series on a 500-pixel plot with about a thousand points', async () => {
    const { page } = shared;
    const d = await page.locator('[data-testid="dense-chart"] .line-chart-line').getAttribute('d');
    const points = (d ?? '').split(/[ML]/).filter(Boolean).length;
    expect(points).toBeGreaterThan(900);
    expect(points).toBeLessThanOrEqual(1002);
  });

  it('with reduced motion an expanded chart shows at once', async () => {
    const { context, page } = await openGallery(browser, { reducedMotion: true });
    await page.getByRole('button', { name: 'Expand chart' }).click();
    const dialog = page.locator('.chart-fullscreen-dialog');
    await dialog.waitFor();
    expect(await dialog.evaluate((element) => getComputedStyle(element).animationDuration)).toBe('0s');
    expect(await page.evaluate(() => document.documentElement.classList.contains('chart-fullscreen-open'))).toBe(true);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Expand chart');
    await context.close();
  });
});
