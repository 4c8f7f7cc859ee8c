import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetBrowserState } from '../platform/storage/testSupport';
import { I18nProvider } from '../i18n/I18nProvider';
import { monthGrid, monthNames, yearBounds } from './calendar';
import { DatePicker, DateTimePicker, MonthPicker, MonthYearSelect } from './DatePicker';

beforeEach(() => {
  resetBrowserState();
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2025, 5, 10, 12, 0, 0));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function Picker(props: { initial?: string | null; min?: string; max?: string; required?: boolean; month?: boolean; language?: 'en' | 'pl' }) {
  const [value, setValue] = useState<string | null>(props.initial ?? null);
  const Component = props.month ? MonthPicker : DatePicker;
  return (
    <I18nProvider initialLanguage={props.language ?? 'en'}>
      <Component value={value} onChange={setValue} min={props.min} max={props.max} required={props.required} ariaLabel="When" />
      <output data-testid="value">{value ?? ''}</output>
    </I18nProvider>
  );
}

const input = () => screen.getByRole('textbox', { name: 'When' });
const popover = () => screen.getByRole('dialog', { name: 'When' });

describe('calendar arithmetic', () => {
  it('a month grid has 42 days from the Monday on or before the first', () => {
    const grid = monthGrid({ year: 2025, month: 5 });
    expect([grid.length, grid[0], grid[41]]).toEqual([42, '2025-05-26', '2025-07-06']);
    expect(monthGrid({ year: 2024, month: 0 })[0]).toBe('2024-01-01');
  });

  it.each([
    [null, null, null, 2025, { first: 1900, last: 2225 }],
    ['2020-03-01', '2025-06-15', null, 2025, { first: 2020, last: 2025 }],
    [null, null, '2230-01-01', 2025, { first: 1900, last: 2250 }],
  ])('years from %s to %s with value %s', (min, max, value, current, expected) => {
    expect(yearBounds(min, max, value, current)).toEqual(expected);
  });

  it('short month names lose their abbreviation point', () => {
    expect(monthNames('de-DE', 'short')[0]).toBe('Jan');
    expect(monthNames('fr-FR', 'short')[0]).toBe('janv');
  });
});

describe('DatePicker', () => {
  it('shows the value in the interface locale and cannot be typed into', () => {
    render(<Picker initial="2025-03-05" language="pl" />);
    expect((input() as HTMLInputElement).value).toBe('05 marca 2025');
    expect((input() as HTMLInputElement).readOnly).toBe(true);
  });

  it.each([
    ['a day that does not exist', '2025-02-30', false],
    ['a month that does not exist', '2025-13', true],
  ])('%s shows as empty instead of failing', (_label, initial, month) => {
    render(<Picker initial={initial} month={month} />);
    expect((input() as HTMLInputElement).value).toBe('');
    fireEvent.click(input());
    expect(popover()).toBeTruthy();
  });

  it('with a maximum of 15 June 2025 disables Next month and ends the years at 2025', () => {
    render(<Picker initial="2025-06-10" max="2025-06-15" />);
    fireEvent.keyDown(input(), { key: 'ArrowDown' });
    const dialog = popover();
    expect((within(dialog).getByRole('button', { name: 'Next month' }) as HTMLButtonElement).disabled).toBe(true);
    expect((within(dialog).getByRole('button', { name: 'Previous month' }) as HTMLButtonElement).disabled).toBe(false);
    const years = within(dialog).getByRole('combobox', { name: 'Year' }) as HTMLSelectElement;
    expect(years.options[years.options.length - 1].value).toBe('2025');
    expect((dialog.querySelector('[data-date="2025-06-16"]') as HTMLButtonElement).disabled).toBe(true);
    expect((dialog.querySelector('[data-date="2025-06-15"]') as HTMLButtonElement).disabled).toBe(false);
  });

  it('opens on today clamped into the range, marks outside days, and chooses a day', () => {
    render(<Picker min="2031-03-10" />);
    fireEvent.click(input());
    const dialog = popover();
    expect((within(dialog).getByRole('combobox', { name: 'Month' }) as HTMLSelectElement).value).toBe('2');
    expect((within(dialog).getByRole('combobox', { name: 'Year' }) as HTMLSelectElement).value).toBe('2031');
    const feb = dialog.querySelector('[data-date="2031-02-24"]') as HTMLButtonElement;
    expect([feb.className.includes('is-outside'), feb.disabled]).toEqual([true, true]);
    expect((dialog.querySelector('[data-date="2031-03-09"]') as HTMLButtonElement).disabled).toBe(true);
    expect((within(dialog).getByRole('button', { name: 'Today' }) as HTMLButtonElement).disabled).toBe(true);
    expect(within(dialog).queryByRole('button', { name: 'Clear' })).toBeNull();
    fireEvent.click(dialog.querySelector('[data-date="2031-03-12"]')!);
    expect(screen.getByTestId('value').textContent).toBe('2031-03-12');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(input());
  });

  it('changing the year keeps the month unless the range forbids it', () => {
    render(<Picker initial="2024-11-20" min="2023-05-01" max="2025-06-15" />);
    fireEvent.click(input());
    const years = within(popover()).getByRole('combobox', { name: 'Year' });
    fireEvent.change(years, { target: { value: '2025' } });
    expect((within(popover()).getByRole('combobox', { name: 'Month' }) as HTMLSelectElement).value).toBe('5');
    fireEvent.change(years, { target: { value: '2023' } });
    expect((within(popover()).getByRole('combobox', { name: 'Month' }) as HTMLSelectElement).value).toBe('5');
    const months = within(popover()).getByRole('combobox', { name: 'Month' }) as HTMLSelectElement;
    expect(months.options[0].value).toBe('4');
  });

  it('Clear is offered only when a value is set and not required; Escape closes', () => {
    const { unmount } = render(<Picker initial="2025-06-01" />);
    fireEvent.click(input());
    fireEvent.click(within(popover()).getByRole('button', { name: 'Clear' }));
    expect(screen.getByTestId('value').textContent).toBe('');
    unmount();
    render(<Picker initial="2025-06-01" required />);
    fireEvent.click(input());
    expect(within(popover()).queryByRole('button', { name: 'Clear' })).toBeNull();
    fireEvent.keyDown(popover(), { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('the month picker steps years and disables months outside the range', () => {
    render(<Picker month initial="2025-02" max="2025-04" />);
    fireEvent.click(input());
    const dialog = popover();
    expect((input() as HTMLInputElement).value).toBe('February 2025');
    expect((within(dialog).getByRole('button', { name: 'Next year' }) as HTMLButtonElement).disabled).toBe(true);
    expect((dialog.querySelector('[data-month="2025-05"]') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Previous year' }));
    fireEvent.click(dialog.querySelector('[data-month="2024-12"]')!);
    expect(screen.getByTestId('value').textContent).toBe('2024-12');
  });
});

describe('date-time picker and month-year select', () => {
  it('a time without a date takes today; a date without a time takes midnight', () => {
    const onChange = vi.fn();
    const { rerender } = render(
      <I18nProvider initialLanguage="en">
        <DateTimePicker value={null} onChange={onChange} ariaLabel="When" />
      </I18nProvider>,
    );
    fireEvent.change(screen.getByLabelText('Time'), { target: { value: '09:30' } });
    expect(onChange).toHaveBeenLastCalledWith('2025-06-10T09:30');
    rerender(
      <I18nProvider initialLanguage="en">
        <DateTimePicker value="2025-06-01T18:05" onChange={onChange} ariaLabel="When" />
      </I18nProvider>,
    );
    fireEvent.click(input());
    fireEvent.click(popover().querySelector('[data-date="2025-06-03"]')!);
    expect(onChange).toHaveBeenLastCalledWith('2025-06-03T18:05');
  });

  it('the month-year select offers months up to the maximum month', () => {
    const onChange = vi.fn();
    render(
      <I18nProvider initialLanguage="en">
        <MonthYearSelect value={null} onChange={onChange} ariaLabel="Period" />
      </I18nProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Period' }));
    const dialog = screen.getByRole('dialog', { name: 'Period' });
    expect(within(dialog).getAllByRole('button', { pressed: false }).map((b) => b.textContent).slice(-2)).toEqual(['May', 'Jun']);
    fireEvent.click(within(dialog).getByRole('button', { name: 'March 2025' }));
    expect(onChange).toHaveBeenCalledWith('2025-03');
  });
});
