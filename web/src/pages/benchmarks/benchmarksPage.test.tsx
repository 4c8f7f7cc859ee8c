import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { decideConsent, readPreference } from '../../platform/storage/consent';
import { I18nProvider } from '../../i18n/I18nProvider';
import { writeColumnSettings } from '../../ui/columnSettings';

const sources: Record<string, unknown> = {};
vi.mock('../../api/useApiResource', async () => {
  const { useState } = await import('react');
  return {
    useApiResource: (path: string) => {
      const [data, setData] = useState(() => sources[path] ?? null);
      return { data, loading: false, refreshing: false, backgroundRefreshing: false, error: null, reload: () => {}, reloadBackground: () => {}, setData };
    },
  };
});
const calls: Array<{ path: string; method: string; body: unknown }> = [];
let answerOf: (path: string, method: string, body: unknown) => Promise<unknown> = () => Promise.reject(new Error('unexpected'));
vi.mock('../../api/client', async (original) => ({
  ...(await original<object>()),
  api: (path: string, init: { method?: string; body?: string } = {}) => {
    const body = init.body ? JSON.parse(init.body) : undefined;
    calls.push({ path, method: init.method ?? 'GET', body });
    return answerOf(path, init.method ?? 'GET', body);
  },
}));
let workspaceRecord: Record<string, unknown> = {};
vi.mock('../../api/readCache', async (original) => ({ ...(await original<object>()), apiCached: () => Promise.resolve([workspaceRecord]) }));
vi.mock('../../app/EnvironmentFeaturesProvider', async (original) => ({ ...(await original<object>()), useEnvironmentFeatures: () => ({ ready: true, isEnabled: () => true }) }));

const { BenchmarksPage } = await import('./BenchmarksPage');

afterEach(() => {
  cleanup();
  calls.length = 0;
  window.localStorage.clear();
});

const selected = [
  { id: 'b1', code: 'SP', name: 'S&P 500', tone: 'orange' },
  { id: 'b2', code: 'CPI', name: 'Inflation', tone: 'emerald' },
  { id: 'b3', code: 'GOLD', name: 'Gold', tone: 'amber' },
];

function sourcesWith(values: Record<string, number>) {
  sources['/dashboard/summary'] = { baseCurrency: 'PLN', chart: [{ date: '2026-03-01', accountValueBase: '1000' }] };
  sources['/benchmarks'] = { available: [{ code: 'WIG', name: 'WIG' }], selected };
  sources['/benchmarks/performance'] = { points: [{ date: '2026-03-01', values }], series: selected.map((b) => ({ code: b.code, status: 'READY' })) };
}

function mount(privateWorkspace = false, standalone = false) {
  workspaceRecord = { id: 'w1', name: 'Home', role: 'OWNER', aiBenchmarkAnalysisEnabled: true };
  return render(
    <MemoryRouter>
      <I18nProvider>
        <BenchmarksPage workspaceId="w1" token="t" canEdit privateWorkspace={privateWorkspace} shared={false} standalone={standalone} />
      </I18nProvider>
    </MemoryRouter>,
  );
}

const row = (code: string) => document.querySelector(`[data-testid="benchmarks-comparison"] tr[data-code="${code}"]`) as HTMLElement;

describe('BenchmarksPage', () => {
  it.each([
    [true, false, 'No benchmarks selected. Use “Manage benchmarks” to add a comparison.'],
    [false, false, 'No benchmarks are selected for this workspace.'],
    [true, true, 'No benchmarks are selected for this workspace.'],
  ])('with nothing selected, editor %s, shared view %s: %s', (canEdit, shared, text) => {
    sources['/dashboard/summary'] = { baseCurrency: 'PLN', chart: [{ date: '2026-03-01', accountValueBase: '1000' }] };
    sources['/benchmarks'] = { available: [{ code: 'WIG', name: 'WIG' }], selected: [] };
    sources['/benchmarks/performance'] = { points: [{ date: '2026-03-01', values: {} }], series: [] };
    answerOf = () => new Promise(() => {});
    workspaceRecord = { id: 'w1', name: 'Home', role: canEdit ? 'OWNER' : 'VIEWER' };
    render(
      <MemoryRouter>
        <I18nProvider>
          <BenchmarksPage workspaceId="w1" token="t" canEdit={canEdit} privateWorkspace={false} shared={shared} />
        </I18nProvider>
      </MemoryRouter>,
    );
    expect(within(screen.getByTestId('benchmarks-comparison')).getByText(text)).not.toBeNull();
    expect(screen.queryAllByRole('button', { name: 'Manage benchmarks' }).length).toBe(canEdit && !shared ? 1 : 0);
  });

  it('draws relative bars against the largest and gives no percentage against a zero benchmark', async () => {
    sourcesWith({ SP: 1010, CPI: 998, GOLD: 0 });
    answerOf = () => new Promise(() => {});
    mount();
    const width = (code: string) => row(code).querySelector('.bench-relative-bar')?.getAttribute('data-width');
    // Gold at 0 is −100 % relative and sets the scale; the +1 / −0.2 / 0.01 case follows.
    expect(width('GOLD')).toBe('50');
    expect(row('GOLD').textContent).toContain('+1,000 PLN');
    expect(row('GOLD').querySelectorAll('td')[4].textContent).toBe('—');
    cleanup();
    sourcesWith({ SP: 1010, CPI: 998, GOLD: 1000.1 });
    mount();
    expect([width('SP'), width('CPI'), width('GOLD')]).toEqual(['50', '10', '2.5']);
    expect(row('SP').querySelector('.bench-relative-bar')?.className).toContain('is-right');
    expect(row('CPI').querySelector('.bench-relative-bar')?.className).toContain('is-left');
    expect(row('SP').querySelectorAll('td')[4].textContent).toBe('−1.0%');
    await waitFor(() => expect(calls.some((call) => call.path === '/benchmark-analysis/weekly')).toBe(true));
  });

  it('shows the comparison as a matrix with one column per row on a narrow screen, with the metrics the table keeps', () => {
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: query === '(max-width: 760px)', media: query, addEventListener: () => {}, removeEventListener: () => {} }));
    try {
      decideConsent(true);
      writeColumnSettings('benchmarks-comparison', { order: ['benchmark', 'percent', 'value', 'relative', 'difference'], hidden: ['difference'], tickerTooltips: true });
      sourcesWith({ SP: 1010, CPI: 998, GOLD: 0 });
      answerOf = () => new Promise(() => {});
      mount();
      const matrix = screen.getByTestId('benchmarks-matrix');
      expect(document.querySelector('[data-testid="benchmarks-comparison"] table:not([data-testid="benchmarks-matrix"])')).toBeNull();
      expect([...matrix.querySelectorAll('thead th[data-code]')].map((th) => th.getAttribute('data-code'))).toEqual(['portfolio', 'SP', 'CPI', 'GOLD']);
      const metrics = [...matrix.querySelectorAll('tbody tr')].map((tr) => [tr.querySelector('th')?.textContent, ...[...tr.querySelectorAll('td')].map((td) => td.textContent)]);
      expect(metrics).toEqual([
        ['Portfolio vs benchmark: %', '—', '−1.0%', '+0.2%', '—'],
        ['Current value', '1,000 PLN', '1,010 PLN', '998 PLN', '0 PLN'],
        ['Relative to portfolio', '—', '+1.0%', '−0.2%', '−100.0%'],
      ]);
      expect(matrix.querySelector('td[data-code="GOLD"] .bench-relative-bar')?.getAttribute('data-width')).toBe('50');
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('restores the order after a failed reorder and keeps the one that saved', async () => {
    sourcesWith({ SP: 1010, CPI: 998, GOLD: 1000 });
    answerOf = (path, method) => (path === '/benchmarks/order' ? Promise.reject(new Error('')) : method === 'POST' ? new Promise(() => {}) : Promise.reject(new Error('unexpected')));
    mount(true);
    fireEvent.click(screen.getByRole('button', { name: 'Manage benchmarks' }));
    const names = () => [...screen.getByTestId('benchmark-order').querySelectorAll('li')].map((li) => li.getAttribute('data-id'));
    const tableOrder = () => [...screen.getByTestId('benchmarks-comparison').querySelectorAll('tbody tr')].map((tr) => tr.getAttribute('data-code'));
    const handles = () => [...screen.getByTestId('benchmark-order').querySelectorAll('button.bench-handle')].map((button) => (button as HTMLButtonElement).disabled);
    const orderRequests = () => calls.filter((call) => call.path === '/benchmarks/order').map((call) => [call.method, call.body]);
    fireEvent.keyDown(screen.getByRole('button', { name: /Reorder S&P 500, item 1 of 3/ }), { key: 'ArrowDown' });
    expect(names()).toEqual(['b2', 'b1', 'b3']);
    expect(handles()).toEqual([true, true, true]);
    // Refused: the list goes back, the table never moved, and the handles can be used again.
    await waitFor(() => expect(handles()).toEqual([false, false, false]));
    expect(names()).toEqual(['b1', 'b2', 'b3']);
    expect(tableOrder()).toEqual(['portfolio', 'SP', 'CPI', 'GOLD']);
    expect(orderRequests()).toEqual([['PUT', { benchmarkIds: ['b2', 'b1', 'b3'] }]]);

    // Saved: the server's answer is the order both the list and the table follow.
    answerOf = (path, _method, body) => Promise.resolve({ available: [], selected: (body as { benchmarkIds: string[] }).benchmarkIds.map((id) => selected.find((b) => b.id === id)) });
    fireEvent.keyDown(screen.getByRole('button', { name: /Reorder Gold, item 3 of 3/ }), { key: 'ArrowUp' });
    await waitFor(() => expect(tableOrder()).toEqual(['portfolio', 'SP', 'GOLD', 'CPI']));
    expect(names()).toEqual(['b1', 'b3', 'b2']);
    expect(handles()).toEqual([false, false, false]);
    expect(orderRequests().at(-1)).toEqual(['PUT', { benchmarkIds: ['b1', 'b3', 'b2'] }]);
  });

  it('never asks for the interpretation of a private workspace', () => {
    sourcesWith({ SP: 1010, CPI: 998, GOLD: 1000 });
    answerOf = () => new Promise(() => {});
    mount(true);
    expect(row('SP')).toBeTruthy();
    expect(calls.filter((call) => call.path === '/benchmark-analysis/weekly')).toEqual([]);
    expect(screen.queryByText('Weekly benchmark interpretation')).toBeNull();
  });

  it('keeps a closed report collapsed until a report with a new version arrives', async () => {
    decideConsent(true);
    sourcesWith({ SP: 1010, CPI: 998, GOLD: 1000 });
    const report = (version: number) => ({ status: 'READY', report: { version, periodStart: '2026-02-23', periodEnd: '2026-03-01', analysis: { relationship: 'BEHIND', headline: `Week ${version}`, summary: 'Bonds lagged.', insights: [{ tone: 'NEUTRAL', text: 'Cash drag.' }] } } });
    answerOf = () => Promise.resolve(report(7));
    mount();
    await waitFor(() => expect(screen.getByText('Week 7')).toBeTruthy());
    expect(screen.getByText('Portfolio behind')).toBeTruthy();
    fireEvent.click(within(screen.getByTestId('benchmark-ai')).getByRole('button', { name: 'Close' }));
    expect(screen.queryByText('Week 7')).toBeNull();
    expect(readPreference('tallowmere.benchmarks.ai-analysis.dismissed-version:w1')).toBe('7');
    cleanup();

    mount();
    await waitFor(() => expect(within(screen.getByTestId('benchmark-ai')).getByRole('button', { name: 'Open' })).toBeTruthy());
    expect(screen.queryByText('Week 7')).toBeNull();
    cleanup();

    answerOf = () => Promise.resolve(report(8));
    mount();
    await waitFor(() => expect(screen.getByText('Week 8')).toBeTruthy());
    await act(async () => {
      fireEvent.click(within(screen.getByTestId('benchmark-ai')).getByRole('button', { name: 'Close' }));
    });
    fireEvent.click(within(screen.getByTestId('benchmark-ai')).getByRole('button', { name: 'Open' }));
    expect(screen.getByText('Week 8')).toBeTruthy();
  });

  it('compares two points of the history chart by each series\' change and its share of the first value', () => {
    sourcesWith({ SP: 900, CPI: 950, GOLD: 1100 });
    sources['/dashboard/summary'] = { baseCurrency: 'PLN', chart: [{ date: '2025-01-01', accountValueBase: '800' }, { date: '2025-06-01', accountValueBase: '900' }, { date: '2026-03-01', accountValueBase: '1000' }] };
    sources['/benchmarks/performance'] = {
      points: [
        { date: '2025-01-01', values: { SP: 800, CPI: 0, GOLD: 800 } },
        { date: '2025-06-01', values: { SP: 850, CPI: 900, GOLD: 900 } },
        { date: '2026-03-01', values: { SP: 700, CPI: 950, GOLD: 1100 } },
      ],
      series: selected.map((b) => ({ code: b.code, status: 'READY' })),
    };
    answerOf = () => new Promise(() => {});
    mount(false, true);
    const chart = screen.getByRole('group', { name: 'Portfolio history vs CPI and benchmarks' });
    fireEvent.keyDown(chart, { key: 'Home' });
    fireEvent.keyDown(chart, { key: 'Enter' });
    fireEvent.keyDown(chart, { key: 'End' });
    fireEvent.keyDown(chart, { key: 'Enter', shiftKey: true });
    const compare = screen.getByTestId('benchmark-history-compare');
    const line = (id: string) => compare.querySelector(`[data-series="${id}"]`)?.textContent;
    expect(line('portfolio')).toBe('Portfolio: +200.00 PLN (+25.0%)');
    expect(line('SP')).toBe('S&P 500: −100.00 PLN (−12.5%)');
    // From a first value of 0 there is a change but no percentage.
    expect(line('CPI')).toBe('Inflation: +950.00 PLN');
    expect(line('GOLD')).toBe('Gold: +300.00 PLN (+37.5%)');
  });

  it.each([
    { series: 'one series', values: {}, hides: false },
    { series: 'several series', values: { SP: 900 }, hides: true },
  ])('the history legend hides a line only with $series', ({ values, hides }) => {
    sourcesWith({ SP: 900, CPI: 950, GOLD: 1100 });
    sources['/benchmarks/performance'] = { points: [{ date: '2026-03-01', values }], series: selected.map((b) => ({ code: b.code, status: 'READY' })) };
    answerOf = () => new Promise(() => {});
    mount(false, true);
    const card = screen.getByText('Portfolio history vs CPI and benchmarks').closest('.history-chart') as HTMLElement;
    const legend = within(card).getByRole('button', { name: 'Portfolio' });
    fireEvent.click(legend);
    expect(legend.getAttribute('aria-pressed')).toBe(String(!hides));
    expect(card.querySelector('.history-tone-portfolio.history-line') !== null).toBe(!hides);
  });

  it('heads the standalone history chart, notes its basis and remembers the chosen range', () => {
    decideConsent(true);
    sourcesWith({ SP: 900, CPI: 950, GOLD: 1100 });
    sources['/dashboard/summary'] = { baseCurrency: 'PLN', chart: [{ date: '2025-01-01', accountValueBase: '800' }, { date: '2026-03-01', accountValueBase: '1000' }] };
    sources['/benchmarks/performance'] = {
      points: [
        { date: '2025-01-01', values: { SP: 800, CPI: 800, GOLD: 800 } },
        { date: '2026-03-01', values: { SP: 900, CPI: 950, GOLD: 1100 } },
      ],
      series: selected.map((b) => ({ code: b.code, status: 'READY' })),
    };
    mount(false, true);
    const card = screen.getByText('Portfolio history vs CPI and benchmarks').closest('.history-chart') as HTMLElement;
    within(card).getByText('Comparison of hypothetical values using the same cash flows.');
    fireEvent.click(within(card).getByRole('button', { name: '3M' }));
    expect(readPreference('tallowmere.chart-range.benchmark-history')).toBe('3M');
    cleanup();
    mount(false, true);
    const again = screen.getByText('Portfolio history vs CPI and benchmarks').closest('.history-chart') as HTMLElement;
    expect(within(again).getByRole('button', { name: '3M' }).getAttribute('aria-pressed')).toBe('true');
  });
});
