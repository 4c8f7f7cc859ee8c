// Chooses a day or a month in the kit's date picker as a user does: opens its
// calendar from the field, sets the year (and month) in the heading and
// presses the day or month. The picker cannot be typed into.

import type { Locator } from 'playwright-core';

/** Sets one of the heading's selects; on a wide screen the native select is hidden behind a search select showing the same choice. */
async function chooseInHeading(scope: Locator, value: string): Promise<void> {
  const native = scope.locator('select.app-date-picker-native');
  if (await native.isVisible()) {
    await native.selectOption(value);
    return;
  }
  await native.evaluate((select: HTMLSelectElement, chosen: string) => {
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value')!.set!.call(select, chosen);
    select.dispatchEvent(new Event('change', { bubbles: true }));
  }, value);
}

/** Picks `value` ("YYYY-MM-DD", or "YYYY-MM" in a month picker) in the picker whose input is given. */
export async function pickDate(input: Locator, value: string): Promise<void> {
  await input.click();
  const popover = input.page().locator('.app-date-picker-popover').last();
  await popover.waitFor();
  await chooseInHeading(popover.locator('.app-date-picker-year-select'), String(Number(value.slice(0, 4))));
  if (value.length === 10) await chooseInHeading(popover.locator('.app-date-picker-month-select'), String(Number(value.slice(5, 7)) - 1));
  await popover.locator(value.length === 10 ? `[data-date="${value}"]` : `[data-month="${value}"]`).click();
  await popover.waitFor({ state: 'detached' });
}
