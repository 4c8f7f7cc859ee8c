import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n/I18nProvider';
import type { HistoryAnswer } from './AccountHistoryPage';

let answer: HistoryAnswer | null = null;
vi.mock('../../api/useApiResource', () => ({
  useApiResource: () => ({ data: answer, loading: false, refreshing: false, backgroundRefreshing: false, error: null, reload: () => {}, reloadBackground: () => {}, setData: () => {} }),
}));
vi.mock('../../auth/AuthProvider', async (original) => ({ ...(await original<object>()), useAuth: () => ({ session: { accessToken: 't', user: { id: 'u1' } } }) }));
vi.mock('../../platform/selectedWorkspace', async (original) => ({ ...(await original<object>()), useSelectedWorkspace: () => ({ id: 'w1', storageMode: 'CLOUD', role: 'OWNER' }) }));

const { AccountHistoryPage } = await import('./AccountHistoryPage');

afterEach(() => {
  cleanup();
  answer = null;
  // A page shown in Polish keeps that language for the next one.
  localStorage.removeItem('tallowmere:language');
});

const today = new Date();
// Three days of the current month, inside the default three-month range.
const dayText = (back: number) => new Date(Date.UTC(today.getFullYear(), today.getMonth(), 3 - back)).toISOString().slice(0, 10);

function mount(language?: 'pl') {
  return render(
    <MemoryRouter>
      <I18nProvider initialLanguage={language}>
        <AccountHistoryPage />
      </I18nProvider>
    </MemoryRouter>,
  );
}

describe('AccountHistoryPage', () => {
  it('shows dashes for XIRR and drawdown on an unreliable day, and the monthly returns span it with partial marks', () => {
    answer = {
      baseCurrency: 'PLN',
      accounts: [{ id: 'a1', name: 'Broker', kind: 'INVESTMENT' }],
      recalculation: { state: 'READY', affectedFrom: null, targetDate: null, scheduledFor: null },
      rows: [
        { date: dayText(2), accountValueBase: '1000', netDepositsBase: '1000', profitLossBase: '0', xirr: '1.5', drawdownPercent: '0', riskMetricsReliable: true },
        { date: dayText(1), accountValueBase: '10', netDepositsBase: '1000', profitLossBase: '-990', xirr: '3.25', drawdownPercent: '-99', riskMetricsReliable: false },
        { date: dayText(0), accountValueBase: '1100', netDepositsBase: '1000', profitLossBase: '100', xirr: '4.5', drawdownPercent: '0', riskMetricsReliable: true },
      ],
    };
    mount();
    const table = screen.getByTestId('history-table');
    const unreliable = table.querySelector(`tr[data-date="${dayText(1)}"]`) as HTMLElement;
    expect(within(unreliable).getAllByText('—').length).toBeGreaterThanOrEqual(2);
    expect((unreliable.querySelector('[data-cell="xirr"]') as HTMLElement).textContent).toBe('—');
    expect((unreliable.querySelector('[data-cell="drawdown"]') as HTMLElement).textContent).toBe('—');
    expect((table.querySelector(`tr[data-date="${dayText(0)}"] [data-cell="xirr"]`) as HTMLElement).textContent).toBe('+4.50%');
    // Daily results need two reliable valuations.
    expect((table.querySelector(`tr[data-date="${dayText(0)}"] [data-cell="daily"]`) as HTMLElement).textContent).toBe('—');

    fireEvent.click(screen.getByRole('button', { name: 'Monthly returns' }));
    const returns = screen.getByTestId('monthly-returns');
    const filled = [...returns.querySelectorAll('td.history-return-cell')].filter((cell) => cell.textContent !== '');
    // The pair around the unreliable day gives +10%; the month where the history starts is partial.
    expect(filled.map((cell) => cell.textContent)).toContain('+10.0%¹');
    expect(filled.every((cell) => cell.querySelector('sup')?.textContent === '¹')).toBe(true);
  });

  it('says where history starts when there are no rows and no transactions', () => {
    answer = { baseCurrency: 'PLN', accounts: [], rows: [], hasTransactions: false, recalculation: { state: 'READY', affectedFrom: null, targetDate: null, scheduledFor: null } };
    mount();
    expect(screen.getByText('Your portfolio history starts with the first transaction')).toBeTruthy();
  });

  it('names the built-in asset classes in the page language and the user\'s own classes as named', () => {
    answer = {
      baseCurrency: 'PLN',
      accounts: [{ id: 'a1', name: 'Broker', kind: 'INVESTMENT' }],
      recalculation: { state: 'READY', affectedFrom: null, targetDate: null, scheduledFor: null },
      rows: [{ date: dayText(0), accountValueBase: '1000', netDepositsBase: '1000', profitLossBase: '0', riskMetricsReliable: true, assetClassValues: { Cash: '600', OTHER: '100', Crypto: '50', Stocks: '250' } }],
    };
    mount('pl');
    fireEvent.click(screen.getByRole('button', { name: 'Struktura' }));
    const items = [...screen.getByTestId('history-table').querySelectorAll('.history-structure li')].map((item) => item.textContent?.split(':')[0]);
    expect(items).toEqual(['Gotówka', 'Inne', 'Kryptowaluty', 'Stocks']);
  });
});
