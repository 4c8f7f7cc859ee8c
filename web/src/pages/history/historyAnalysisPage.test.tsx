import { cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n/I18nProvider';

// The page's data and analysis runs are stood in for: what is looked at is what it shows for an answer.
let answer: Record<string, unknown> = {};
const resource = (data: unknown) => ({ data, loading: false, error: null, reload: () => {}, reloadBackground: () => {} });
vi.mock('../../api/useApiResource', () => ({
  useApiResource: (path: string) => resource(path.startsWith('/account-history') ? answer : null),
}));
vi.mock('../../auth/AuthProvider', async (original) => ({ ...(await original<object>()), useAuth: () => ({ session: { accessToken: 'token', user: { id: 'user' } } }) }));
vi.mock('../../platform/selectedWorkspace', async (original) => ({ ...(await original<object>()), useSelectedWorkspace: () => ({ id: 'ws', storageMode: 'CLOUD' }) }));
vi.mock('../../workspaces/publicView', async (original) => ({ ...(await original<object>()), usePublicView: () => null }));
vi.mock('../../history/runner', () => ({
  analysisKey: () => 'key',
  historyAnalysisRunner: {
    run: (_key: string, input: { rows: Array<{ date: string }> }, _create: unknown, listener: (output: unknown) => void) => {
      listener({ result: { points: input.rows.map((row) => ({ date: row.date })), summary: {} } });
      return () => {};
    },
  },
}));
vi.mock('./AnalysisBody', () => ({ AnalysisBody: ({ output }: { output: { result: { points: unknown[] } } }) => <div data-testid="analysis-body">{output.result.points.length}</div> }));
vi.mock('./AnalysisToolbar', () => ({ AnalysisToolbar: () => null }));

const { HistoryAnalysisPage } = await import('./HistoryAnalysisPage');

afterEach(() => {
  cleanup();
  localStorage.removeItem('tallowmere:language');
});

const rows = [{ date: '2026-03-01' }, { date: '2026-03-02' }];

function show() {
  render(
    <I18nProvider initialLanguage="pl">
      <MemoryRouter initialEntries={['/benchmarks/analysis']}>
        <HistoryAnalysisPage tab="analysis" />
      </MemoryRouter>
    </I18nProvider>,
  );
}

describe('the history analysis while a recalculation is pending (Polish)', () => {
  it('shows the stored figures under the banner that says they may be from the previous calculation', () => {
    answer = { rows, accounts: [], baseCurrency: 'PLN', recalculation: { state: 'PENDING' } };
    show();
    expect(screen.getByText('Historia jest aktualizowana. Wyniki mogą pochodzić z poprzedniego obliczenia.')).toBeTruthy();
    expect(screen.getByTestId('analysis-body').textContent).toBe('2');
  });

  it('without stored rows shows the banner alone; once ready, the figures without it', () => {
    answer = { rows: [], accounts: [], baseCurrency: 'PLN', recalculation: { state: 'PENDING' } };
    show();
    expect(screen.getByText(/^Historia jest aktualizowana/)).toBeTruthy();
    expect(screen.queryByTestId('analysis-body')).toBeNull();
    cleanup();
    answer = { rows, accounts: [], baseCurrency: 'PLN', recalculation: { state: 'READY' } };
    show();
    expect(screen.queryByText(/^Historia jest aktualizowana/)).toBeNull();
    expect(screen.getByTestId('analysis-body').textContent).toBe('2');
  });
});
