// For component tests: chooses a day or a month in a date picker the way a
// user does, through its calendar (the picker cannot be typed into).

import { fireEvent } from '@testing-library/react';

function openPopover(input: HTMLElement): HTMLElement {
  if (input.getAttribute('aria-expanded') !== 'true') fireEvent.click(input);
  const popovers = document.querySelectorAll<HTMLElement>('.app-date-picker-popover');
  const popover = popovers[popovers.length - 1];
  if (!popover) throw new Error('The date picker did not open.');
  return popover;
}

function choose(popover: HTMLElement, selectClass: string, value: string): void {
  const select = popover.querySelector<HTMLSelectElement>(`.${selectClass} select.app-date-picker-native`);
  if (!select) throw new Error(`No ${selectClass} in the date picker.`);
  if (![...select.options].some((option) => option.value === value)) throw new Error(`${value} is not offered by ${selectClass}.`);
  fireEvent.change(select, { target: { value } });
}

/**
 * Picks `value` ("YYYY-MM-DD" for a day picker, "YYYY-MM" for a month picker)
 * in the picker whose input is given; throws when the calendar does not offer
 * it, or offers it disabled.
 */
export function pickDate(input: HTMLElement, value: string): void {
  const popover = openPopover(input);
  choose(popover, 'app-date-picker-year-select', String(Number(value.slice(0, 4))));
  const day = value.length === 10;
  if (day) choose(popover, 'app-date-picker-month-select', String(Number(value.slice(5, 7)) - 1));
  const cell = popover.querySelector<HTMLButtonElement>(day ? `[data-date="${value}"]` : `[data-month="${value}"]`);
  if (!cell) throw new Error(`${value} is not in the calendar.`);
  if (cell.disabled) throw new Error(`${value} cannot be chosen.`);
  fireEvent.click(cell);
}

/** Whether the picker offers `value` (a day) for choosing. */
export function offersDay(input: HTMLElement, value: string): boolean {
  const popover = openPopover(input);
  const year = popover.querySelector<HTMLSelectElement>('.app-date-picker-year-select select.app-date-picker-native');
  if (!year || ![...year.options].some((option) => option.value === String(Number(value.slice(0, 4))))) return closeWith(input, false);
  choose(popover, 'app-date-picker-year-select', String(Number(value.slice(0, 4))));
  const month = popover.querySelector<HTMLSelectElement>('.app-date-picker-month-select select.app-date-picker-native');
  const monthValue = String(Number(value.slice(5, 7)) - 1);
  if (!month || ![...month.options].some((option) => option.value === monthValue)) return closeWith(input, false);
  choose(popover, 'app-date-picker-month-select', monthValue);
  const cell = popover.querySelector<HTMLButtonElement>(`[data-date="${value}"]`);
  return closeWith(input, Boolean(cell && !cell.disabled));
}

/** Clears the picker through its "Clear" button. */
export function clearDate(input: HTMLElement): void {
  const popover = openPopover(input);
  const clear = [...popover.querySelectorAll<HTMLButtonElement>('button')].find((button) => button.classList.contains('ui-button-ghost'));
  if (!clear) throw new Error('The date picker offers no way to clear it.');
  fireEvent.click(clear);
}

function closeWith(input: HTMLElement, answer: boolean): boolean {
  if (input.getAttribute('aria-expanded') === 'true') fireEvent.click(input);
  return answer;
}
