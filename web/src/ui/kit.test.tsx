import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetBrowserState } from '../platform/storage/testSupport';
import { I18nProvider } from '../i18n/I18nProvider';
import { Field, Kpi, splitCurrencyCode } from './basics';
import { BrandLogo, FooterYearLine } from './Brand';
import { DataEmptyState, EmptyStateAction } from './EmptyState';
import { Modal } from './Modal';
import { filterSearchOptions, SearchSelect } from './SearchSelect';
import { TabPanel, Tabs, tabId } from './Tabs';
import { showToast, ToastHost } from './toast';
import { InstrumentTicker, TickerTooltipsProvider } from './Tooltip';

const wrap = (node: React.ReactNode) => (
  <MemoryRouter>
    <I18nProvider initialLanguage="en">{node}</I18nProvider>
  </MemoryRouter>
);

beforeEach(resetBrowserState);
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('Modal', () => {
  function Harness(props: { canClose?: boolean; closeOnBackdrop?: boolean; closeOnEscape?: boolean }) {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button type="button" onClick={() => setOpen(true)}>
          open
        </button>
        {open ? (
          <Modal onClose={() => setOpen(false)} ariaLabel="Dialog" {...props}>
            <input aria-label="first" />
          </Modal>
        ) : null}
      </>
    );
  }

  it.each([
    ['Escape closes by default', {}, 'Escape', false],
    ['Escape does nothing when closing is not allowed', { canClose: false }, 'Escape', true],
    ['Escape does nothing when switched off', { closeOnEscape: false }, 'Escape', true],
    ['a backdrop press does nothing by default', {}, 'backdrop', true],
    ['a backdrop press closes when asked', { closeOnBackdrop: true }, 'backdrop', false],
    ['a backdrop press does nothing when closing is not allowed', { closeOnBackdrop: true, canClose: false }, 'backdrop', true],
  ])('%s', (_label, props, action, stillOpen) => {
    render(<Harness {...props} />);
    const opener = screen.getByText('open');
    opener.focus();
    fireEvent.click(opener);
    expect(document.body.style.overflow).toBe('hidden');
    if (action === 'Escape') fireEvent.keyDown(screen.getByLabelText('first'), { key: 'Escape' });
    else fireEvent.mouseDown(document.querySelector('.modal-backdrop')!);
    expect(Boolean(screen.queryByRole('dialog'))).toBe(stillOpen);
    if (!stillOpen) {
      expect(document.body.style.overflow).toBe('');
      expect(document.activeElement).toBe(opener);
    }
  });

  it.each([
    ['closes', true, false],
    ['stays while closing is not allowed', false, true],
  ])('a titled dialog is named by its title, focuses its body first, and its close button %s', async (_label, canClose, stillOpen) => {
    const onClose = vi.fn();
    render(
      wrap(
        <Modal onClose={onClose} canClose={canClose} title="Rename" footer={<button type="button">Save</button>}>
          <input aria-label="name" />
        </Modal>,
      ),
    );
    const dialog = screen.getByRole('dialog', { name: 'Rename' });
    expect([...dialog.children].map((child) => child.className)).toEqual(['modal-header', 'modal-body', 'modal-footer']);
    await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
    expect(document.activeElement).toBe(screen.getByLabelText('name'));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(stillOpen ? 0 : 1);
  });
});

describe('toasts', () => {
  it('shows one toast at a time and dismisses it 3.5 s after the latest message', () => {
    vi.useFakeTimers();
    render(wrap(<ToastHost />));
    act(() => showToast('Saved'));
    act(() => vi.advanceTimersByTime(3000));
    act(() => showToast('Could not save', 'error'));
    expect(screen.getAllByRole('alert')).toHaveLength(1);
    const toast = screen.getByRole('alert');
    expect([toast.className, toast.getAttribute('aria-live'), toast.textContent]).toEqual([
      'app-toast app-toast-error',
      'assertive',
      '!Could not save×',
    ]);
    act(() => vi.advanceTimersByTime(3000));
    expect(screen.queryByRole('alert')).not.toBeNull();
    act(() => vi.advanceTimersByTime(600));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('Tabs', () => {
  function Harness() {
    const [value, setValue] = useState('a b');
    const items = [
      { value: 'a b', label: 'A' },
      { value: 'x', label: 'X', disabled: true },
      { value: 'c', label: 'C' },
    ];
    return (
      <>
        <Tabs idPrefix="t" items={items} value={value} onChange={setValue} />
        {items.map((item) => (
          <TabPanel key={item.value} idPrefix="t" value={item.value} selected={item.value === value}>
            {item.label} panel
          </TabPanel>
        ))}
      </>
    );
  }

  it('moves over enabled tabs with the arrow keys, wrapping, and links each tab to its panel', () => {
    render(<Harness />);
    const first = screen.getByRole('tab', { name: 'A' });
    expect(first.id).toBe(tabId('t', 'a b'));
    expect(first.id).toBe('t-a-b-tab');
    expect(first.tabIndex).toBe(0);
    expect(screen.getByRole('tab', { name: 'C' }).tabIndex).toBe(-1);
    fireEvent.keyDown(first, { key: 'ArrowRight' });
    expect(screen.getByRole('tab', { name: 'C' }).getAttribute('aria-selected')).toBe('true');
    fireEvent.keyDown(first, { key: 'ArrowRight' });
    expect(screen.getByRole('tab', { name: 'A' }).getAttribute('aria-selected')).toBe('true');
    fireEvent.keyDown(first, { key: 'End' });
    const panel = screen.getByRole('tabpanel');
    expect([panel.id, panel.getAttribute('aria-labelledby'), panel.textContent]).toEqual(['t-c-panel', 't-c-tab', 'C panel']);
  });
});

describe('SearchSelect', () => {
  const options = [
    { value: 'abc', label: 'ABC' },
    { value: 'pl', label: 'Poland' },
    { value: 'de', label: 'Germany' },
  ];

  it.each([
    ['an existing label in other case offers no custom value', 'abc', ['abc'], null],
    ['a new text offers itself', ' xyz ', [], 'xyz'],
    ['matches values and labels in any case', 'ERM', ['de'], 'ERM'],
    ['a query equal to a value in other case offers no custom value', 'DE', ['de'], null],
    ['an empty query keeps every option', '  ', ['abc', 'pl', 'de'], null],
  ])('%s', (_label, query, matches, custom) => {
    const result = filterSearchOptions(options, query, true);
    expect(result.matches.map((option) => option.value)).toEqual(matches);
    expect(result.custom).toBe(custom);
  });

  it('opens with Arrow Down, filters, moves and chooses with the keyboard, and returns focus', () => {
    const onChange = vi.fn();
    render(wrap(<SearchSelect label="Country" options={options} value="pl" onChange={onChange} />));
    const trigger = screen.getByRole('button', { name: /Country/ });
    expect(trigger.textContent).toBe('Poland');
    fireEvent.keyDown(trigger, { key: 'ArrowDown' });
    const search = screen.getByRole('combobox', { name: 'Search Country' });
    expect(screen.getByRole('option', { name: 'Poland' }).className).toContain('is-active');
    fireEvent.change(search, { target: { value: 'an' } });
    expect(screen.getAllByRole('option').map((option) => option.textContent)).toEqual(['Poland', 'Germany']);
    fireEvent.keyDown(search, { key: 'ArrowDown' });
    fireEvent.keyDown(search, { key: 'ArrowDown' });
    fireEvent.keyDown(search, { key: 'Enter' });
    expect(onChange).toHaveBeenCalledWith('de');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(document.activeElement).toBe(trigger);
    fireEvent.click(trigger);
    fireEvent.change(screen.getByRole('combobox'), { target: { value: 'zzz' } });
    expect(screen.getByText('No matches')).toBeTruthy();
    fireEvent.keyDown(screen.getByRole('combobox'), { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('in multiple mode keeps the minimum selected and offers select all', () => {
    function Multi() {
      const [values, setValues] = useState(['pl']);
      return <SearchSelect label="Countries" options={options} values={values} onValuesChange={setValues} minSelectedCount={1} />;
    }
    render(wrap(<Multi />));
    fireEvent.click(screen.getByRole('button', { name: /Countries/ }));
    expect(screen.getByRole('option', { name: /Poland/ }).getAttribute('aria-disabled')).toBe('true');
    fireEvent.click(screen.getByRole('option', { name: /Poland/ }));
    expect(screen.getByText('1 of 3 selected')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Select all' }));
    expect(screen.getByText('3 of 3 selected')).toBeTruthy();
    expect(screen.getByRole('button', { name: /Countries/ }).textContent).toBe('ABC, Poland, Germany');
  });
});

describe('small pieces', () => {
  it.each([
    ['1 234,56 PLN', { amount: '1 234,56', currency: 'PLN' }],
    ['1,234.56\u00a0EUR', { amount: '1,234.56', currency: 'EUR' }],
    ['12.5%', null],
    ['−3 usd', null],
  ])('splits %s', (text, expected) => {
    expect(splitCurrencyCode(text)).toEqual(expected);
  });

  it('a field names its control: shown, read out only in the compact row form, or pointing past the control\'s own buttons', () => {
    render(
      wrap(
        <>
          <Field label="Account">
            <select><option>Broker</option></select>
          </Field>
          <Field compact hideLabel label="Ticker 3">
            <input />
          </Field>
          <Field label="Target" htmlFor="target">
            <button type="button">−</button>
            <input id="target" />
            <button type="button">+</button>
          </Field>
        </>,
      ),
    );
    expect(screen.getByRole('combobox', { name: 'Account' }).closest('.ui-field')!.className).toBe('ui-field');
    const ticker = screen.getByRole('textbox', { name: 'Ticker 3' });
    expect(ticker.closest('.ui-field')!.className).toBe('ui-field ui-field-compact');
    expect(screen.getByText('Ticker 3').className).toBe('ui-field-label visually-hidden');
    expect(screen.getByRole('textbox', { name: 'Target' }).id).toBe('target');
    expect(screen.getAllByRole('button').map((button) => button.textContent)).toEqual(['−', '+']);
    expect(screen.queryByRole('button', { name: 'Target' })).toBeNull();
  });

  it('a KPI shows the currency code apart from the amount', () => {
    const { container } = render(<Kpi label="Net worth" value="1 234,56 PLN" hero />);
    expect(container.querySelector('.rd-kpi.rd-kpi-hero .rd-kpi-currency')?.textContent).toBe('PLN');
  });

  it('an empty state without actions has no actions block; a compact one is marked', () => {
    const { container, rerender } = render(wrap(<DataEmptyState title="Nothing" lightImage="/l.svg" darkImage="/d.svg" />));
    expect(container.querySelector('.data-empty-state-actions')).toBeNull();
    rerender(
      wrap(
        <DataEmptyState
          compact
          title="Nothing"
          lightImage="/l.svg"
          darkImage="/d.svg"
          actions={<EmptyStateAction icon="account" to="/portfolios-accounts">Add account</EmptyStateAction>}
        />,
      ),
    );
    expect(container.querySelector('.data-empty-state')?.className).toBe('data-empty-state is-compact');
    const action = screen.getByRole('link', { name: 'Add account' });
    expect([action.getAttribute('href'), action.className]).toEqual(['/portfolios-accounts', 'data-empty-state-action is-primary']);
  });

  it('the logo leads home and is labelled with the product name; the footer line carries the year', () => {
    render(wrap(<><BrandLogo /><FooterYearLine text="© {year} Brannoway" /></>));
    expect(screen.getByRole('link', { name: 'Brannoway' }).getAttribute('href')).toBe('/');
    expect(document.querySelector('[data-current-year]')?.textContent).toBe(String(new Date().getFullYear()));
  });

  it('an instrument name from a file is shown as text, and its tooltip follows the table switch', () => {
    const name = '<img src=x onerror=alert(1)>';
    const { container, rerender } = render(<InstrumentTicker ticker="ABC" name={name} exchange="XWAR" showExchange />);
    const ticker = container.querySelector('.instrument-ticker')!;
    expect([ticker.textContent, ticker.getAttribute('aria-label')]).toEqual(['XWAR:ABC', `ABC — ${name}`]);
    fireEvent.pointerEnter(container.querySelector('.app-tooltip-anchor')!);
    expect(screen.getByRole('tooltip').textContent).toBe(name);
    expect(document.querySelector('img')).toBeNull();
    rerender(
      <TickerTooltipsProvider enabled={false}>
        <InstrumentTicker ticker={null} name={name} />
      </TickerTooltipsProvider>,
    );
    expect(container.querySelector('.app-tooltip-anchor')).toBeNull();
    expect(container.textContent).toBe('—');
  });
});
