import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { HoldingRow } from '../../holdings/rows';
import { I18nProvider } from '../../i18n/I18nProvider';
import { assetClassOptions, EditInstrumentDialog } from './EditInstrument';

const calls: Array<{ args: unknown[]; resolve: (value: unknown) => void; reject: (error: Error) => void }> = [];
vi.mock('../accounts/shared', async (original) => ({
  ...(await original<object>()),
  workspaceCall: (...args: unknown[]) => new Promise((resolve, reject) => calls.push({ args, resolve, reject })),
}));

afterEach(() => {
  cleanup();
  calls.length = 0;
});

describe('assetClassOptions', () => {
  it.each([
    ['adds the current class when the workspace lacks it', ['Stocks', 'Bonds'], 'Gold', ['Stocks', 'Bonds', 'Gold']],
    ['does not repeat a known class', ['Stocks', ' Bonds '], 'Bonds', ['Stocks', 'Bonds']],
    ['skips blanks', ['', 'Stocks'], '  ', ['Stocks']],
  ])('%s', (_name, classes, current, expected) => {
    expect(assetClassOptions(classes, current)).toEqual(expected);
  });
});

describe('EditInstrumentDialog', () => {
  const row = { kind: 'PAPER', instrumentId: 'NYSE:ABC:USD', name: 'ABC Inc.', assetClass: 'Stocks', accountId: 'a1', currency: 'USD' } as HoldingRow;

  it('saves the trimmed name and class, and keeps the dialog open with the error on failure', async () => {
    const onSaved = vi.fn();
    const onClose = vi.fn();
    render(
      <I18nProvider>
        <EditInstrumentDialog row={row} assetClasses={['Stocks', 'ETF']} workspaceId="w1" token="t" onClose={onClose} onSaved={onSaved} />
      </I18nProvider>,
    );
    const name = screen.getByLabelText('Instrument name') as HTMLInputElement;
    const save = screen.getByRole('button', { name: 'Save changes' }) as HTMLButtonElement;
    fireEvent.change(name, { target: { value: '   ' } });
    expect(save.disabled).toBe(true);
    fireEvent.change(name, { target: { value: '  ABC Holdings  ' } });
    fireEvent.change(screen.getByLabelText('Asset class'), { target: { value: 'ETF' } });
    fireEvent.click(save);
    expect(calls[0].args).toEqual(['w1', 'PATCH', '/instruments/NYSE%3AABC%3AUSD', { name: 'ABC Holdings', assetClass: 'ETF' }, 't']);
    await act(async () => calls[0].reject(new Error('network down')));
    expect(screen.getByRole('alert').textContent).toBe('network down');
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.click(save);
    await act(async () => calls[1].resolve({ id: 'NYSE:ABC:USD', name: 'ABC Holdings', assetClass: 'ETF' }));
    expect(onSaved).toHaveBeenCalledWith({ id: 'NYSE:ABC:USD', name: 'ABC Holdings', assetClass: 'ETF' });
    expect(onClose).toHaveBeenCalled();
  });

  it('shows the built-in classes in the page language and saves their stored names', () => {
    render(
      <I18nProvider initialLanguage="pl">
        <EditInstrumentDialog row={{ ...row, assetClass: 'Other' }} assetClasses={['Cash', 'Other', 'ETF']} workspaceId="w1" token="t" onClose={vi.fn()} onSaved={vi.fn()} />
      </I18nProvider>,
    );
    const select = screen.getByRole('combobox') as HTMLSelectElement;
    expect([...select.options].map((option) => [option.value, option.textContent])).toEqual([['Cash', 'Gotówka'], ['Other', 'Inne'], ['ETF', 'ETF']]);
    fireEvent.change(select, { target: { value: 'Cash' } });
    fireEvent.click(screen.getByRole('button', { name: 'Zapisz zmiany' }));
    expect(calls[0].args[3]).toEqual({ name: 'ABC Inc.', assetClass: 'Cash' });
  });
});
