import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { HoldingRow } from '../../holdings/rows';
import { I18nProvider } from '../../i18n/I18nProvider';
import { PrivateValuationDialog } from './PrivateValuation';

const calls: Array<{ args: unknown[]; resolve: (value: unknown) => void }> = [];
vi.mock('../accounts/shared', async (original) => ({
  ...(await original<object>()),
  workspaceCall: (...args: unknown[]) => new Promise((resolve) => calls.push({ args, resolve })),
}));

afterEach(() => {
  cleanup();
  calls.length = 0;
});

describe('PrivateValuationDialog', () => {
  const row = { kind: 'PAPER', instrumentId: 'CUSTOM:FLATX:PLN', exchangeCode: 'CUSTOM', ticker: 'FLATX', name: 'Flat', assetClass: 'Other', currency: 'PLN', currentPrice: '1234.5' } as HoldingRow;

  it.each([
    ['pl', 'Cena jednostki w PLN', 'Zapisz wycenę', '1234,5'],
    ['en', 'Unit price in PLN', 'Save valuation', '1234.5'],
  ] as const)('in %s shows the stored price as typed there, and saving it unchanged stores the same number', async (language, label, save, shown) => {
    render(
      <I18nProvider initialLanguage={language}>
        <PrivateValuationDialog row={row} workspaceId="w1" token="t" onClose={vi.fn()} onSaved={vi.fn()} />
      </I18nProvider>,
    );
    expect((screen.getByLabelText(label) as HTMLInputElement).value).toBe(shown);
    fireEvent.click(screen.getByRole('button', { name: save }));
    expect((calls[0].args[3] as { customValuationPrice: string }).customValuationPrice).toBe('1234.5');
    await act(async () => calls[0].resolve({}));
  });
});
