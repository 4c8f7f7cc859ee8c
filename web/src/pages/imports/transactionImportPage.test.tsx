import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { StaticEnvironmentFeatures } from '../../app/EnvironmentFeaturesProvider';
import { I18nProvider } from '../../i18n/I18nProvider';
import { TransactionImportPage } from './TransactionImportPage';

const list = <T,>(items: T[]) => ({ list: items, loading: false, reload: () => {}, headers: {}, workspaceId: 'w1', token: 't' });
vi.mock('../../workspaces/hooks', () => ({
  useWorkspaceAccounts: () =>
    list([
      { id: 'a1', name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', portfolioId: 'p1', portfolio: 'Main', supportedCurrencies: ['PLN', 'USD'] },
      { id: 'a2', name: 'Coins', kind: 'INVESTMENT', investmentAccountType: 'CRYPTO', portfolioId: 'p1', portfolio: 'Main', supportedCurrencies: ['USD'] },
      { id: 'a3', name: 'Savings', kind: 'BALANCE', investmentAccountType: null, portfolioId: 'p1', portfolio: 'Main', supportedCurrencies: ['PLN'] },
    ]),
  useWorkspaceAssetClasses: () => list([]),
  useWorkspacePortfolios: () => list([{ id: 'p1', name: 'Main' }]),
  useWorkspacePeople: () => list([]),
}));
vi.mock('../accounts/shared', async (original) => ({
  ...(await original<object>()),
  useWorkspaceRecord: () => ({ record: { id: 'w1', baseCurrency: 'PLN' }, baseCurrency: 'PLN', cashAssetClass: 'Cash', reload: () => {} }),
}));

afterEach(cleanup);

const page = (enabled: string[]) => (
  <MemoryRouter initialEntries={['/transactions/import']}>
    <I18nProvider initialLanguage="en">
      <StaticEnvironmentFeatures enabled={enabled}>
        <TransactionImportPage />
      </StaticEnvironmentFeatures>
    </I18nProvider>
  </MemoryRouter>
);

const cards = () => [...document.querySelectorAll('button.import-card')].map((card) => card.getAttribute('data-source'));

describe('import sources', () => {
  it('offers a switched source only while its switch is on, and drops a selection when it turns off', () => {
    const view = render(page(['IMPORT_XTB']));
    expect(cards()).toEqual([
      'universal', 'xtbXlsx', 'pkoBondsXls', 'trading212Csv', 'mbankCsv', 'ibkrReport', 'revolutCsv', 'tradeRepublicCsv', 'etoroStatement', 'ersteCsv', 'saxoCsv', 'krakenCsv', 'revolutCryptoCsv',
    ]);
    fireEvent.click(document.querySelector('button[data-source="xtbXlsx"]')!);
    expect(screen.getByRole('heading', { name: 'XTB xStation' })).toBeTruthy();
    view.rerender(page([]));
    expect(cards()).not.toContain('xtbXlsx');
    expect(screen.queryByRole('heading', { name: 'XTB xStation' })).toBeNull();
  });

  it('offers crypto accounts to crypto sources and PLN investment accounts to PKO', () => {
    render(page([]));
    fireEvent.click(document.querySelector('button[data-source="krakenCsv"]')!);
    const options = () => within(document.querySelector<HTMLElement>('select[name="importAccount"]')!).getAllByRole('option').map((o) => o.textContent);
    expect(options()).toEqual(['Select Crypto account', 'Coins — Main']);
    expect(screen.getByTestId('drop-hint').textContent).toBe('Select the destination account before choosing a file.');
    fireEvent.click(screen.getByRole('button', { name: 'Change import type' }));
    fireEvent.click(document.querySelector('button[data-source="pkoBondsXls"]')!);
    expect(options()).toEqual(['Select account', 'Broker — Main']);
    fireEvent.change(document.querySelector('select[name="importAccount"]')!, { target: { value: 'a1' } });
    expect(screen.getByTestId('drop-hint').textContent).toBe('Drop a file here or choose it from your computer.');
    expect((document.querySelector('input[name="importFile"]') as HTMLInputElement).accept).toBe('.xls,application/vnd.ms-excel');
  });
});

describe('reading a chosen file', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('ends the reading worker when the page goes away mid-read', async () => {
    const workers: { terminated: boolean }[] = [];
    vi.stubGlobal(
      'Worker',
      class {
        onmessage = null;
        onerror = null;
        terminated = false;
        constructor() {
          workers.push(this);
        }
        postMessage() {}
        terminate() {
          this.terminated = true;
        }
      },
    );
    const view = render(page([]));
    fireEvent.click(document.querySelector('button[data-source="pkoBondsXls"]')!);
    fireEvent.change(document.querySelector('select[name="importAccount"]')!, { target: { value: 'a1' } });
    const file = new File([new Uint8Array([0xd0, 0xcf, 0x11, 0xe0])], 'orders.xls', { type: 'application/vnd.ms-excel' });
    fireEvent.change(document.querySelector('input[name="importFile"]')!, { target: { files: [file] } });
    await vi.waitFor(() => expect(workers).toHaveLength(1));
    expect(screen.getByTestId('import-stop-reading')).toBeTruthy();
    view.unmount();
    expect(workers.map((worker) => worker.terminated)).toEqual([true]);
  });
});
