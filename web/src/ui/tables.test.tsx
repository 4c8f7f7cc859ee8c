import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { decideConsent } from '../platform/storage/consent';
import { resetBrowserState } from '../platform/storage/testSupport';
import { I18nProvider } from '../i18n/I18nProvider';
import { ColumnHeads, ColumnSettingsTable } from './ColumnSettingsTable';
import { normalizeColumnSettings, type TableColumn } from './columnSettings';
import { useTableFreeze } from './useTableFreeze';

const COLUMNS: TableColumn[] = [
  { id: 'instrument', label: 'Instrument', configurable: false },
  { id: 'ticker', label: 'Ticker' },
  { id: 'quantity', label: 'Quantity' },
  { id: 'value', label: 'Value' },
  { id: 'actions', label: 'Actions', configurable: false, fixedAtEnd: true },
];

beforeEach(() => {
  resetBrowserState();
  decideConsent(true);
});
afterEach(() => {
  cleanup();
  resetBrowserState();
});

describe('column settings normalisation', () => {
  it.each([
    ['no stored settings: definition order, nothing hidden', null, undefined, undefined, ['instrument', 'ticker', 'quantity', 'value', 'actions'], []],
    ['default order ranks listed columns first', null, ['value', 'ticker'], undefined, ['value', 'ticker', 'instrument', 'quantity', 'actions'], []],
    ['default visible set hides the others that are configurable', null, undefined, ['instrument', 'value'], ['instrument', 'ticker', 'quantity', 'value', 'actions'], ['ticker', 'quantity']],
    [
      'stored order drops unknown and repeated ids, appends new columns, keeps the fixed column last',
      { order: ['actions', 'value', 'gone', 'value', 'ticker'], hidden: ['quantity', 'gone', 'quantity', 'instrument'] },
      undefined,
      undefined,
      ['value', 'ticker', 'instrument', 'quantity', 'actions'],
      ['quantity'],
    ],
    [
      'hiding every configurable column shows the last of them again',
      { order: [], hidden: ['ticker', 'quantity', 'value'] },
      undefined,
      undefined,
      ['instrument', 'ticker', 'quantity', 'value', 'actions'],
      ['ticker', 'quantity'],
    ],
    ['unreadable parts fall back to the defaults', { order: 'x', hidden: 7, tickerTooltips: 'no' }, undefined, ['ticker'], ['instrument', 'ticker', 'quantity', 'value', 'actions'], ['quantity', 'value']],
  ])('%s', (_label, stored, defaultOrder, defaultVisible, order, hidden) => {
    const settings = normalizeColumnSettings(stored as never, COLUMNS, defaultOrder, defaultVisible);
    expect(settings).toEqual({ order, hidden, tickerTooltips: true });
  });
});

function Holdings({ rows = 2, sharedHead = false }: { rows?: number; sharedHead?: boolean }) {
  return (
    <I18nProvider initialLanguage="en">
      <div className="table-card">
        <ColumnSettingsTable storageKey="holdings" columns={COLUMNS}>
          {sharedHead ? (
            <ColumnHeads columns={COLUMNS} />
          ) : (
            <thead>
              <tr>
                {COLUMNS.map((column) => (
                  <th key={column.id}>{column.label}</th>
                ))}
              </tr>
            </thead>
          )}
          <tbody>
            {Array.from({ length: rows }, (_, i) => (
              <tr key={i}>
                <td>I{i}</td>
                <td>T{i}</td>
                <td>Q{i}</td>
                <td>V{i}</td>
                <td>A{i}</td>
              </tr>
            ))}
            <tr>
              <td colSpan={5}>Total</td>
            </tr>
          </tbody>
        </ColumnSettingsTable>
      </div>
    </I18nProvider>
  );
}

const headers = () => screen.getAllByRole('columnheader').map((cell) => cell.textContent);

describe('ColumnSettingsTable', () => {
  it('applies a stored order and hidden list to every row, and spans summary rows over the shown columns', () => {
    localStorage.setItem('tallowmere:table-columns:holdings', JSON.stringify({ order: ['actions', 'value', 'ticker'], hidden: ['quantity'] }));
    render(<Holdings />);
    expect(headers()).toEqual(['Value', 'Ticker', 'Instrument', 'Actions']);
    const firstRow = screen.getAllByRole('row')[1];
    expect(within(firstRow).getAllByRole('cell').map((cell) => cell.textContent)).toEqual(['V0', 'T0', 'I0', 'A0']);
    expect(screen.getByText('Total').getAttribute('colspan')).toBe('4');
    expect(screen.getByRole('button', { name: /Manage columns/ }).textContent).toBe('Manage columns: 4 of 5 visible');
  });

  it('orders and hides the cells of the shared head with the rows', () => {
    localStorage.setItem('tallowmere:table-columns:holdings', JSON.stringify({ order: ['actions', 'value', 'ticker'], hidden: ['quantity'] }));
    render(<Holdings sharedHead />);
    expect(screen.getAllByRole('columnheader').map((cell) => cell.getAttribute('data-column'))).toEqual(['value', 'ticker', 'instrument', 'actions']);
    expect(within(screen.getAllByRole('row')[1]).getAllByRole('cell').map((cell) => cell.textContent)).toEqual(['V0', 'T0', 'I0', 'A0']);
  });

  it('the manager keeps the last visible column, discards on close and stores on save', () => {
    localStorage.setItem('tallowmere:table-columns:holdings', JSON.stringify({ hidden: ['ticker', 'quantity'] }));
    render(<Holdings />);
    fireEvent.click(screen.getByRole('button', { name: /Manage columns/ }));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByRole('switch', { name: /Show ticker tooltips/ })).toBeTruthy();
    const valueBox = within(dialog).getByRole('checkbox', { name: 'Visible' }) as HTMLInputElement;
    expect(valueBox.disabled).toBe(true);
    expect(within(dialog).getAllByText('Required')).toHaveLength(2);

    fireEvent.click(within(dialog).getAllByRole('checkbox', { name: 'Hidden' })[0]);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
    expect(headers()).toEqual(['Instrument', 'Value', 'Actions']);

    fireEvent.click(screen.getByRole('button', { name: /Manage columns/ }));
    fireEvent.click(within(screen.getByRole('dialog')).getAllByRole('checkbox', { name: 'Hidden' })[0]);
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Save changes' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(headers()).toEqual(['Instrument', 'Ticker', 'Value', 'Actions']);
    expect(JSON.parse(localStorage.getItem('tallowmere:table-columns:holdings')!)).toEqual({
      order: ['instrument', 'ticker', 'quantity', 'value', 'actions'],
      hidden: ['quantity'],
      tickerTooltips: true,
    });
  });

  it('without preference consent nothing is read or stored', () => {
    resetBrowserState();
    localStorage.setItem('tallowmere:table-columns:holdings', JSON.stringify({ hidden: ['ticker'] }));
    render(<Holdings />);
    expect(headers()).toHaveLength(5);
  });
});

function FreezeProbe() {
  const freeze = useTableFreeze('transactions');
  return (
    <I18nProvider initialLanguage="en">
      <div>
        {freeze.controls}
        <div className="table-card">
          <table ref={freeze.tableRef} className={freeze.className} data-testid="table" style={freeze.style}>
            <thead>
              <tr>
                <th>a</th>
                <th>b</th>
              </tr>
            </thead>
          </table>
        </div>
      </div>
    </I18nProvider>
  );
}

function screenWidth(narrow: boolean) {
  vi.spyOn(window, 'matchMedia').mockImplementation(
    (query: string) =>
      ({
        matches: narrow && query === '(max-width: 760px)',
        media: query,
        addEventListener: () => {},
        removeEventListener: () => {},
      }) as unknown as MediaQueryList,
  );
}

describe('useTableFreeze', () => {
  beforeEach(() => {
    if (!window.matchMedia) window.matchMedia = (() => ({ matches: false })) as unknown as typeof window.matchMedia;
  });

  it('stores each change and marks the table with the frozen count', () => {
    screenWidth(false);
    render(<FreezeProbe />);
    const table = screen.getByTestId('table');
    expect(table.className).toBe('');
    fireEvent.click(screen.getByRole('switch', { name: /Freeze columns/ }));
    expect(table.className).toBe('freeze-columns-3');
    fireEvent.click(screen.getByRole('button', { name: 'Freeze more columns' }));
    fireEvent.click(screen.getByRole('button', { name: 'Freeze more columns' }));
    expect((screen.getByRole('button', { name: 'Freeze more columns' }) as HTMLButtonElement).disabled).toBe(true);
    expect(JSON.parse(localStorage.getItem('tallowmere:table-freeze:transactions')!)).toEqual({ enabled: true, columns: 5 });
    expect(table.className).toBe('freeze-columns-5');
  });

  it('on a phone-sized screen shows no controls and turns a stored freeze off', () => {
    screenWidth(true);
    localStorage.setItem('tallowmere:table-freeze:transactions', JSON.stringify({ enabled: true, columns: 2 }));
    render(<FreezeProbe />);
    act(() => {});
    expect(screen.queryByRole('toolbar')).toBeNull();
    expect(screen.getByTestId('table').className).toBe('');
    expect(JSON.parse(localStorage.getItem('tallowmere:table-freeze:transactions')!)).toEqual({ enabled: false, columns: 2 });
  });
});
