import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { resetBrowserState } from '../../platform/storage/testSupport';
import { I18nProvider } from '../../i18n/I18nProvider';
import type { Language } from '../../platform/languages';
import type { EditableField } from '../../imports/pipeline';
import type { ImportPreviewRow } from '../../imports/types';
import { pickDate } from '../../ui/testSupport';
import { PreviewTable } from './PreviewTable';

beforeEach(resetBrowserState);
afterEach(cleanup);

const ROW: ImportPreviewRow = {
  line: 3, account: 'Broker', date: '2025-03-04', type: 'DEPOSIT', exchangeCode: '', ticker: 'PLN', currency: 'PLN', name: '', assetClass: '',
  quantity: '', unitPrice: '', commission: '', fxRate: '1', nominalPrice: '', sheetTotal: '100', calculatedTotal: '100', totalDifference: '', comment: '',
  cashAmount: '100', errors: [], warnings: [],
};

/** The preview over rows held in state, as the import page holds them; the rows are shown for reading back. */
function Harness({ language }: { language: Language }) {
  const [rows, setRows] = useState<ImportPreviewRow[]>([ROW]);
  const edit = (line: number, field: EditableField, value: string) =>
    setRows((current) => current.map((row) => (row.line === line ? { ...row, [field]: value } : row)));
  return (
    <I18nProvider initialLanguage={language}>
      <PreviewTable
        rows={rows}
        accountNames={['Broker', 'Savings']}
        columns={{ instrumentName: false, assetClass: false }}
        bossa={false}
        fxLine={null}
        onEdit={edit}
        onRemove={() => {}}
        onApprove={() => {}}
        onResolve={() => {}}
        onFetchFx={() => {}}
      />
      <output data-testid="rows">{JSON.stringify(rows)}</output>
    </I18nProvider>
  );
}

const stored = () => JSON.parse(screen.getByTestId('rows').textContent ?? '[]')[0] as ImportPreviewRow;

describe('import preview controls', () => {
  it.each<[Language, string[]]>([
    ['en', ['Deposit', 'Withdraw', 'Buy', 'Sell', 'Dividend', 'Interest', 'Cost']],
    ['pl', ['Wpłata', 'Wypłata', 'Kupno', 'Sprzedaż', 'Dywidenda', 'Odsetki', 'Koszt']],
  ])('%s: the type offers the transaction type names and keeps the codes as values', (language, names) => {
    render(<Harness language={language} />);
    const type = document.querySelector<HTMLSelectElement>('select[name="type"]')!;
    expect([...type.options].map((option) => option.text)).toEqual(names);
    expect([...type.options].map((option) => option.value)).toEqual(['DEPOSIT', 'WITHDRAWAL', 'BUY', 'SELL', 'DIVIDEND', 'INTEREST', 'COST']);
    fireEvent.change(type, { target: { value: 'COST' } });
    expect(stored().type).toBe('COST');
  });

  it('every control of a row is a compact kit field, and the date is chosen in the calendar', () => {
    render(<Harness language="en" />);
    const row = screen.getByTestId('import-row');
    const controls = [...row.querySelectorAll<HTMLElement>('select, input:not([type="hidden"])')];
    expect(controls.length).toBeGreaterThan(5);
    expect(controls.filter((control) => !control.closest('.ui-field.ui-field-compact'))).toEqual([]);
    expect(row.querySelector('input[type="date"]')).toBeNull();
    const date = within(row).getByRole('textbox', { name: 'Date 3' });
    expect((date as HTMLInputElement).value).toBe('04 March 2025');
    pickDate(date, '2024-12-30');
    expect(stored().date).toBe('2024-12-30');
    expect((date as HTMLInputElement).value).toBe('30 December 2024');
  });

  it('a cell keeps every character typed into it, and its focus', () => {
    render(<Harness language="en" />);
    const comment = screen.getByRole('textbox', { name: 'Comment 3' }) as HTMLInputElement;
    comment.focus();
    let typed = '';
    for (const character of 'Top-up from savings') {
      typed += character;
      fireEvent.change(document.activeElement!, { target: { value: typed } });
    }
    expect(document.activeElement).toBe(comment);
    expect(comment.value).toBe('Top-up from savings');
    expect(stored().comment).toBe('Top-up from savings');
  });
});
