import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n/I18nProvider';

const requests: string[] = [];
let answer: unknown = null;
vi.mock('../../api/client', async (original) => ({
  ...(await original<object>()),
  api: async (path: string) => {
    requests.push(path);
    if (answer instanceof Error) throw answer;
    return answer;
  },
}));

const { DiagnosticsPanel } = await import('./DiagnosticsPanel');

afterEach(() => {
  cleanup();
  requests.length = 0;
  answer = null;
  // A panel shown in Polish keeps that language for the next one.
  localStorage.removeItem('tallowmere:language');
});

const REPORT = { version: 1, state: 'PENDING', valuationCount: 4, dayCount: 2, emptyReason: 'NOT_EMPTY', quality: { COMPLETE: 3, PROVISIONAL: 1 }, observations: { missingPrices: 2 }, hidden: { xirrNoSolution: 1 } };

async function open() {
  const view = render(
    <I18nProvider>
      <DiagnosticsPanel workspaceId="w1" token="t" accountId="a1" report={REPORT} visibleDayCount={1} />
    </I18nProvider>,
  );
  const details = view.container.querySelector('details') as HTMLDetailsElement;
  await act(async () => {
    details.open = true;
    fireEvent(details, new Event('toggle'));
  });
  return view;
}

describe('DiagnosticsPanel', () => {
  it('asks for the market details of the filtered account and keeps the buttons off when they are missing', async () => {
    answer = { diagnostics: { ...REPORT } };
    await open();
    expect(requests).toEqual(['/account-history?diagnostics=market&accountId=a1']);
    expect(screen.getByTestId('history-diagnostics-status').textContent).toBe('Could not prepare details. Close and reopen diagnostics to retry.');
    expect((screen.getByRole('button', { name: 'Download diagnostic log (ZIP)' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Copy log (JSON)' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('Days after filters').nextElementSibling?.textContent).toBe('1');
  });

  it('copies the detailed report with the page additions, and says so when the clipboard refuses', async () => {
    answer = { diagnostics: { ...REPORT, state: 'READY', market: { listings: [] } } };
    const writeText = vi.fn(async (_text: string) => {});
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
    await open();
    expect(screen.queryByTestId('history-diagnostics-status')).toBeNull();
    expect(screen.getByText('Recalculation state').nextElementSibling?.textContent).toBe('Up to date');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Copy log (JSON)' })));
    const copied = JSON.parse(writeText.mock.calls[0][0]);
    expect(copied).toMatchObject({ version: 1, state: 'READY', market: { listings: [] }, appVersion: '0.1.246', visibleDayCount: 1 });
    expect(writeText.mock.calls[0][0]).toBe(JSON.stringify(copied, null, 2));
    expect(screen.getByTestId('history-diagnostics-status').textContent).toBe('Log copied.');

    writeText.mockRejectedValueOnce(new Error('denied'));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Copy log (JSON)' })));
    expect(screen.getByTestId('history-diagnostics-status').textContent).toBe('Could not copy the log.');
  });

  it('names the recalculation state and the valuation qualities in the page language', () => {
    render(
      <I18nProvider initialLanguage="pl">
        <DiagnosticsPanel workspaceId="w1" token="t" accountId="a1" report={{ ...REPORT, state: 'SOMETHING_NEW' }} visibleDayCount={1} />
      </I18nProvider>,
    );
    const facts = [...document.querySelectorAll('.history-diagnostics-facts div')].map((row) => [row.querySelector('dt')?.textContent, row.querySelector('dd')?.textContent]);
    expect(facts).toContainEqual(['Stan przeliczania', 'Nieznany']);
    expect(facts).toEqual(expect.arrayContaining([['Pełne', '3'], ['Szacowane', '0'], ['Tymczasowe', '1'], ['Niepełne', '0'], ['Nieznane', '0']]));
  });
});
